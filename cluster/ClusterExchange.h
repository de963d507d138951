// What the cluster parts of shelfsync share: statements on the data module's
// scratch query, the cluster rows of SystemRul, and the login GET with the center's
// reply rule.
#pragma once

#include "db/TAdoQuery.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

// The reply text that goes with the silent abort of an unreachable center.
inline constexpr std::string_view ConnectFailedText = "连接服务器失败";
// Why nothing of the cluster can be done: no database connection (the cause
// follows), or no DataChange table in it.
inline constexpr std::string_view NotConnectedText = "数据库没有连接：";
inline constexpr std::string_view NoDataChangeText = "数据库中没有 DataChange 表，无法同步";
// Row 14 names no center.
inline constexpr std::string_view NoCenterText = "没有设置中心地址（SystemRul 第 14 行）";

// Rows waiting in DataChange, or -1 when they cannot be counted (no database, no
// table).
long long PendingRows();
// The same with the smallest and largest ChangeId among them (0 when none wait).
struct TPendingRows {
  long long Rows = -1, Smallest = 0, Largest = 0;
};
TPendingRows CountPendingRows();
// A count of rows as the program says it: "15 行", or "行数未知" for -1.
std::string RowsText(long long rows);

// Runs a query on Ds->AqLs and leaves its rows there for the caller. False, with
// no message, on any error.
bool OpenSql(const std::string& text);
// Runs a statement on Ds->AqLs without a result. Values typed by a user go in
// `params`, bound to the statement's "?" in order. False, with no message, on error.
bool ExecSql(const std::string& text, const std::vector<TParamValue>& params = {});

// A statement and the values of its "?", in order.
struct TSqlStatement {
  std::string Text;
  std::vector<TParamValue> Params;
};
// Runs the statements on the data module's connection in one transaction: all of
// them or none. Raises std::runtime_error with `what` and the database's reason.
void ExecTogether(const std::vector<TSqlStatement>& statements, const std::string& what);

// Creates the four cluster rows of SystemRul when missing, reads them into
// GroupRec (the check code in clear), and answers whether automatic upload may run:
// an address other than "Http://" and row 19 holding exactly "1".
bool LoadGroupSettings();

// One GET of `url`; the answer is read by the reply rule (CutReply). A refused or
// timed-out connection, or one the center took and did not answer in time, sets
// `reply` to ConnectFailedText and raises EAbort; any other failure gives false
// and an empty reply. When the request itself failed, `failure` (if given)
// receives why (never the URL, which holds the check code), and `connected` (if
// given) whether the center took the connection. A request given `cancel` ends
// as a failed one once the flag turns true.
bool HttpGetReply(const std::string& url, std::string& reply, std::string* failure = nullptr,
                  bool* connected = nullptr, const std::atomic<bool>* cancel = nullptr);

// The reply rule of the center: an answer that starts with a double quote and "OK"
// gives true and the text between "OK" and the last character; anything else gives
// false and the text without its first and last character. Counted in characters.
bool CutReply(std::string_view text, std::string& reply);
