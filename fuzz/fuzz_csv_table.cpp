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
  for (size_t f = 0; f < table.Columns(); ++f)
    if (!codepage::IsUtf8(table.Field(table.Header, f))) std::abort();
  for (const TCsvTable::Row& row : table.Rows) {
    if (row.Line <= line) std::abort();
    line = row.Line;
    for (size_t f = 0; f < table.Columns(); ++f)
      if (!codepage::IsUtf8(table.Field(row, f))) std::abort();
    if (!codepage::IsUtf8(table.Where(row, 0))) std::abort();
  }
  return 0;
}
