/*
 * Runs statements through ODBC for a TAdoQuery and keeps the whole result in memory as text. Run
 * takes an already prepared handle from the connection or prepares a new one, binds the
 * parameters, executes, reads every row, and hands the handle back only when it succeeded. Values
 * are rewritten by column type so that both dialects show dates, numbers and bits alike. Delete
 * moves a row, with its index in the original result, into a pending list; UpdateBatch sends that
 * list as keyed deletes, and CancelBatch puts the rows back in original order.
 */
#include "TAdoQuery.h"

#include "EDatabaseError.h"
#include "text/AsciiText.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <numeric>

namespace {

using asciitext::SameText;

// Reads exactly n decimal digits starting at `at`; false when they run past the end or one is not
// a digit, e.g. "1999" gives 1999.
bool Digits(std::string_view s, size_t at, size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// "yyyy-MM-dd", followed by " HH:mm:ss" unless the time is midnight, as the
// program's date format shows a date and time. Text that is no date stays as it is.
std::string DateText(const std::string& raw) {
  // Time parts default to zero, so a date alone counts as midnight and prints without a time.
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (!Digits(raw, 0, 4, y) || raw.size() < 10 || raw[4] != '-' || !Digits(raw, 5, 2, mo) || raw[7] != '-' ||
      !Digits(raw, 8, 2, d))
    return raw;
  if (raw.size() > 10) {
    // Either a blank or "T" may separate date and time, and seconds are optional:
    // "2001-02-03T04:05" becomes "2001-02-03 04:05:00". Characters after the seconds are not
    // checked and are dropped.
    if ((raw[10] != ' ' && raw[10] != 'T') || !Digits(raw, 11, 2, h) || raw.size() < 16 || raw[13] != ':' ||
        !Digits(raw, 14, 2, mi))
      return raw;
    if (raw.size() > 16 && (raw[16] != ':' || !Digits(raw, 17, 2, s))) return raw;
  }
  char buf[32];
  if (h == 0 && mi == 0 && s == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

// A number as a number field shows it: no trailing zeros after the point and no
// bare point, so 12.50 from SQL Server and 12.5 from SQLite read alike.
std::string NumberText(std::string raw) {
  // Exponent forms stay as they are: trimming zeros from "1.0E10" would change the exponent.
  if (raw.find_first_of("eE") != std::string::npos) return raw;
  if (size_t dot = raw.find('.'); dot != std::string::npos) {
    while (raw.back() == '0') raw.pop_back();
    if (raw.back() == '.') raw.pop_back();
    // Characters, not one-character strings: g++ 12 warns of an overlapping copy
    // (-Wrestrict) in the string forms once they are inlined.
    if (dot == 0 || (dot == 1 && raw[0] == '-')) raw.insert(raw.begin() + static_cast<std::ptrdiff_t>(dot), '0');
    // "-0.0" trims to "-0" and "." to nothing; both become "0".
    if (raw.empty() || raw == "-" || raw == "-0") raw.assign(1, '0');
  }
  return raw;
}

// Every value arrives as text; the column's SQL type chooses how it is shown, with a bit as
// "False" or "True".
std::string TextOf(SQLSMALLINT type, std::string raw) {
  switch (type) {
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
    case SQL_TIMESTAMP:
      return DateText(raw);
    case SQL_BIT:
      return raw == "0" ? "False" : raw == "1" ? "True" : raw;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      return NumberText(std::move(raw));
    default:
      return raw;
  }
}

// Letters, digits, underscore and any byte from 0x80 up pass; an empty name, blanks, quotes, dots
// and brackets fail.
bool IsIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!(c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      return false;
  return true;
}

// Frees a statement handle however the work on it ends.
struct Statement {
  // Owns the handle while it is non-null; giveBack sets it to null when the handle goes back to
  // the connection.
  SQLHSTMT h = SQL_NULL_HSTMT;
  ~Statement() {
    if (h) SQLFreeHandle(SQL_HANDLE_STMT, h);
  }
};

}  // namespace

// The whole text must be a number: null, "", "12.5" and " 7" all raise.
long long TField::AsInteger() const {
  std::string_view s = FValue ? std::string_view(*FValue) : std::string_view();
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size())
    throw EDatabaseError("字段 " + FName + " 不是整数");
  return v;
}

void TAdoQuery::Run(const std::string& statement, const std::vector<TParamValue>& params, bool wantRows) {
  // CheckFile may close the connection, so the connected test comes after it.
  FConnection.CheckFile();
  if (!FConnection.Connected()) throw EDatabaseError("数据库连接已关闭");
  SQLHDBC dbc = FConnection.Handle();
  // A statement that fails is freed; one that ran goes back to the connection.
  Statement st;
  // A handle taken back is already prepared with this text; only a new one is allocated and
  // prepared.
  st.h = FConnection.TakeStatement(statement);
  if (!st.h) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st.h)))
      FConnection.Fail(SQL_HANDLE_DBC, dbc, "无法准备语句");
    // A copy, because SQLPrepare takes a non-const pointer.
    std::string text = statement;
    if (!SQL_SUCCEEDED(SQLPrepare(st.h, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS)))
      FConnection.Fail(SQL_HANDLE_STMT, st.h, "无法准备语句");
  }
  // Closes any cursor and unbinds the parameters so the next taker finds a clean prepared handle,
  // and releases the guard's ownership.
  auto giveBack = [&] {
    SQLFreeStmt(st.h, SQL_CLOSE);
    SQLFreeStmt(st.h, SQL_RESET_PARAMS);
    FConnection.GiveBackStatement(statement, st.h);
    st.h = SQL_NULL_HSTMT;
  };

  // The bound buffers must stay where they are until the statement has run.
  std::vector<std::string> texts(params.size());
  // Sized once and never resized, so the bound element addresses stay fixed.
  std::vector<SQLBIGINT> numbers(params.size());
  std::vector<SQLLEN> lengths(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    SQLRETURN rc;
    auto n = static_cast<SQLUSMALLINT>(i + 1);
    // A null parameter falls to the text branch with an empty buffer and SQL_NULL_DATA as its
    // length.
    if (const auto* v = std::get_if<long long>(&params[i])) {
      numbers[i] = *v;
      lengths[i] = 0;
      rc = SQLBindParameter(st.h, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &numbers[i], 0, &lengths[i]);
    } else {
      const auto* s = std::get_if<std::string>(&params[i]);
      texts[i] = s ? *s : std::string();
      lengths[i] = s ? static_cast<SQLLEN>(texts[i].size()) : SQL_NULL_DATA;
      // The column size is at least 1, so an empty or null text never declares a size of zero.
      rc = SQLBindParameter(st.h, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, std::max<size_t>(texts[i].size(), 1), 0,
                            texts[i].data(), static_cast<SQLLEN>(texts[i].size()), &lengths[i]);
    }
    if (!SQL_SUCCEEDED(rc)) FConnection.Fail(SQL_HANDLE_STMT, st.h, "无法绑定参数");
  }

  SQLRETURN rc = SQLExecute(st.h);
  // SQL_NO_DATA is accepted, as a searched delete or update that matches no row returns it.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) FConnection.Fail(SQL_HANDLE_STMT, st.h, "语句执行失败");
  if (!wantRows) return giveBack();

  SQLSMALLINT cols = 0;
  SQLNumResultCols(st.h, &cols);
  // When rows were asked for but none can come, the guard frees the handle instead of handing it
  // back.
  if (cols <= 0) throw EDatabaseError("语句没有返回结果集");
  std::vector<SQLSMALLINT> types(cols);
  for (SQLSMALLINT c = 1; c <= cols; ++c) {
    SQLCHAR name[512];
    SQLSMALLINT nameLen = 0, decimals = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(st.h, c, name, sizeof name, &nameLen, &types[c - 1], &size, &decimals, &nullable)))
      FConnection.Fail(SQL_HANDLE_STMT, st.h, "无法读取列");
    FNames.emplace_back(reinterpret_cast<char*>(name));
  }
  for (;;) {
    rc = SQLFetch(st.h);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) FConnection.Fail(SQL_HANDLE_STMT, st.h, "无法读取行");
    Row row(cols);
    for (SQLSMALLINT c = 1; c <= cols; ++c) {
      std::string value;
      // Each value is read in chunks: a cut-off chunk holds 4095 bytes and a terminating NUL. A
      // 5000-byte text comes as 4095 bytes (ind 5000) and then 905.
      char buf[4096];
      for (;;) {
        SQLLEN ind = 0;
        rc = SQLGetData(st.h, c, SQL_C_CHAR, buf, sizeof buf, &ind);
        // Null, or no data at all, leaves the slot empty.
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) FConnection.Fail(SQL_HANDLE_STMT, st.h, "无法读取值");
        if (ind == SQL_NULL_DATA) break;
        bool more = ind == SQL_NO_TOTAL || ind >= static_cast<SQLLEN>(sizeof buf);
        value.append(buf, more ? sizeof buf - 1 : static_cast<size_t>(ind));
        if (!more) {
          row[c - 1] = TextOf(types[c - 1], std::move(value));
          break;
        }
      }
    }
    // The index in the original result, which CancelBatch uses to restore the order.
    FPlaces.push_back(FRows.size());
    FRows.push_back(std::move(row));
  }
  giveBack();
}

