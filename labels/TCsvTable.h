// A data file for printing a batch of labels: RFC 4180 CSV (read by libcsv), a
// header row of item names, then one row per label. The file may be UTF-8, with
// or without a byte-order mark, or GBK: a file that is valid UTF-8 as a whole is
// UTF-8, any other is read as GBK (CP936), and one that is neither is not text.
// Every value is held as UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

class TCsvTable {
 public:
  // What is wrong with the file; the message names the row and, where there is
  // one, the column ("第 5 行第 2 列（书名）：...").
  struct EData : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // A data file holds at most this much; more is no list of labels.
  static constexpr size_t kMaxBytes = size_t{64} << 20;
  // ... and at most this many rows: a file of short rows would otherwise take
  // gigabytes held as rows.
  static constexpr size_t kMaxRows = 1000000;

  struct Row {
    int64_t Line = 0;  // the file's line the row starts on, from 1 (the header's is 1 unless blank lines precede it)
    std::vector<std::string> Fields;
  };

  // Reads and checks the whole file: text, CSV form, and every row with as many
  // fields as the header. Lines that are wholly empty are skipped. Raises EData,
  // or std::runtime_error when the file cannot be read.
  static TCsvTable Read(const std::filesystem::path& File);
  // The same from bytes already read; Name is the file's name for messages.
  static TCsvTable Parse(const std::string& Bytes, const std::string& Name);

  Row Header;
  std::vector<Row> Rows;
  std::string Encoding;  // "UTF-8" or "GBK"
  std::string Name;      // the file, as messages name it

  // "数据文件“Name”第 L 行第 C 列（header）" for field Column (from 0) of Row.
  std::string Where(const Row& At, size_t Column) const;
};
