// A data file for printing a batch of labels: RFC 4180 CSV (read by libcsv), a
// header row of item names, then one row per label. The file may be UTF-8, with
// or without a byte-order mark, or GBK: a file that is valid UTF-8 as a whole is
// UTF-8, any other is read as GBK (CP936), and one that is neither is not text.
// Every value is held as UTF-8, all of them in one text: a field costs four bytes
// beside its own, so the largest file allowed stays a small part of the memory a
// string or vector per field would take.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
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
  // ... at most this many rows of labels, the header not counted: a file of short
  // rows would otherwise take gigabytes held as rows.
  static constexpr size_t kMaxRows = 1000000;
  // ... at most this many fields a row: each column names a different item, and a
  // template holds at most 10000 (kMaxControlCount).
  static constexpr size_t kMaxColumns = 10000;
  // ... and at most this many fields in all rows of labels: ten a row for the most
  // rows. A file of commas alone would otherwise be tens of millions of fields.
  static constexpr size_t kMaxFields = 10000000;

  // One row: the file's line it starts on, from 1 (the header's is 1 unless blank
  // lines precede it), and where its fields begin in the table (Field()).
  struct Row {
    int64_t Line = 0;
    uint32_t First = 0;
  };

  // Reads and checks the whole file: text, CSV form, the bounds above, and every
  // row with as many fields as the header. Lines that are wholly empty are
  // skipped. Raises EData, or std::runtime_error when the file cannot be read.
  static TCsvTable Read(const std::filesystem::path& File);
  // The same from bytes already read; Name is the file's name for messages.
  static TCsvTable Parse(const std::string& Bytes, const std::string& Name);

  Row Header;
  std::vector<Row> Rows;
  std::string Encoding;  // "UTF-8" or "GBK"
  std::string Name;      // the file, as messages name it

  // Fields in every row, the header's count.
  size_t Columns() const { return FColumns; }
  // Field Column (from 0, below Columns()) of At, as UTF-8.
  std::string_view Field(const Row& At, size_t Column) const {
    const size_t i = At.First + Column;
    const uint32_t begin = i == 0 ? 0 : FEnds[i - 1];
    return std::string_view(FText).substr(begin, FEnds[i] - begin);
  }
  // Every field of At.
  std::vector<std::string> Fields(const Row& At) const;

  // "数据文件“Name”第 L 行第 C 列（header）" for field Column (from 0) of Row.
  std::string Where(const Row& At, size_t Column) const;

 private:
  std::string FText;            // every field's text, one after the other
  std::vector<uint32_t> FEnds;  // where each field ends in FText (kMaxBytes fits, decoded too)
  size_t FColumns = 0;
};