void TAdoQuery::Open() {
  Close();
  std::vector<std::string> statements = TranslateStatement(FConnection.Dialect(), SQL);
  try {
    // Translation can give several statements: all but the last run without parameters, and the
    // last gives the rows. Parameters go only to a single statement.
    for (size_t i = 0; i + 1 < statements.size(); ++i) Run(statements[i], {}, false);
    Run(statements.back(), statements.size() == 1 ? Parameters : std::vector<TParamValue>{}, true);
  } catch (...) {
    // Leaves no partial rows behind.
    Close();
    throw;
  }
  FActive = true;
}

void TAdoQuery::ExecSQL() {
  Close();
  std::vector<std::string> statements = TranslateStatement(FConnection.Dialect(), SQL);
  // A single statement is atomic on its own and takes Parameters.
  if (statements.size() == 1) {
    Run(statements.front(), Parameters, false);
    return;
  }
  // Inside the caller's transaction, the caller decides whether to commit.
  bool own = !FConnection.InTransaction();
  if (own) FConnection.BeginTrans();
  try {
    for (const std::string& s : statements) Run(s, {}, false);
    if (own) FConnection.CommitTrans();
  } catch (...) {
    if (own) {
      try {
        // A failed rollback is swallowed so that the original error is the one raised.
        FConnection.RollbackTrans();
      } catch (const EDatabaseError&) {
      }
    }
    throw;
  }
}

