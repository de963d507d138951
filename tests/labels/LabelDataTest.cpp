// Batches of labels: running numbers, data files, and binding them to a template's
// items by name, with every bad input refused before anything is printed.
#include "TCsvTable.h"
#include "TLabelData.h"
#include "TSerialNumber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A barcode "Cod1-", a text "书名", a picture "Logo" and an unnamed text.
TLabelRec Template() {
  // Item indices follow the order of Views: barcode 0, text 1, picture 2, unnamed text 3. The "0="
  // and "1=" in the expectations refer to these.
  TLabelRec rec;
  TViewRec code, text, pic, unnamed;
  code.ViewType = "TCodeView", code.Name = "Cod1-", code.Value = "1234567890";
  text.ViewType = "TTextView", text.Name = "书名", text.Value = "图书馆藏书";
  pic.ViewType = "TPicView", pic.Name = "Logo";
  unnamed.ViewType = "TTextView";
  rec.Views = {code, text, pic, unnamed};
  // ControlCount is kept equal to the number of views.
  rec.ControlCount = 4;
  return rec;
}

// Renders labels 0 to n-1 as "item=value;" in the order Values yields them, so the expected
// strings check the pair order as well as the values.
std::vector<std::string> Firsts(const TLabelData& data, int64_t n) {
  std::vector<std::string> out;
  for (int64_t i = 0; i < n; ++i) {
    std::string label;
    for (const auto& [item, value] : data.Values(i)) label += std::to_string(item) + "=" + value + ";";
    out.push_back(label);
  }
  return out;
}

// Call must throw E, with Message in its text.
template <typename E, typename Call>
void ExpectRefused(const Call& call, const std::string& message) {
  // Only E is caught: any other exception type escapes and fails the test. The message is matched
  // as a substring, so each case names only its distinctive part.
  try {
    call();
    ADD_FAILURE() << "accepted";
  } catch (const E& e) {
    EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
  }
}

// Input that must be refused, and what the refusal must say.
struct Refused {
  const char* name;
  std::string input;
  const char* message;
};

}  // namespace

