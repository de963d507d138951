// A SQLite library database for development and tests: the library schema, sample
// records of every kind and their DataChange rows.
#pragma once

#include <filesystem>

struct TSampleCounts {
  int Books = 0, Periodicals = 0, Loans = 0, Classes = 0, Readers = 0, Bills = 0;
  static TSampleCounts All(int n) { return {n, n, n, n, n, n}; }
};

// Creates `file` (which must not exist) with the schema and `counts` records of each
// kind; withdrawal bills alternate between checked out and not, each with two
// withdrawn copies. With `changes`, DataChange gets one insert row per record, as
// a full resynchronisation makes them. Raises EDatabaseError or std::runtime_error.
void CreateSampleLibrary(const std::filesystem::path& file, const TSampleCounts& counts, bool changes = true);

// Writes DataSet.ini in `folder` for the SQLite database `databaseName` (relative
// to that folder), the file mode 0600.
void WriteSqliteDataSetIni(const std::filesystem::path& folder, const std::string& databaseName);