void TAdoQuery::Close() {
  FActive = false;
  FNames.clear();
  FRows.clear();
  FPlaces.clear();
  // Pending deletions go with the rows.
  FDeleted.clear();
  FPos = 0;
}

const TAdoQuery::Row& TAdoQuery::Current() const {
  if (Eof()) throw EDatabaseError("没有当前行");
  return FRows[FPos];
}

TField TAdoQuery::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) throw EDatabaseError("没有第 " + std::to_string(index) + " 个字段");
  return TField(FNames[index], Current()[index]);
}

TField TAdoQuery::FieldByName(std::string_view name) const {
  for (size_t i = 0; i < FNames.size(); ++i)
    if (SameText(FNames[i], name)) return TField(FNames[i], Current()[i]);
  throw EDatabaseError("没有字段 " + std::string(name));
}

void TAdoQuery::SetUpdateTarget(std::string table, std::string keyField) {
  if (!IsIdentifier(table) || !IsIdentifier(keyField)) throw EDatabaseError("不是表名或列名");
  FTable = std::move(table);
  FKeyField = std::move(keyField);
}

void TAdoQuery::Delete() {
  // Raises at Eof before anything changes; after the erase, FPos stands on the next row.
  Current();
  FDeleted.push_back({FPlaces[FPos], std::move(FRows[FPos])});
  FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(FPos));
  FPlaces.erase(FPlaces.begin() + static_cast<std::ptrdiff_t>(FPos));
}

