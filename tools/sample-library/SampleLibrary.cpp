/*
 * Builds a new SQLite sample library: it creates the empty file, opens it through TAdoConnection,
 * runs the schema statements, then inserts the requested numbers of books, periodicals, classes,
 * readers, loans and disposal bills, all in one transaction. A failure rolls back, closes and
 * deletes the file before rethrowing. WriteSqliteDataSetIni writes the matching connection
 * settings.
 */
#include "SampleLibrary.h"

#include "LibrarySchema.h"
#include "db/EDatabaseError.h"
#include "db/SqlDialect.h"
#include "db/TAdoQuery.h"
#include "ini/TIniFile.h"
#include "obscura/Obscura.h"

#include <fstream>
#include <stdexcept>

namespace {

std::string Id(const char* prefix, int i) { return prefix + std::to_string(i); }

// Gives a date in 2024 from a number: 13 gives month 1+13%12=2 and day 1+13%28=14, "2024-02-14".
// Days stop at 28, so every month's date exists.
std::string Day(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "2024-%02d-%02d", 1 + i % 12, 1 + i % 28);
  return buf;
}

// Each call replaces the query's SQL and its parameters, so values never carry over from the
// previous insert.
void Insert(TAdoQuery& q, const std::string& sql, std::vector<TParamValue> values) {
  q.SQL = sql;
  q.Parameters = std::move(values);
  q.ExecSQL();
}

}  // namespace

void CreateSampleLibrary(const std::filesystem::path& file, const TSampleCounts& n, bool changes) {
  // An existing file is refused rather than filled again.
  if (std::filesystem::exists(file)) throw std::runtime_error(file.string() + " exists already");
  { std::ofstream(file, std::ios::binary); }  // SQLite takes an empty file as a new database
  if (!std::filesystem::exists(file)) throw std::runtime_error("cannot create " + file.string());

  TAdoConnection con;
  con.ConnectionString = "Provider=SQLite;Initial Catalog=" + TAdoConnection::QuoteValue(file.string());
  con.Open();
  TAdoQuery q(con);
  con.BeginTrans();
  try {
    for (const std::string& s : SchemaStatements(LibrarySchemaSqlite())) {
      q.SQL = s;
      q.ExecSQL();
    }
    Insert(q, "insert into SystemRul (SystemCode,SystemName,Content) values(1,'LibName',?)", {std::string("示例图书馆")});
    for (int i = 1; i <= n.Books; ++i)
      Insert(q, "insert into Inf_Book values(?,?,?,?,?,?,?)",
             {i, "图书" + std::to_string(i), "作者" + std::to_string(i % 7), "人民教育出版社",
              "978-7-" + std::to_string(100000 + i), std::to_string(10 + i % 40) + ".50", Day(i)});
    for (int i = 1; i <= n.Periodicals; ++i)
      Insert(q, "insert into Inf_Periodical values(?,?,?,?,?)",
             {i, "期刊" + std::to_string(i), "2024-" + std::to_string(1 + i % 12), std::string("8.00"), Day(i)});
    for (int i = 1; i <= n.Classes; ++i)
      Insert(q, "insert into inf_Class values(?,?,?)", {Id("C", i), std::to_string(i) + "班", std::to_string(1 + i % 6) + "年级"});
    for (int i = 1; i <= n.Readers; ++i)
      Insert(q, "insert into Inf_Reader values(?,?,?,?,?)",
             {Id("R", i), "读者" + std::to_string(i), std::string(i % 2 ? "男" : "女"), Id("C", 1 + i % std::max(1, n.Classes)), Day(i)});
    for (int i = 1; i <= n.Loans; ++i) {
      // Even loans are returned and get a return time and a returning clerk; odd ones get an empty
      // TParamValue there. Every fifth loan carries a fine and every third a remark.
      bool back = i % 2 == 0;
      Insert(q,
             "insert into inf_Borrow (读者编号,图书编号,BarCode,书刊号,图书名称,类别,价格,借出时间,应还日期,归还时间,"
             "押金,租金,实际租金,赔偿金,罚金,归还状态,借阅经手,归还经手,归还备注,续借次数) "
             "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
             {Id("R", 1 + i % std::max(1, n.Readers)), std::to_string(1 + i % std::max(1, n.Books)), Id("BC", i),
              Id("ISBN", i), "图书" + std::to_string(i), std::string("图书"), std::string("25.00"), Day(i) + " 09:30:00",
              Day(i + 1), back ? TParamValue(Day(i + 1) + " 16:05:00") : TParamValue(), std::string("0"),
              std::string("0"), std::string("0"), std::string("0"), std::string(i % 5 ? "0" : "1.5"),
              std::string(back ? "已还" : "在借"), std::string("管理员"), back ? TParamValue(std::string("管理员")) : TParamValue(),
              std::string(i % 3 ? "" : "书页<破损> & 污渍"), 0LL});
    }
    for (int i = 1; i <= n.Bills; ++i) {
      Insert(q, "insert into B_Destory values(?,?,?,?)", {i, Day(i) + " 10:00:00", std::string("管理员"), (long long)(i % 2)});
      // Each bill lists two bar codes, BC(2i) and BC(2i+1): bill 1 lists BC2 and BC3.
      for (int k = 0; k < 2; ++k)
        Insert(q, "insert into s_Destory (BillId,SortId,BarCode,注销原因) values(?,?,?,?)",
               {i, 1 + (2 * i + k) % std::max(1, n.Books), Id("BC", 2 * i + k), std::string("破损")});
    }
    if (changes) {
      // The rebuild runs inside the same transaction, after every row is in.
      q.SQL = std::string(sqltext::RebuildDataChange);
      q.Parameters.clear();
      q.ExecSQL();
    }
    con.CommitTrans();
  } catch (...) {
    // A failing rollback is ignored so that the first error is the one rethrown; removing the file
    // lets a later call pass the existence check.
    try {
      con.RollbackTrans();
    } catch (const std::exception&) {
    }
    con.Close();
    std::filesystem::remove(file);
    throw;
  }
}

void WriteSqliteDataSetIni(const std::filesystem::path& folder, const std::string& databaseName) {
  TIniFile ini;
  ini.WriteString("Connection", "Provider", "SQLite");
  ini.WriteString("Connection", "Server Name", "");
  ini.WriteString("Connection", "DataBase Name", databaseName);
  ini.WriteString("Connection", "User Name", "");
  ini.WriteString("Connection", "Password", obscura::GetPassword(""));
  // The file is saved with mode 0600, readable by its owner only.
  ini.SaveAs(folder / "DataSet.ini", 0600);
}
