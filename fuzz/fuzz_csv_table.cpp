// Fuzz target: any bytes as a data file for a batch of labels. The reader must
// give a table or TCsvTable::EData; a table it gives holds valid UTF-8 only, every
// row as wide as its header, on lines in file order.
#include "TCsvTable.h"
#include "codepage/Codepage.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TCsvTable table;
  try {
    table = TCsvTable::Parse(std::string(reinterpret_cast<const char*>(data), size), "fuzz.csv");
  } catch (const TCsvTable::EData&) {
    return 0;
  }
  int64_t line = table.Header.Line;
  for (const std::string& name : table.Header.Fields)
    if (!codepage::IsUtf8(name)) std::abort();
  for (const TCsvTable::Row& row : table.Rows) {
    if (row.Line <= line || row.Fields.size() != table.Header.Fields.size()) std::abort();
    line = row.Line;
    for (const std::string& field : row.Fields)
      if (!codepage::IsUtf8(field)) std::abort();
    if (!codepage::IsUtf8(table.Where(row, 0))) std::abort();
  }
  return 0;
}
