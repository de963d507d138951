/*
 * Runs the cluster's SQL on the data module's one scratch query, Ds->AqLs, and its connection,
 * each call holding Ds->AcDataLock so that callers on other threads do not interleave statements.
 * OpenSql and ExecSql reset that query through Prepare before each statement, and their callers
 * then read any result rows from Ds->AqLs. ExecTogether runs its statements on fresh queries
 * inside one transaction instead. HttpGetReply makes the login GET, passes the body through GB2312
 * and hands it to CutReply, which cuts by character offsets from CharStarts.
 */
#include "ClusterExchange.h"

#include "TDs.h"
#include "TGroupRec.h"
#include "codepage/Codepage.h"
#include "db/SqlDialect.h"
#include "http/EAbort.h"
#include "http/EHttpError.h"
#include "http/THttpClient.h"
#include "secrets/Secrets.h"

#include <stdexcept>

namespace {

// False when there is no data module or its connection is closed. The previous result is closed
// before the text and parameters are replaced.
bool Prepare(const std::string& text, const std::vector<TParamValue>& params) {
  if (!Ds || !Ds->AcData.Connected()) return false;
  Ds->AqLs.Close();
  Ds->AqLs.SQL.clear();
  Ds->AqLs.SQL = text;
  Ds->AqLs.Parameters = params;
  return true;
}

// Offsets of the characters of UTF-8 text, with the end as the last entry.
std::vector<size_t> CharStarts(std::string_view s) {
  std::vector<size_t> starts;
  // A byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character. For example, "a好"
  // gives {0, 1, 4}, the 4 being the end.
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(s.size());
  return starts;
}

}  // namespace

long long PendingRows() { return CountPendingRows().Rows; }

TPendingRows CountPendingRows() {
  TPendingRows pending;
  // Rows stays -1 here, and also when the query fails or a field cannot be read, so callers can
  // tell "cannot count" from zero.
  if (!HaveGroup || !Ds) return pending;
  // One statement, its row read before the upload thread takes the connection.
  std::lock_guard lock(Ds->AcDataLock);
  if (!OpenSql("select count(*) as Pending,min(ChangeId) as Smallest,max(ChangeId) as Largest from DataChange"))
    return pending;
  try {
    const TAdoQuery& q = Ds->AqLs;
    // On an empty table min and max are NULL, which this turns into 0.
    const auto id = [&](int i) { return q.Fields(i).IsNull() ? 0 : q.Fields(i).AsInteger(); };
    pending = {q.Fields(0).AsInteger(), id(1), id(2)};
  } catch (const std::exception&) {
    pending = {};
  }
  return pending;
}

std::string RowsText(long long rows) { return rows < 0 ? std::string("行数未知") : std::to_string(rows) + " 行"; }

bool OpenSql(const std::string& text) {
  if (!Ds) return false;
  std::lock_guard lock(Ds->AcDataLock);
  try {
    if (!Prepare(text, {})) return false;
    Ds->AqLs.Open();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ExecSql(const std::string& text, const std::vector<TParamValue>& params) {
  if (!Ds) return false;
  std::lock_guard lock(Ds->AcDataLock);
  try {
    if (!Prepare(text, params)) return false;
    Ds->AqLs.ExecSQL();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void ExecTogether(const std::vector<TSqlStatement>& statements, const std::string& what) {
  if (!Ds) throw std::runtime_error(what + "：没有数据模块");
  std::lock_guard lock(Ds->AcDataLock);
  TAdoConnection& connection = Ds->AcData;
  try {
    connection.BeginTrans();
    for (const TSqlStatement& s : statements) {
      TAdoQuery query(connection);
      query.SQL = s.Text;
      query.Parameters = s.Params;
      query.ExecSQL();
    }
    connection.CommitTrans();
  } catch (const std::exception& e) {
    connection.RollbackTrans();
    throw std::runtime_error(what + "：" + e.what());
  }
}

bool LoadGroupSettings() {
  if (!HaveGroup) return false;
  // Each insert's failure is ignored; the read below decides what holds.
  for (std::string_view s : {sqltext::EnsureGroupUrl, sqltext::EnsureGroupId, sqltext::EnsureGroupPw, sqltext::EnsureGroupOpen})
    ExecSql(std::string(s));

  // A row 19 that is missing, even after its insert, leaves automatic upload off.
  bool open = false;
  if (OpenSql("Select * from SystemRul where SystemCode in (14,15,16,19)")) {
    TAdoQuery& q = Ds->AqLs;
    for (q.First(); !q.Eof(); q.Next()) {
      long long code = 0;
      std::string content;
      try {
        code = q.FieldByName("SystemCode").AsInteger();
        content = q.FieldByName("Content").AsString();
      } catch (const std::exception&) {
        // A row whose code or content cannot be read is skipped, and the other rows still apply.
        continue;
      }
      switch (code) {
        case 14: GroupRec.SetGroupUrl(content); break;
        case 15: GroupRec.SetGroupId(content); break;
        // A protected code that cannot be opened here must never be sent as the
        // code: it is taken as none, and the login fails.
        case 16: GroupRec.SetGroupPw(secrets::Unprotect(content).value_or("")); break;
        case 19: open = content == "1"; break;
        default: break;
      }
    }
  }

  std::string url = GroupRec.GroupUrl();
  // An address emptied by another program names no center at all.
  if (url.empty()) return false;
  if (url.back() != '/') GroupRec.SetGroupUrl(url += '/');
  return url != "Http://" && open;
}

bool CutReply(std::string_view text, std::string& reply) {
  std::vector<size_t> at = CharStarts(text);
  size_t chars = at.size() - 1;
  // For "\"OK好\"" the starts are {0,1,2,3,6,7}, so chars is 5 and from is 3. The reply spans bytes
  // 3 to 6, "好". "\"err\"" gives from 1 and "err".
  bool ok = text.substr(0, 3) == "\"OK";
  size_t from = ok ? 3 : 1;
  // chars > from keeps at[chars-1] at or past at[from]. Shorter text, the empty body included,
  // gives an empty reply.
  reply = chars > from ? std::string(text.substr(at[from], at[chars - 1] - at[from])) : std::string();
  return ok;
}

bool HttpGetReply(const std::string& url, std::string& reply, std::string* failure, bool* connected,
                  const std::atomic<bool>* cancel) {
  std::string body;
  {
    THttpClient http;
    http.UserAgent = "Mozilla/5.0 (compatible; Indy Library)";
    http.Accept = "text/html, */*";
    http.ContentType = "application/x-www-form-urlencoded";
    http.ForceEncodeParams = true;
    http.Cancel = cancel;
    try {
      body = http.Get(url);
    } catch (const EHttpError& e) {
      if (failure) *failure = e.what();
      // A center that took the connection but did not answer counts as connected, though it still
      // aborts below.
      if (connected) *connected = e.Kind != EHttpError::TKind::Refused && e.Kind != EHttpError::TKind::TimedOut;
      if (e.Kind == EHttpError::TKind::Refused || e.Kind == EHttpError::TKind::TimedOut ||
          e.Kind == EHttpError::TKind::NoAnswer) {
        reply = std::string(ConnectFailedText);
        throw EAbort();
      }
      // Any other HTTP error leaves an empty body, which CutReply turns into false and an empty
      // reply.
      body.clear();
    }
  }
  // The answer is UTF-8, read into GB2312 text: what that cannot hold is lost.
  return CutReply(codepage::FromAnsi(codepage::ToAnsi(body)), reply);
}
