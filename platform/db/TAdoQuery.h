// A query on a TAdoConnection with ADO's client-side cursor: Open reads the whole
// result into memory (so RecordCount is known and no cursor holds the database),
// and rows deleted locally are sent together by UpdateBatch, all or nothing.
#pragma once

#include "TAdoConnection.h"
#include "TField.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A bound parameter: null, a whole number or a text.
using TParamValue = std::variant<std::monostate, long long, std::string>;

class TAdoQuery {
 public:
  explicit TAdoQuery(TAdoConnection& connection) : FConnection(connection) {}
  TAdoQuery(const TAdoQuery&) = delete;
  TAdoQuery& operator=(const TAdoQuery&) = delete;

  // The statement. A statement of the dialect table is translated for SQLite.
  std::string SQL;
  // Values for the statement's "?" markers, in order. Outside input always goes
  // here and never into SQL.
  std::vector<TParamValue> Parameters;

  // Runs SQL and keeps its rows; the cursor stands on the first. Raises
  // EDatabaseError; the query is then closed.
  void Open();
  // Runs SQL without a result. Raises EDatabaseError.
  void ExecSQL();
  // Drops the rows and any deletion not yet sent.
  void Close();
  bool Active() const { return FActive; }

  int RecordCount() const { return static_cast<int>(FRows.size()); }
  void First() { FPos = 0; }
  void Next() {
    if (FPos < FRows.size()) ++FPos;
  }
  bool Eof() const { return FPos >= FRows.size(); }

  int FieldCount() const { return static_cast<int>(FNames.size()); }
  // Fields of the current row, in column order or by name (without regard to
  // ASCII case). Raise EDatabaseError for a missing column or with no current row.
  TField Fields(int index) const;
  TField FieldByName(std::string_view name) const;

  // Where local deletions go: the table and its key column. Both come from code,
  // never from outside input.
  void SetUpdateTarget(std::string table, std::string keyField);
  // Deletes the current row locally; the cursor moves to the row after it.
  void Delete();
  // Sends every local deletion to the database, all or nothing. On failure
  // nothing is deleted there, the deletions stay pending, and EDatabaseError rises.
  void UpdateBatch();
  // Brings locally deleted rows back, in their places, and forgets the deletions.
  void CancelBatch();
  int PendingDeletes() const { return static_cast<int>(FDeleted.size()); }

 private:
  using Row = std::vector<std::optional<std::string>>;
  struct Deleted {
    size_t Place;  // index in the original result
    Row Values;
  };

  void Run(const std::string& statement, const std::vector<TParamValue>& params, bool wantRows);
  const Row& Current() const;

  TAdoConnection& FConnection;
  bool FActive = false;
  std::vector<std::string> FNames;
  std::deque<Row> FRows;
  std::deque<size_t> FPlaces;  // for each row its index in the original result
  size_t FPos = 0;
  std::string FTable, FKeyField;
  std::vector<Deleted> FDeleted;
};