void TAdoQuery::UpdateBatch() {
  if (FDeleted.empty()) return;
  if (FTable.empty()) throw EDatabaseError("查询没有可更新的表");
  // The key column is found without regard to ASCII case.
  auto key = std::find_if(FNames.begin(), FNames.end(), [&](const std::string& n) { return SameText(n, FKeyField); });
  if (key == FNames.end()) throw EDatabaseError("没有字段 " + FKeyField);
  size_t k = static_cast<size_t>(key - FNames.begin());
  // The keys go in statements of up to kKeysPerDelete at a time: a statement
  // costs more to prepare than to run, and both dialects take that many parameters.
  constexpr size_t kKeysPerDelete = 100;
  std::vector<TParamValue> keys;
  keys.reserve(FDeleted.size());
  for (const Deleted& d : FDeleted) {
    // A null key raises before anything is sent, and the deletions stay pending.
    if (!d.Values[k]) throw EDatabaseError("删除的行没有主键值");
    // A numeric key is bound as a number, so SQL Server compares without converting.
    const std::string& v = *d.Values[k];
    long long n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // "42" is bound as 42; "A-1" and "" are bound as text.
    bool whole = !v.empty() && ec == std::errc() && p == v.data() + v.size();
    keys.push_back(whole ? TParamValue(n) : TParamValue(v));
  }
  auto statementFor = [&](size_t count) {
    // For three keys: "delete from <table> where <key> in (?,?,?)".
    std::string statement = "delete from ";
    statement += FTable;
    statement += " where ";
    statement += FKeyField;
    statement += " in (?";
    for (size_t i = 1; i < count; ++i) statement += ",?";
    statement += ')';
    return statement;
  };
  // One statement is atomic on its own; only several need a transaction around them.
  if (keys.size() <= kKeysPerDelete) {
    Run(statementFor(keys.size()), keys, false);
    FDeleted.clear();
    return;
  }
  // 250 keys run as statements of 100, 100 and 50, inside one transaction.
  FConnection.BeginTrans();
  try {
    for (size_t at = 0; at < keys.size(); at += kKeysPerDelete) {
      const size_t count = std::min(kKeysPerDelete, keys.size() - at);
      Run(statementFor(count), std::vector<TParamValue>(keys.begin() + at, keys.begin() + at + count), false);
    }
    FConnection.CommitTrans();
  } catch (...) {
    try {
      FConnection.RollbackTrans();
    } catch (const EDatabaseError&) {
    }
    throw;
  }
  // Cleared only after the commit, so after a failure the deletions are still pending.
  FDeleted.clear();
}

void TAdoQuery::CancelBatch() {
  for (Deleted& d : FDeleted) {
    FRows.push_back(std::move(d.Values));
    FPlaces.push_back(d.Place);
  }
  FDeleted.clear();
  std::vector<size_t> order(FRows.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Restored rows are appended, then every row is sorted back by its original place.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return FPlaces[a] < FPlaces[b]; });
  std::deque<Row> rows;
  std::deque<size_t> places;
  for (size_t i : order) {
    rows.push_back(std::move(FRows[i]));
    places.push_back(FPlaces[i]);
  }
  FRows = std::move(rows);
  FPlaces = std::move(places);
  FPos = 0;
}
