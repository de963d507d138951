#include "TGroupThread.h"

#include "TDs.h"
#include "TGroupRec.h"
#include "codepage/Codepage.h"
#include "db/TAdoQuery.h"
#include "folder/AtomicFile.h"
#include "folder/ProgramFolder.h"
#include "http/EHttpError.h"
#include "http/THttpClient.h"

#include <algorithm>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

TGroupThread* UploadThread = nullptr;

namespace {

constexpr int kBatchRows = 10;

// The six columns every selection starts with: the station, then the pending row.
constexpr const char* kCommon = "select ? as StationId,A.ChangeId,A.ContSouType,A.SouId,A.CmdType,A.OldId,";

char KindOf(const TAdoQuery& list) {
  const std::string type = list.FieldByName("ContSouType").AsString();
  return type.empty() ? '\0' : type[0];
}

long long ChangeIdOf(const TAdoQuery& query) { return query.FieldByName("ChangeId").AsInteger(); }

// The batch that starts at the list's current row: the run of up to ten rows of one
// kind; `n` is the ChangeId of its last row. The cursor ends past it.
void FormBatch(TAdoQuery& list, char& kind, long long& n) {
  kind = KindOf(list);
  for (int taken = 1;; ++taken) {
    n = ChangeIdOf(list);
    list.Next();
    if (taken == kBatchRows || list.Eof() || KindOf(list) != kind) break;
  }
}

// An answer of the center as a message shows it: one line, and not a whole page.
std::string Shown(const std::string& answer) {
  std::string out(codepage::Utf8Prefix(answer, 200));
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out.empty() ? "（空）" : out;
}

std::string Clean(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '<' && c != '>' && c != '&') out += c;
  return out;
}

}  // namespace

TGroupThread::TGroupThread() : FThread([this] { Execute(); }) {}

TGroupThread::~TGroupThread() {
  Terminate();
  if (FThread.joinable()) FThread.join();
}

void TGroupThread::Resume() {
  std::lock_guard lock(FLock);
  FSuspended = false;
  ++FResumes;
  FLastFailure.clear();
  FLastKind = TFailureKind::None;
  FSwitchedOff = false;
  FWake.notify_all();
}

std::string TGroupThread::LastFailure() const {
  std::lock_guard lock(FLock);
  return FLastFailure;
}

TFailureKind TGroupThread::LastFailureKind() const {
  std::lock_guard lock(FLock);
  return FLastKind;
}

bool TGroupThread::Failed(const std::string& why, TFailureKind kind) {
  std::lock_guard lock(FLock);
  FLastFailure = why;
  FLastKind = kind;
  return false;
}

void TGroupThread::StopAfterBatch() {
  // Under the thread's lock: the thread reads the flag under it as it takes each
  // batch, so it either sees it now or is already on the batch in flight.
  std::lock_guard lock(FLock);
  UploadPending = false;
  FSwitchedOff = true;
}

bool TGroupThread::SwitchedOff() const {
  std::lock_guard lock(FLock);
  return FSwitchedOff;
}

bool TGroupThread::SwitchedOffInDatabase() {
  try {
    TAdoQuery query(Ds->AcData);
    query.SQL = "select Content from SystemRul where SystemCode=19";
    query.Open();
    return !query.Eof() && query.Fields(0).AsString() != "1";
  } catch (const std::exception&) {
    return false;
  }
}

void TGroupThread::Suspend() {
  std::lock_guard lock(FLock);
  FSuspended = true;
}

void TGroupThread::Terminate() {
  std::lock_guard lock(FLock);
  FTerminated = true;
  FWake.notify_all();
}

bool TGroupThread::Suspended() const {
  std::lock_guard lock(FLock);
  return FSuspended;
}

bool TGroupThread::Stopped() const {
  std::lock_guard lock(FLock);
  return FEnded || (!FWorking && (FSuspended || !UploadPending));
}

