// Direct access to a test's SQLite database through its own ODBC connection, to
// arrange a case or look at what the code under test left behind.
#pragma once

#include "db/TAdoQuery.h"

#include <filesystem>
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

  std::string Value(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() ? std::string("<none>") : rows.front();
  }

 private:
  TAdoConnection con_;
};
