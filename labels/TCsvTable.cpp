#include "TCsvTable.h"

#include "codepage/Codepage.h"
#include "folder/WholeFile.h"

#include <csv.h>

#include <system_error>

namespace {

// Everything is part of a field, blanks included (RFC 4180: "Spaces are considered
// part of a field and should not be ignored").
int NoSpace(unsigned char) { return 0; }

struct Collector {
  std::vector<TCsvTable::Row> rows;
  TCsvTable::Row current;
  int64_t line = 0;       // the line being fed
  int64_t startLine = 0;  // where the record being read began
  bool betweenRecords = true;
};

void OnField(void* data, size_t size, void* state) {
  auto* c = static_cast<Collector*>(state);
  c->current.Fields.emplace_back(static_cast<const char*>(data), size);
}

void OnRowEnd(int, void* state) {
  auto* c = static_cast<Collector*>(state);
  c->current.Line = c->startLine;
  c->rows.push_back(std::move(c->current));
  c->current = {};
  c->betweenRecords = true;
}

std::string Shown(const std::string& utf8) {
  const std::string_view start = codepage::Utf8Prefix(utf8, 40);
  std::string s = start.size() < utf8.size() ? std::string(start) + "…" : utf8;
  for (char& ch : s)
    if (static_cast<unsigned char>(ch) < 0x20) ch = '?';
  return s;
}

}  // namespace

std::string TCsvTable::Where(const Row& At, size_t Column) const {
  std::string s = "数据文件“" + Name + "”第 " + std::to_string(At.Line) + " 行第 " + std::to_string(Column + 1) + " 列";
  if (&At != &Header && Column < Header.Fields.size()) s += "（" + Shown(Header.Fields[Column]) + "）";
  return s;
}

TCsvTable TCsvTable::Read(const std::filesystem::path& File) {
  std::string bytes;
  try {
    if (!ReadWholeFile(File, kMaxBytes, bytes))
      throw EData("数据文件“" + File.string() + "”超过 " + std::to_string(kMaxBytes >> 20) +
                  " MB，不是标签数据");
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("无法读取数据文件 ") + e.what());
  }
  return Parse(bytes, File.string());
}

TCsvTable TCsvTable::Parse(const std::string& Bytes, const std::string& Name) {
  const std::string file = "数据文件“" + Name + "”";
  std::string_view text = Bytes;
  if (text.size() >= 2 && ((text[0] == '\xff' && text[1] == '\xfe') || (text[0] == '\xfe' && text[1] == '\xff')))
    throw EData(file + "是 UTF-16 编码：请另存为 UTF-8 或 GBK 编码的 CSV 文件");
  if (text.substr(0, 3) == "\xef\xbb\xbf") text.remove_prefix(3);
  TCsvTable table;
  table.Name = Name;
  // Valid UTF-8 as a whole is UTF-8: GBK text of any length is almost never that.
  const bool utf8 = codepage::IsUtf8(text);
  table.Encoding = utf8 ? "UTF-8" : "GBK";

  // CSV's own characters (comma, quote, CR, LF) are ASCII and never the second
  // byte of a GBK character, so the raw bytes are parsed first and each field
  // decoded afterwards, whichever the encoding.
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::runtime_error("无法初始化 CSV 解析器");
  csv_set_space_func(&parser, NoSpace);
  Collector c;
  struct Free {
    csv_parser* p;
    ~Free() { csv_free(p); }
  } freeParser{&parser};
  // Fed a line at a time, so each row knows the line it starts on. A line ends at
  // LF, CR LF, or a CR alone (old Mac spreadsheets), as libcsv ends a record.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    else end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    const std::string_view line = text.substr(at, end - at);
    ++c.line;
    if (c.betweenRecords && line.find_first_not_of("\r\n") != std::string_view::npos) {
      c.startLine = c.line;
      c.betweenRecords = false;
    }
    if (csv_parse(&parser, line.data(), line.size(), OnField, OnRowEnd, &c) != line.size())
      throw EData(file + "第 " + std::to_string(c.line) + " 行不是正确的 CSV 格式：" +
                  (csv_error(&parser) == CSV_EPARSE ? "引号只能围住整个字段，字段中的引号要写成两个（\"\"）"
                                                    : csv_strerror(csv_error(&parser))));
    // Said here, between two lines: an exception must not cross libcsv's C frames.
    if (c.rows.size() > kMaxRows)
      throw EData(file + "超过 " + std::to_string(kMaxRows) + " 行（第 " + std::to_string(c.line) +
                  " 行）：请分成几个文件打印");
    at = end;
  }
  if (csv_fini(&parser, OnField, OnRowEnd, &c) != 0)
    throw EData(file + "第 " + std::to_string(c.startLine) + " 行的引号没有结束：CSV 格式不正确");
  if (c.rows.empty()) throw EData(file + "是空的：第 1 行应为标题行（组件名称）");

  // Every field as UTF-8 text, or the place where the file stops being text.
  for (size_t r = 0; r < c.rows.size(); ++r) {
    Row& row = c.rows[r];
    for (size_t f = 0; f < row.Fields.size(); ++f) {
      std::string& field = row.Fields[f];
      const std::string where = "第 " + std::to_string(row.Line) + " 行第 " + std::to_string(f + 1) + " 列";
      for (char ch : field)
        if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\r' && ch != '\n') || ch == 0x7f)
          throw EData(file + where + "含有控制字符：不是文本文件");
      if (!utf8) {
        std::string decoded;
        if (!codepage::FromAnsiStrict(field, decoded))
          throw EData(file + where + "既不是 UTF-8 也不是 GBK 编码的文字：不是文本文件");
        field = std::move(decoded);
      }
    }
  }
  table.Header = std::move(c.rows.front());
  table.Rows.assign(std::make_move_iterator(c.rows.begin() + 1), std::make_move_iterator(c.rows.end()));
  const size_t columns = table.Header.Fields.size();
  for (const Row& row : table.Rows)
    if (row.Fields.size() != columns)
      throw EData(file + "第 " + std::to_string(row.Line) + " 行有 " + std::to_string(row.Fields.size()) +
                  " 个字段，标题行（第 " + std::to_string(table.Header.Line) + " 行）有 " + std::to_string(columns) +
                  " 个：" + (row.Fields.size() > columns ? "第 " + std::to_string(columns + 1) + " 列多余"
                                                           : "缺少第 " + std::to_string(row.Fields.size() + 1) + " 列"));
  return table;
}