bool TGroupThread::Hung(std::chrono::milliseconds bound) const {
  std::lock_guard lock(FLock);
  return FWorking && std::chrono::steady_clock::now() - FWorkSince > bound;
}

void TGroupThread::WaitUntilIdle() {
  std::unique_lock lock(FLock);
  FWake.wait(lock, [&] { return FEnded || (!FWorking && (FSuspended || !UploadPending)); });
}

bool TGroupThread::WaitFor(int ms) {
  std::unique_lock lock(FLock);
  return FWake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return FEnded; });
}

void TGroupThread::SuspendSelf(uint64_t resumes) {
  std::lock_guard lock(FLock);
  // A Resume that came while this batch failed brings a new token and list:
  // suspending now would lose it, with UploadPending cleared and nobody to wake us.
  FNext.reset();
  if (FResumes != resumes) return;
  UploadPending = false;
  FSuspended = true;
}

void TGroupThread::Execute() {
  pthread_setname_np(pthread_self(), "ThreadGroup");
  for (;;) {
    uint64_t resumes = 0;
    {
      std::unique_lock lock(FLock);
      FWorking = false;
      // Those waiting for the thread to stop can only see it stop here when it is
      // suspended or out of work; between two batches of a run it goes straight on,
      // and waking them would cost two switches a batch for nothing.
      if (FSuspended || !UploadPending) {
        FWake.notify_all();
        // A pause may be long, and what was selected ahead of it stale after it.
        FNext.reset();
      }
      // Idle or suspended, the thread sleeps until it is resumed with work flagged.
      FWake.wait(lock, [&] { return FTerminated || (!FSuspended && UploadPending); });
      if (FTerminated) break;
      FWorking = true;
      FWorkSince = std::chrono::steady_clock::now();
      resumes = FResumes;
    }

    char kind = '\0';
    long long n = 0;
    {
      std::lock_guard db(Ds->AcDataLock);
      TAdoQuery& list = Ds->AqDataChange;
      if (!list.Active() || list.RecordCount() == 0) {
        std::lock_guard lock(FLock);
        if (FResumes == resumes) UploadPending = false;  // nothing to do: idle
        continue;
      }
      if (GroupRec.DynNum().empty()) {
        Failed(std::string(NoTokenText), TFailureKind::Center);
        SuspendSelf(resumes);
        continue;
      }
      // Switched off here (StopAfterBatch) since the thread woke, or by another
      // program (shelfsync --auto-upload off beside this one): no batch after the
      // one that was in flight.
      const bool off = SwitchedOffInDatabase();
      {
        std::lock_guard lock(FLock);
        if (off && FResumes == resumes) {
          UploadPending = false;
          FSwitchedOff = true;
        }
        if (!UploadPending) continue;
      }
      list.First();
      FormBatch(list, kind, n);
    }
    if (!UploadBatch(kind, n)) SuspendSelf(resumes);
  }
  std::lock_guard lock(FLock);
  FWorking = false;
  FEnded = true;
  FWake.notify_all();
}

