// Direct access to a test's SQLite database through its own ODBC connection, to
// arrange a case or look at what the code under test left behind.
#pragma once

#include "db/TAdoQuery.h"

#include <filesystem>
#include <utility>
#include <string>
#include <vector>

class SqliteFile {
 public:
  explicit SqliteFile(const std::filesystem::path& file) {
    con_.ConnectionString = "Provider=SQLite;Initial Catalog=" + TAdoConnection::QuoteValue(file.string());
    con_.Open();
  }

  void Exec(const std::string& sql, std::vector<TParamValue> params = {}) {
    TAdoQuery q(con_);
    q.SQL = sql;
    q.Parameters = std::move(params);
    q.ExecSQL();
  }

  // Every row of a query, each value in its text form, columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    TAdoQuery q(con_);
    q.SQL = sql;
    q.Open();
    std::vector<std::string> rows;
    for (; !q.Eof(); q.Next()) {
      std::string row;
      for (int i = 0; i < q.FieldCount(); ++i) row += (i ? "|" : "") + q.Fields(i).AsString();
      rows.push_back(row);
    }
    return rows;
  }

  // The cluster rows of SystemRul as a configured library holds them: rows 14 (the
  // center's address), 15 (the group), 16 (the check code, as given: a plain one is
  // what rows written before its protection hold) and 19 (automatic upload).
  void AddClusterRows(const std::string& url, const std::string& groupId, const std::string& checkCode,
                      const std::string& open = "1") {
    for (auto [code, content] : {std::pair<long long, std::string>{14, url}, {15, groupId}, {16, checkCode}, {19, open}})
      Exec("insert into SystemRul (SystemCode,SystemName,Content) values(?,'x',?)", {code, content});
  }

  std::string Value(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() ? std::string("<none>") : rows.front();
  }

 private:
  TAdoConnection con_;
};
