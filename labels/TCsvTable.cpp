#include "TCsvTable.h"

#include "codepage/Codepage.h"
#include "folder/WholeFile.h"

#include <csv.h>

#include <algorithm>
#include <new>
#include <system_error>

namespace {

// Everything is part of a field, blanks included (RFC 4180: "Spaces are considered
// part of a field and should not be ignored").
int NoSpace(unsigned char) { return 0; }

// libcsv's field buffer grows by a fixed step (its default is 128 bytes). A
// sixty-fourth of the input, at least that default and at most a megabyte, makes
// a field as long as the input cost at most 64 copies of it (not half a million
// for the largest file), while a small file takes no megabyte for its fields.
constexpr size_t kParserBlock = 1 << 20;
size_t ParserBlock(size_t inputBytes) { return std::clamp<size_t>(inputBytes / 64, 128, kParserBlock); }
// A long line is fed in pieces of this size, so that one past a bound stops soon.
constexpr size_t kFeed = 64 << 10;

// What the callbacks collect. They run inside libcsv's C frames, which an exception
// must not cross: a fault is kept here, everything after it ignored, and raised
// between two pieces of the file.
struct Collector {
  Collector(std::string& Text, std::vector<uint32_t>& Ends, bool Utf8) : text(Text), ends(Ends), utf8(Utf8) {}
  std::string& text;
  std::vector<uint32_t>& ends;
  bool utf8 = true;
  std::vector<TCsvTable::Row> rows;  // the header first
  size_t columns = 0;                // the header's fields
  size_t rowStart = 0;               // the first field of the row being read, in ends
  int64_t line = 0;                  // the line being fed
  int64_t startLine = 0;             // where the record being read began
  bool betweenRecords = true;
  std::string fault;   // the first fault, without the file's name
  bool full = false;   // no memory left for a field
  std::string decoded;

  bool Stopped() const { return full || !fault.empty(); }
  std::string Place(size_t field) const {
    return "第 " + std::to_string(startLine) + " 行第 " + std::to_string(field + 1) + " 列";
  }
};

void AddField(Collector& c, std::string_view field) {
  const size_t inRow = c.ends.size() - c.rowStart;
  if (inRow >= TCsvTable::kMaxColumns) {
    c.fault = "第 " + std::to_string(c.startLine) + " 行超过 " + std::to_string(TCsvTable::kMaxColumns) +
              " 个字段：一个模板最多只有这么多组件可以绑定";
    return;
  }
  if (!c.rows.empty() && c.ends.size() - c.columns >= TCsvTable::kMaxFields) {
    c.fault = "的数据超过 " + std::to_string(TCsvTable::kMaxFields) + " 个字段（第 " + std::to_string(c.startLine) +
              " 行）：请分成几个文件打印";
    return;
  }
  for (char ch : field)
    if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\r' && ch != '\n') || ch == 0x7f) {
      c.fault = c.Place(inRow) + "含有控制字符：不是文本文件";
      return;
    }
  if (!c.utf8) {
    if (!codepage::FromAnsiStrict(field, c.decoded)) {
      c.fault = c.Place(inRow) + "既不是 UTF-8 也不是 GBK 编码的文字：不是文本文件";
      return;
    }
    field = c.decoded;
  }
  c.text += field;
  c.ends.push_back(static_cast<uint32_t>(c.text.size()));
}

void EndRow(Collector& c) {
  const size_t fields = c.ends.size() - c.rowStart;
  if (c.rows.empty()) {
    c.columns = fields;
  } else if (c.rows.size() > TCsvTable::kMaxRows) {
    c.fault = "的数据超过 " + std::to_string(TCsvTable::kMaxRows) + " 行（第 " + std::to_string(c.startLine) +
              " 行，标题行不计）：请分成几个文件打印";
    return;
  } else if (fields != c.columns) {
    c.fault = "第 " + std::to_string(c.startLine) + " 行有 " + std::to_string(fields) + " 个字段，标题行（第 " +
              std::to_string(c.rows.front().Line) + " 行）有 " + std::to_string(c.columns) + " 个：" +
              (fields > c.columns ? "第 " + std::to_string(c.columns + 1) + " 列多余"
                                  : "缺少第 " + std::to_string(fields + 1) + " 列");
    return;
  }
  c.rows.push_back({c.startLine, static_cast<uint32_t>(c.rowStart)});
  c.rowStart = c.ends.size();
}

void OnField(void* data, size_t size, void* state) {
  auto* c = static_cast<Collector*>(state);
  if (c->Stopped()) return;
  try {
    AddField(*c, std::string_view(static_cast<const char*>(data), size));
  } catch (const std::bad_alloc&) {
    c->full = true;
  }
}

void OnRowEnd(int, void* state) {
  auto* c = static_cast<Collector*>(state);
  c->betweenRecords = true;
  if (c->Stopped()) return;
  try {
    EndRow(*c);
  } catch (const std::bad_alloc&) {
    c->full = true;
  }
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
  if (&At != &Header && Column < FColumns) s += "（" + Shown(std::string(Field(Header, Column))) + "）";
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

std::vector<std::string> TCsvTable::Fields(const Row& At) const {
  std::vector<std::string> fields;
  for (size_t f = 0; f < FColumns; ++f) fields.emplace_back(Field(At, f));
  return fields;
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
  if (utf8) table.FText.reserve(text.size());

  // CSV's own characters (comma, quote, CR, LF) are ASCII and never the second
  // byte of a GBK character, so the raw bytes are parsed and each field decoded
  // as it comes, whichever the encoding.
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::runtime_error("无法初始化 CSV 解析器");
  csv_set_space_func(&parser, NoSpace);
  csv_set_blk_size(&parser, ParserBlock(text.size()));
  Collector c(table.FText, table.FEnds, utf8);
  struct Free {
    csv_parser* p;
    ~Free() { csv_free(p); }
  } freeParser{&parser};
  const auto stopIfFaulty = [&] {
    if (c.full) throw std::bad_alloc();
    if (!c.fault.empty()) throw EData(file + c.fault);
  };
  // Fed a line at a time, so each row knows the line it starts on. A line ends at
  // LF, CR LF, or a CR alone (old Mac spreadsheets), as libcsv ends a record.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    else end += text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1;
    ++c.line;
    if (c.betweenRecords && text.substr(at, end - at).find_first_not_of("\r\n") != std::string_view::npos) {
      c.startLine = c.line;
      c.betweenRecords = false;
    }
    for (; at < end; at += std::min(kFeed, end - at)) {
      const std::string_view piece = text.substr(at, std::min(kFeed, end - at));
      if (csv_parse(&parser, piece.data(), piece.size(), OnField, OnRowEnd, &c) != piece.size()) {
        stopIfFaulty();
        throw EData(file + "第 " + std::to_string(c.line) + " 行不是正确的 CSV 格式：" +
                    (csv_error(&parser) == CSV_EPARSE ? "引号只能围住整个字段，字段中的引号要写成两个（\"\"）"
                                                      : csv_strerror(csv_error(&parser))));
      }
      stopIfFaulty();
    }
  }
  if (csv_fini(&parser, OnField, OnRowEnd, &c) != 0)
    throw EData(file + "第 " + std::to_string(c.startLine) + " 行的引号没有结束：CSV 格式不正确");
  stopIfFaulty();
  if (c.rows.empty()) throw EData(file + "是空的：第 1 行应为标题行（组件名称）");

  table.Header = c.rows.front();
  table.FColumns = c.columns;
  table.Rows.assign(c.rows.begin() + 1, c.rows.end());
  return table;
}
