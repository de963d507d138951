/*
 * Maps the T-SQL texts in sqltext to the SQLite statements that do the same work, and translates a
 * statement for a connection's dialect by looking its exact text up. Compound T-SQL becomes
 * several SQLite statements, so callers run the returned list in order.
 */
#include "SqlDialect.h"

// Built once, on the first call. The views point at string literals, so they stay valid for the
// whole run.
const std::vector<TDialectEntry>& DialectTable() {
  // Each "if not exists ... insert" becomes "insert ... select ... where not exists", and "top
  // 1000" becomes "limit 1000". SwitchGroupOpenOn's update changes nothing when row 19 is missing,
  // and the insert that follows then creates it.
  static const std::vector<TDialectEntry> table = {
      {sqltext::HaveGroup,
       {"select 1 as HaveGroup from sqlite_master where type='table' and name='DataChange' collate nocase"}},
      {sqltext::EnsureGroupUrl,
       {"insert into SystemRul (SystemCode,SysTemName,Content) select 14,'GroupUrl','Http://' "
        "where not exists(select 1 from SystemRul where systemCode=14)"}},
      {sqltext::EnsureGroupId,
       {"insert into SystemRul (SystemCode,SysTemName) select 15,'GroupId' "
        "where not exists(select 1 from SystemRul where systemCode=15)"}},
      {sqltext::EnsureGroupPw,
       {"insert into SystemRul (SystemCode,SysTemName) select 16,'GroupPw' "
        "where not exists(select 1 from SystemRul where systemCode=16)"}},
      {sqltext::EnsureGroupOpen,
       {"insert into SystemRul (SystemCode,SysTemName,Content) select 19,'GroupOpen','1' "
        "where not exists(select 1 from SystemRul where systemCode=19)"}},
      {sqltext::RebuildDataChange,
       {"delete from DataChange",
        "insert into DataChange(ContSouType,SouId,CmdType) select 'B',SortId,'I' from inf_Book",
        "insert into DataChange(ContSouType,SouId,CmdType) select 'P',SortId,'I' from Inf_Periodical",
        "insert into DataChange(ContSouType,SouId,CmdType) select 'J',Id,'I' from inf_Borrow",
        "insert into DataChange(ContSouType,SouId,CmdType) select 'C',班级编号,'I' from inf_Class",
        "insert into DataChange(ContSouType,SouId,CmdType) select 'R',读者编号,'I' from Inf_Reader",
        "insert into DataChange(ContSouType,SouId,CmdType) select 'D',BillId,'I' from B_Destory where checkOut=1"}},
      {sqltext::DataChangeWindow,
       {"select * from DataChange where ChangeId>? and ChangeId<=? order by ChangeId limit 1000"}},
      {sqltext::SwitchGroupOpenOn,
       {"update SystemRul set Content='1' where SystemCode='19'",
        "insert into SystemRul (SystemCode,SysTemName,Content) select 19,'GroupOpen','1' "
        "where not exists(select 1 from SystemRul where systemCode=19)"}},
  };
  return table;
}

std::vector<std::string> TranslateStatement(TDialect dialect, std::string_view sql) {
  // Matching compares the whole text, so one changed blank misses the table, and the text is
  // passed through unchanged.
  if (dialect == TDialect::SQLite)
    for (const TDialectEntry& e : DialectTable())
      if (e.TSql == sql) return {e.SQLite.begin(), e.SQLite.end()};
  return {std::string(sql)};
}