// The last digit run is counted on; its prefix and suffix stay, and a trailing ":N" sets the step.
// "T0010:5" at index 2 gives 10 + 2 × 5 = 20, which becomes "T0020". "A:0998:2" keeps "A:" as
// prefix. Width is kept but grows when needed, so "T0999" becomes "T1000", and 20 nines plus one
// gives 21 digits.
TEST(SerialNumber, CountsOnKeepingPrefixWidthAndSuffix) {
  struct Case {
    const char* spec;
    int64_t index;
    const char* value;
  } cases[] = {
      {"Cod1-=T0012001", 0, "T0012001"},   {"Cod1-=T0012001", 1, "T0012002"},
      {"Cod1-=T0012001", 499, "T0012500"}, {"Cod1-=T0999", 1, "T1000"},
      {"Cod1-=A9", 1, "A10"},              {"Cod1-=A9", 91, "A100"},
      {"Cod1-=0", 10, "10"},               {"Cod1-=B07-X", 1, "B08-X"},
      {"Cod1-=T0010:5", 2, "T0020"},       {"Cod1-=A:0998:2", 1, "A:1000"},
      {"Cod1-=99999999999999999999", 1, "100000000000000000000"},
      {"Cod1-=X1:1000000000", 2147483647, "X2147483647000000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_EQ(TSerialNumber(c.spec).Value(c.index), c.value) << c.index;
  }
  // Surrounding spaces are trimmed from the item name.
  EXPECT_EQ(TSerialNumber(" 书名 =第1册").Name(), "书名");
}

// The step must be an integer from 1 to 1000000000; "X1:1000000000" is accepted above, while 0,
// negative, empty or 1000000001 are refused.
TEST(SerialNumber, RefusesWhatIsNoRunningNumber) {
  struct Case {
    const char* spec;
    const char* message;
  } cases[] = {
      {"Cod1-", "组件名称=起始值"},         {"=T001", "缺少组件名称"},
      {"Cod1-=TX", "起始值中没有数字"},    {"Cod1-=", "起始值中没有数字"},
      {"Cod1-=T001:0", "步长应为 1 到"},    {"Cod1-=T001:-1", "步长应为 1 到"},
      {"Cod1-=T001:x", "步长应为 1 到"},    {"Cod1-=T001:1000000001", "步长应为 1 到"},
      {"Cod1-=T001:", "步长应为 1 到"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    // Parsing happens in the constructor, so building the object alone must throw ESyntax.
    ExpectRefused<TSerialNumber::ESyntax>([&] { TSerialNumber serial(c.spec); }, c.message);
  }
}

// UTF-8 is detected with or without a BOM, which is dropped from the first header name; other
// valid bytes are read as GBK.
TEST(CsvTable, ReadsRfc4180InUtf8AndGbk) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;
  } cases[] = {
      {"UTF-8, CR LF", "Cod1-,书名\r\nT1,图书\r\n", "UTF-8"},
      {"UTF-8 with BOM, LF, no last line end", "\xEF\xBB\xBF" "Cod1-,书名\nT1,图书", "UTF-8"},
      {"GBK", "Cod1-,\xCA\xE9\xC3\xFB\r\nT1,\xCD\xBC\xCA\xE9\r\n", "GBK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TCsvTable t = TCsvTable::Parse(c.bytes, "a.csv");
    EXPECT_EQ(t.Encoding, c.encoding);
    EXPECT_EQ(t.Fields(t.Header), (std::vector<std::string>{"Cod1-", "书名"}));
    ASSERT_EQ(t.Rows.size(), 1u);
    EXPECT_EQ(t.Fields(t.Rows[0]), (std::vector<std::string>{"T1", "图书"}));
  }

  // Quotes, doubled quotes, commas, line breaks and blanks inside fields; blank
  // lines are skipped and every row knows the line it starts on.
  const TCsvTable t = TCsvTable::Parse(
      "Cod1-,书名\n\nT1,\"a, \"\"b\"\"\"\nT2,\"two\nlines\"\n T3 , x \n\n", "a.csv");
  ASSERT_EQ(t.Rows.size(), 3u);
  EXPECT_EQ(t.Field(t.Rows[0], 1), "a, \"b\"");
  EXPECT_EQ(t.Rows[0].Line, 3);
  EXPECT_EQ(t.Field(t.Rows[1], 1), "two\nlines");
  EXPECT_EQ(t.Rows[1].Line, 4);
  EXPECT_EQ(t.Fields(t.Rows[2]), (std::vector<std::string>{" T3 ", " x "}));
  EXPECT_EQ(t.Rows[2].Line, 6);
}

TEST(CsvTable, RowsKnowTheirLinesWhateverTheLineEnds) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"LF", "a\nT1\nT2\n"}, {"CR LF", "a\r\nT1\r\nT2\r\n"}, {"CR alone", "a\rT1\rT2\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TCsvTable t = TCsvTable::Parse(c.bytes, "a.csv");
    ASSERT_EQ(t.Rows.size(), 2u);
    EXPECT_EQ(t.Header.Line, 1);
    EXPECT_EQ(t.Rows[0].Line, 2);
    EXPECT_EQ(t.Rows[1].Line, 3);
  }
}

TEST(CsvTable, AColumnsLongNameIsCutBetweenCharacters) {
  // Fifteen characters of three bytes: the message shows the first thirteen whole.
  const TCsvTable t = TCsvTable::Parse("图书馆藏书图书馆藏书图书馆藏书\nT1\n", "a.csv");
  // Where gives the file, the 1-based line and column, and the column's header name.
  EXPECT_EQ(t.Where(t.Rows[0], 0), "数据文件“a.csv”第 2 行第 1 列（图书馆藏书图书馆藏书图书馆…）");
}