bool TGroupThread::UploadBatch(char kind, long long n) {
  // The connection is held for each statement only, never while the center reads
  // and answers: the main thread's statements (the settings dialog, 停止上传, a
  // tick) wait for one statement at most. The main thread touches the list only
  // while the thread is stopped (Stopped()), so it stays as this batch left it.
  const std::string selection = BatchSelection(kind);
  if (selection.empty()) {
    // No selection exists for this kind: the rows could never be sent and would
    // hold up every row behind them. They are dropped, and the journal says so.
    std::cerr << "shelfsync: 变更记录类型 \"" << (kind ? std::string(1, kind) : std::string()) << "\" 无法上传, 已删除至 ChangeId "
              << n << '\n';
    try {
      std::lock_guard db(Ds->AcDataLock);
      DeleteBatch(n);
    } catch (const std::exception&) {
      return false;
    }
    return ReadAhead(n);
  }

  const std::string groupId = GroupRec.GroupId();
  std::string document;
  {
    std::lock_guard db(Ds->AcDataLock);
    if (FNext && FNext->Kind == kind && FNext->N == n && FNext->GroupId == groupId &&
        FNext->Reloads == Ds->DataChangeReloads()) {
      document = std::move(FNext->Document);
    } else {
      try {
        TAdoQuery query(Ds->AcData);
        query.SQL = selection;
        query.Parameters = {groupId, n};
        query.Open();
        document = XmlPayload(query);
      } catch (const std::exception& e) {
        // A selection that fails is a failed upload: the batch stays for the next login.
        return Failed("读取待上传的数据失败（ChangeId 至 " + std::to_string(n) + "）：" + e.what(), TFailureKind::Database);
      }
    }
  }
  FNext.reset();

  bool deleting = false;
  try {
    const std::string url = UploadUrl(GroupRec.GroupUrl(), groupId, GroupRec.DynNum());
    // While the center reads the batch and answers, the connection, which would
    // stand idle until the answer, selects the next batch: the request is sent
    // first, and its answer waits in the socket until it is read.
    THttpClient http;
    http.ContentType = "text/xml";
    http.BeginPost(url, document);
    {
      std::lock_guard db(Ds->AcDataLock);
      PrepareNext(n, groupId);
    }
    const std::string said = http.EndPost();
    if (said != "\"OK\"")
      return Failed("集群中心没有接受这批数据（ChangeId 至 " + std::to_string(n) + "），回答：" + Shown(said),
                    TFailureKind::Refused);
    deleting = true;
    {
      std::lock_guard db(Ds->AcDataLock);
      DeleteBatch(n);
    }
    ++FBatchesSent;
  } catch (const std::exception& e) {
    SaveXmlCopy(document);
    TFailureKind kind = deleting ? TFailureKind::Database : TFailureKind::Center;
    if (const auto* http = dynamic_cast<const EHttpError*>(&e)) {
      using K = EHttpError::TKind;
      if (http->Kind == K::Refused || http->Kind == K::TimedOut || http->Kind == K::NoAnswer) kind = TFailureKind::Network;
    }
    return Failed("上传失败（ChangeId 至 " + std::to_string(n) + "）：" + e.what() + "；这批数据的文档在 LS2.xml", kind);
  }
  return ReadAhead(n);
}

bool TGroupThread::ReadAhead(long long n) {
  // The list in memory is a window of the table: the next batch, and the one after
  // it that is selected while the next is posted, must find their rows in it, or
  // every row that is left.
  try {
    Ds->FillDataChange(n, 2 * kBatchRows);
  } catch (const std::exception& e) {
    // The rows stay in the table for the next login's reload; the batch just sent
    // is no failed upload, so LS2.xml is left as it is.
    return Failed("读取待上传的变更记录失败（ChangeId 大于 " + std::to_string(n) + "）：" + e.what(),
                  TFailureKind::Database);
  }
  std::lock_guard db(Ds->AcDataLock);
  if (Ds->AqDataChange.RecordCount() == 0) UploadPending = false;
  return true;
}

void TGroupThread::PrepareNext(long long n, const std::string& groupId) noexcept {
  try {
    // The rows of the batch in flight: they stay in the table until its answer.
    TAdoQuery& list = Ds->AqDataChange;
    std::vector<long long> inFlight;
    for (list.First(); !list.Eof() && (inFlight.empty() || ChangeIdOf(list) <= n); list.Next())
      inFlight.push_back(ChangeIdOf(list));
    if (list.Eof()) return;
    TPrepared next;
    FormBatch(list, next.Kind, next.N);
    const std::string selection = BatchSelection(next.Kind);
    if (selection.empty()) return;
    TAdoQuery query(Ds->AcData);
    query.SQL = selection;
    query.Parameters = {groupId, next.N};
    query.Open();
    // Without the rows in flight, the selection holds what it holds once they are
    // deleted, which is when it would have run.
    next.Document = XmlPayload(query, inFlight);
    next.GroupId = groupId;
    next.Reloads = Ds->DataChangeReloads();
    FNext = std::move(next);
  } catch (...) {
    // Nothing is lost: the batch is selected in its turn.
  }
}

