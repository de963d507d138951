// The dialect table: the few statements of the library system that SQLite cannot
// parse, each held verbatim in T-SQL as SQL Server runs it, beside what SQLite runs
// instead. Code always names the T-SQL text; the query translates it on a SQLite
// connection, so the statements sent to SQL Server are exactly these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class TDialect { TSql, SQLite };

namespace sqltext {

// Does the connected database have a user table DataChange (views do not count)?
inline constexpr std::string_view HaveGroup =
    "Select 1 as HaveGroup from sysobjects where id=object_Id('DataChange') and Xtype='U'";

// The four cluster rows of SystemRul, created when missing.
inline constexpr std::string_view EnsureGroupUrl =
    "if not Exists(Select 1 from SystemRul where systemCode=14) insert SystemRul (SystemCode,SysTemName,Content) values(14,'GroupUrl','Http://')";
inline constexpr std::string_view EnsureGroupId =
    "if not Exists(Select 1 from SystemRul where systemCode=15) insert SystemRul (SystemCode,SysTemName) values(15,'GroupId')";
inline constexpr std::string_view EnsureGroupPw =
    "if not Exists(Select 1 from SystemRul where systemCode=16) insert SystemRul (SystemCode,SysTemName) values(16,'GroupPw')";
inline constexpr std::string_view EnsureGroupOpen =
    "if not Exists(Select 1 from SystemRul where systemCode=19) insert SystemRul (SystemCode,SysTemName,Content) values(19,'GroupOpen','1')";

// The full resynchronisation: DataChange rebuilt from every record, in the order
// books, periodicals, loans, classes, readers, checked-out withdrawal bills.
inline constexpr std::string_view RebuildDataChange =
    "delete from DataChange insert into DataChange(ContSouType,SouId,CmdType) select 'B',SortId,'I' from inf_Book insert into DataChange(ContSouType,SouId,CmdType) select 'P',SortId,'I' from Inf_Periodical insert into DataChange(ContSouType,SouId,CmdType) select 'J',Id,'I' from inf_Borrow insert into DataChange(ContSouType,SouId,CmdType) select 'C',班级编号,'I' from inf_Class insert into DataChange(ContSouType,SouId,CmdType) select 'R',读者编号,'I' from Inf_Reader insert into DataChange(ContSouType,SouId,CmdType) select 'D',BillId,'I' from B_Destory where checkOut=1 ";

// One window of the pending-change list: the next DataChangeWindowRows rows above
// the last ChangeId taken (first parameter) and up to the list's bound (second), in
// ChangeId order.
inline constexpr int DataChangeWindowRows = 1000;
inline constexpr std::string_view DataChangeWindow =
    "Select top 1000 * from DataChange where ChangeId>? and ChangeId<=? Order By ChangeId";

// Automatic upload switched on, the row created when missing.
inline constexpr std::string_view SwitchGroupOpenOn =
    "if Exists(Select 1 from SystemRul where systemCode=19) update SystemRul set Content='1' where SystemCode='19' else insert SystemRul (SystemCode,SysTemName,Content) values(19,'GroupOpen','1')";

}  // namespace sqltext

struct TDialectEntry {
  std::string_view TSql;
  // Run in this order; more than one run in one transaction.
  std::vector<std::string_view> SQLite;
};

// Every entry of the table, for the tests that run each SQLite side.
const std::vector<TDialectEntry>& DialectTable();

// The statements that carry out `sql` in `dialect`: `sql` itself when the dialect
// is T-SQL or the table has no entry for it.
std::vector<std::string> TranslateStatement(TDialect dialect, std::string_view sql);