TEST(CsvTable, BadFilesNameTheirRowAndColumn) {
  // Each refusal is thrown as EData and names the line, and the column where one applies.
  const Refused cases[] = {
      {"empty", "", "是空的：第 1 行应为标题行"},
      {"only blank lines", "\r\n\n", "是空的"},
      {"BOM alone", "\xEF\xBB\xBF", "是空的"},
      {"more fields", "a,b\n1,2\n1,2,3\n", "数据文件“a.csv”第 3 行有 3 个字段，标题行（第 1 行）有 2 个：第 3 列多余"},
      {"fewer fields", "a,b\n1\n", "第 2 行有 1 个字段，标题行（第 1 行）有 2 个：缺少第 2 列"},
      {"quote inside a field", "a,b\n1,x\"y\n", "第 2 行不是正确的 CSV 格式"},
      {"unclosed quote", "a,b\n1,2\n3,\"4\n5\n", "第 3 行的引号没有结束"},
      {"NUL byte", std::string("a,b\n1,x\0y\n", 10), "第 2 行第 2 列含有控制字符：不是文本文件"},
      {"neither UTF-8 nor GBK", "a,b\n1,\xFF\xFF\n", "第 2 行第 2 列既不是 UTF-8 也不是 GBK"},
      {"UTF-16", "\xFF\xFE" "a\0,\0b\0", "是 UTF-16 编码"},
      {"too many rows, the header not counted", "a\n" + [] {
         std::string rows;
         for (size_t i = 0; i <= TCsvTable::kMaxRows; ++i) rows += "1\n";
         return rows;
       }(), "的数据超过 1000000 行（第 1000002 行，标题行不计）"},
      {"too many fields in a row", "a\n" + std::string(TCsvTable::kMaxColumns, ',') + "\n", "第 2 行超过 10000 个字段"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused<TCsvTable::EData>([&] { TCsvTable::Parse(c.input, "a.csv"); }, c.message);
  }
}

// The header " Cod1- " binds after trimming. The copy count 2 repeats each row, so 2 rows give 4
// labels and a count of 0 gives none. Values follow the header's column order, so 1 comes before
// 0.
TEST(LabelData, BindsColumnsAndRunningNumbersByName) {
  const TLabelRec rec = Template();
  const TLabelData rows =
      TLabelData::FromCsv(rec, TCsvTable::Parse("书名, Cod1- \nA,T1\nB,T2\n", "a.csv"), 2);
  EXPECT_EQ(rows.Count(), 4);
  EXPECT_EQ(Firsts(rows, 4), (std::vector<std::string>{"1=A;0=T1;", "1=A;0=T1;", "1=B;0=T2;", "1=B;0=T2;"}));
  EXPECT_EQ(TLabelData::FromCsv(rec, TCsvTable::Parse("书名\nA\n", "a.csv"), 0).Count(), 0);

  // Each label advances every serial once, and 书名 steps by 2: 8, 10, 12.
  const TLabelData serial =
      TLabelData::FromSerials(rec, {TSerialNumber("Cod1-=T0999"), TSerialNumber("书名=第8册:2")}, 3);
  EXPECT_EQ(serial.Count(), 3);
  EXPECT_EQ(Firsts(serial, 3), (std::vector<std::string>{"0=T0999;1=第8册;", "0=T1000;1=第10册;",
                                                         "0=T1001;1=第12册;"}));
  // Only named barcode and text items are bindable, listed in template order; the picture and the
  // unnamed text are left out.
  EXPECT_EQ(TLabelData::BindableNames(rec), (std::vector<std::string>{"Cod1-", "书名"}));
}

TEST(LabelData, RefusesWhatTheTemplateCannotPrint) {
  const TLabelRec rec = Template();
  const Refused cases[] = {
      {"header naming no item", "Cod1-,标题\nT1,x\n", "第 1 行第 2 列：模板中没有名为“标题”的组件（模板中可绑定的组件：Cod1-、书名）"},
      {"header naming a picture", "Logo\nx\n", "第 1 行第 1 列：组件“Logo”不是条码或文本"},
      {"empty header", "Cod1-,\nT1,x\n", "第 1 行第 2 列：标题为空"},
      {"header twice", "Cod1-,Cod1-\nT1,T2\n", "在标题行中出现了两次"},
      {"header alone", "Cod1-\n", "只有标题行，没有要打印的数据（第 2 行起）"},
      {"Chinese in a barcode", "Cod1-,书名\nT1,a\nT书,b\n", "第 3 行第 1 列（Cod1-）：Code 128 条码只能含 ASCII"},
      {"blank barcode", "Cod1-\n  \n", "第 2 行第 1 列（Cod1-）：条码的值不能为空"},
      {"text beyond CP936", "书名\n\xF0\x9F\x98\x80\n", "第 2 行第 1 列（书名）：文字中有 GBK（CP936）无法表示"},
      {"line break in a barcode", "Cod1-\n\"T1\nT2\"\n", "Code 128 条码只能含 ASCII"},
      {"tab in a text", "书名\n\"第1册\t上\"\n", "第 2 行第 1 列（书名）：文字不能含制表符等控制字符"},
      {"lone carriage return in a text", "书名\n\"第1册\r上\"\n", "第 2 行第 1 列（书名）：文字不能含制表符等控制字符"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused<std::runtime_error>([&] { TLabelData::FromCsv(rec, TCsvTable::Parse(c.input, "a.csv"), 1); },
                                      c.message);
  }

  // Serial bindings are refused for an unknown item, a non-ASCII start value in a barcode, or two
  // serials for one item.
  const struct {
    std::vector<std::string> specs;
    const char* message;
  } serials[] = {
      {{"标题=T1"}, "流水号 标题=T1：模板中没有名为“标题”的组件"},
      {{"Cod1-=书1"}, "Code 128 条码只能含 ASCII"},
      {{"Cod1-=T1", "Cod1-=T5"}, "有两个流水号"},
  };
  for (const auto& c : serials) {
    SCOPED_TRACE(c.message);
    std::vector<TSerialNumber> s;
    for (const std::string& spec : c.specs) s.emplace_back(spec);
    ExpectRefused<TLabelData::EBinding>([&] { TLabelData::FromSerials(rec, s, 5); }, c.message);
  }
}

// A text's value may hold line breaks (a call number typed on two lines); what
// its item cannot lay out is refused with the row and column it stands in,
// through the check the print job gives.
TEST(LabelData, TextsTakeLineBreaksAndTheJobsLayoutCheck) {
  const TLabelRec rec = Template();
  const TLabelData data =
      TLabelData::FromCsv(rec, TCsvTable::Parse("书名\n\"I247.5\r\n123\"\n\"H319.9\n0809R\"\n", "a.csv"), 1);
  EXPECT_EQ(Firsts(data, 2), (std::vector<std::string>{"1=I247.5\r\n123;", "1=H319.9\n0809R;"}));

  std::vector<std::pair<size_t, std::string>> asked;
  // The check returns an empty string when a value fits and a message otherwise. asked records
  // that every cell, barcodes included, is passed with its item index, row by row.
  const TLabelData::TFits tooWide = [&](size_t item, const std::string& value) -> std::string {
    asked.emplace_back(item, value);
    // "I247.5" is 6 bytes and fits; "I2470.55" and "I247.5/9" are 8 bytes and do not.
    return value.size() > 6 ? "放不下“" + value + "”" : "";
  };
  ExpectRefused<TLabelData::EBinding>(
      [&] { TLabelData::FromCsv(rec, TCsvTable::Parse("Cod1-,书名\nT1,I247.5\nT2,I2470.55\n", "a.csv"), 1, tooWide); },
      "数据文件“a.csv”第 3 行第 2 列（书名）：放不下“I2470.55”");
  EXPECT_EQ(asked, (std::vector<std::pair<size_t, std::string>>{{0, "T1"}, {1, "I247.5"}, {0, "T2"}, {1, "I2470.55"}}));
  // A serial's value is checked too, and the refusal names the serial spec instead of a row and
  // column.
  ExpectRefused<TLabelData::EBinding>(
      [&] { TLabelData::FromSerials(rec, {TSerialNumber("书名=I247.5/9")}, 2, tooWide); },
      "流水号 书名=I247.5/9：放不下“I247.5/9”");
}