void TGroupThread::DeleteBatch(long long n) {
  TAdoQuery& list = Ds->AqDataChange;
  int deleted = 0;
  list.First();
  while (!list.Eof() && (deleted == 0 || list.FieldByName("ChangeId").AsInteger() <= n)) {
    list.Delete();
    ++deleted;
  }
  try {
    list.UpdateBatch();
  } catch (...) {
    // Nothing was deleted in the database: the rows come back into the list.
    list.CancelBatch();
    throw;
  }
  FRowsUploaded += deleted;
}

std::string TGroupThread::UploadUrl(const std::string& url, const std::string& groupId, const std::string& dynNum) {
  return url + "api/StationData?GroupID=" + THttpClient::QueryValue(groupId) + "&DynNum=" + THttpClient::QueryValue(dynNum) +
         "&";
}

std::string TGroupThread::BatchSelection(char kind) {
  const std::string common = kCommon;
  switch (kind) {
    case 'B':
      return common + "B.* from DataChange A left join Inf_Book B on A.SouId=B.SortId"
                      " where A.ChangeId<=? and (A.OldId is not null or B.SortId is not null)";
    case 'P':
      return common + "B.* from DataChange A left join Inf_Periodical B on A.SouId=B.SortId"
                      " where A.ChangeId<=? and (A.OldId is not null or B.SortId is not null)";
    case 'J':
      return common +
             "B.Id,B.读者编号,B.图书编号,B.BarCode,B.书刊号,B.图书名称,B.类别,B.价格,B.借出时间,B.应还日期,"
             "B.归还时间,B.押金,B.租金,B.实际租金,B.赔偿金,B.罚金,B.归还状态,B.借阅经手,B.归还经手,B.归还备注"
             " from DataChange A left join Inf_Borrow B on A.SouId=B.Id"
             " where A.ChangeId<=? and (A.OldId is not null or B.Id is not null)";
    case 'C':
      return common + "B.* from DataChange A left join Inf_Class B on A.SouId=B.班级编号 where A.ChangeId<=?";
    case 'R':
      return common + "B.* from DataChange A left join Inf_Reader B on A.SouId=B.读者编号 where A.ChangeId<=?";
    case 'D':
      return common + "B.*,C.WorkTime from DataChange A left join s_Destory B on A.SouId=B.BillId"
                      " inner join b_Destory C on B.BillId=C.BillId where A.ChangeId<=?";
    default:
      return {};
  }
}

std::string TGroupThread::XmlPayload(TAdoQuery& query, const std::vector<long long>& leaveOut) {
  std::string xml = "<XmlTable>";
  for (query.First(); !query.Eof(); query.Next()) {
    if (!leaveOut.empty() && std::find(leaveOut.begin(), leaveOut.end(), ChangeIdOf(query)) != leaveOut.end()) continue;
    xml += "<rows>";
    for (int i = 0; i < query.FieldCount(); ++i) {
      const TField field = query.Fields(i);
      const std::string& name = field.FieldName();
      xml += '<' + name + '>' + Clean(field.AsString()) + "</" + name + '>';
    }
    xml += "</rows>";
  }
  return xml + "</XmlTable>";
}

void TGroupThread::SaveXmlCopy(const std::string& document) {
  // Through the ANSI code page and back, as the copy has always been written.
  try {
    WriteFileAtomically(ProgramFolder(ShelfsyncFolders) / "LS2.xml", codepage::FromAnsi(codepage::ToAnsi(document)));
  } catch (const std::system_error&) {
  }
}
