// The symbology table: what each symbology carries and why it refuses the rest,
// what the printer is sent, the keys a template stores only when they are used,
// and running numbers on an ISBN.
#include "LabelFile.h"
#include "TLabelData.h"
#include "TSerialNumber.h"
#include "TSymbology.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a barcode item named 书号, the name the serial specs below bind to as "书号=…". Callers
// override CodeType, Value and other fields on the returned copy. An empty codeType is Code 128:
// the table accepts it as Code 128 and TsplType calls it "128".
TViewRec Code(const std::string& codeType, const std::string& value = "") {
  TViewRec v;
  v.ViewType = "TCodeView";
  v.Name = "书号";
  v.FontSize = 4;
  v.BarWidth = 2;
  v.HaveCode = true;
  v.CodeType = codeType;
  v.Value = value;
  return v;
}

}  // namespace

// Each row gives one value to both TSymbology::CannotCarry and TLabelData::CannotCarry, which must
// return the same whole message, or an empty one when the value is carried. A refused value is
// quoted with a control character shown as "?". A value too long is quoted by its first 40 bytes
// and "…". The QR limits are 2953 bytes at level L and 1273 at H.
TEST(Symbology, WhatEachCarriesAndWhatItIsSent) {
  struct Case {
    const char* name;
    std::string codeType, value;
    std::string refused;  // the whole message; empty: carried
    std::string sent = "";  // what the printer gets, when carried
    std::string level = "";
  } cases[] = {
      {"Code 128 of printable ASCII", "", "TW-0042/a b", "", "TW-0042/a b"},
      {"Code 128 in Chinese", "", "书07", "Code 128 条码只能含 ASCII 字母、数字和符号：“书07”"},
      {"Code 39 of its 39 characters", "39", "LIB-0042 7.5", "", "LIB-0042 7.5"},
      {"Code 39 in small letters", "39", "Lib", "Code 39 条码只能含数字、大写字母 A–Z、空格和 - . 符号，不能含“i”：“Lib”"},
      {"Code 39 with its start character", "39", "*A*", "Code 39 条码只能含数字、大写字母 A–Z、空格和 - . 符号，不能含“*”：“*A*”"},
      {"Code 39 with a shift of full ASCII", "39", "A%", "Code 39 条码只能含数字、大写字母 A–Z、空格和 - . 符号，不能含“%”：“A%”"},
      {"Code 39 in Chinese", "39", "馆A", "Code 39 条码只能含数字、大写字母 A–Z、空格和 - . 符号，不能含“馆”：“馆A”"},
      {"Codabar of a library barcode", "CODA", "A31234000567894B", "", "A31234000567894B"},
      {"Codabar of every start, stop and sign", "CODA", "D0-$:/.+9C", "", "D0-$:/.+9C"},
      {"Codabar without a stop", "CODA", "A3123", "Codabar 条码应以起止符 A、B、C 或 D 开头并结尾：“A3123”"},
      {"Codabar in small letters", "CODA", "a3123b", "Codabar 条码应以起止符 A、B、C 或 D 开头并结尾：“a3123b”"},
      {"Codabar of a start alone", "CODA", "A", "Codabar 条码应以起止符 A、B、C 或 D 开头并结尾：“A”"},
      {"Codabar of nothing between", "CODA", "AB", "Codabar 条码的起止符之间没有内容：“AB”"},
      {"Codabar with a start inside", "CODA", "A12B34B", "Codabar 条码的起止符之间只能含数字和 - $ : / . + 符号，不能含“B”：“A12B34B”"},
      {"EAN-13 of 12 digits", "EAN13", "978030640615", "", "978030640615"},
      {"EAN-13 of an ISBN with hyphens", "EAN13", "978-0-306-40615-7", "", "978030640615"},
      {"EAN-13 with a wrong check digit", "EAN13", "9780306406158", "EAN-13 条码的校验位应为 7，不是 8：“9780306406158”"},
      {"EAN-13 of 11 digits", "EAN13", "97803064061", "EAN-13 条码应为 12 位数字（校验位自动算出）或连校验位 13 位，这里是 11 位：“97803064061”"},
      {"EAN-13 with an X", "EAN13", "0-306-40615-X", "EAN-13 条码只能含数字（ISBN 中的连字符 - 会被去掉），不能含“X”：“0-306-40615-X”"},
      {"EAN-13 with blanks inside", "EAN13", "978 0306 406157", "EAN-13 条码只能含数字（ISBN 中的连字符 - 会被去掉），不能含空格：“978 0306 406157”"},
      {"QR code of Chinese", "QR", "索书号 I247.5/123 https://opac.example.cn/?id=7", "", "索书号 I247.5/123 https://opac.example.cn/?id=7"},
      {"QR code on two lines", "QR", "图书\n馆", "QR 码内容只能是一行，不能含换行、制表符等控制字符：“图书?馆”"},
      {"QR code as long as level L holds", "QR", std::string(2953, '7'), "", std::string(2953, '7'), "L"},
      {"QR code a byte longer", "QR", std::string(2954, '7'), "QR 码内容太长：2954 字节，纠错等级 L 最多 2953 字节：“" + std::string(40, '7') + "…”", "", "L"},
      {"QR code too long for level H", "QR", std::string(1274, 'a'), "QR 码内容太长：1274 字节，纠错等级 H 最多 1273 字节：“" + std::string(40, 'a') + "…”", "", "H"},
      {"a symbology no row has", "PDF417", "1", "条码类型 CodeType“PDF417”未知，应为 39、CODA、EAN13、QR（不写为 Code 128）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TViewRec item = Code(c.codeType, c.value);
    // Most rows leave the level empty. Level reads an empty QrLevel as M, as the next test checks.
    item.QrLevel = c.level;
    EXPECT_EQ(TSymbology::CannotCarry(item, c.value), c.refused);
    // A batch says the same of a row's value.
    EXPECT_EQ(TLabelData::CannotCarry(item, c.value), c.refused);
    // Sent is checked only for carried rows, so Find is never dereferenced for the refused PDF417
    // row. Sent is not always the value as given: EAN-13 "978-0-306-40615-7" loses its hyphens and
    // check digit and goes out as "978030640615".
    if (c.refused.empty()) {
      EXPECT_EQ(TSymbology::Find(c.codeType)->Sent(c.value), c.sent);
    }
  }
}

// Wide is the wide bar in dots: BarWidth × WideRatio / 100, with a half going to the even dot. At
// 250, 2 dots gives 5, 3 gives 7.5 → 8, 1 gives 2.5 → 2 and 5 gives 12.5 → 12. At 275, 2 dots
// gives 5.5 → 6. Code 128 and EAN-13 rows expect BarWidth itself. TsplType adds "C" to Code 39
// alone when CheckDigit is set.
TEST(Symbology, WhatThePrinterIsToldBesidesTheValue) {
  struct Case {
    const char* name;
    std::string codeType;
    int32_t barWidth, ratio;
    bool check;
    std::string tspl;
    int32_t wide;
  } cases[] = {
      {"Code 128: bars of one width", "", 3, 250, true, "128", 3},
      {"Code 39 at 5:2 of a 2-dot bar", "39", 2, 250, false, "39", 5},
      {"Code 39 with its check character", "39", 2, 250, true, "39C", 5},
      {"5:2 of a 3-dot bar, to the even dot", "39", 3, 250, false, "39", 8},
      {"5:2 of a 1-dot bar, to the even dot", "CODA", 1, 250, false, "CODA", 2},
      {"5:2 of a 5-dot bar, to the even dot", "CODA", 5, 250, false, "CODA", 12},
      {"2:1", "CODA", 3, 200, false, "CODA", 6},
      {"3:1", "39", 3, 300, false, "39", 9},
      {"Codabar has no check character to ask for", "CODA", 2, 275, true, "CODA", 6},
      {"EAN-13", "EAN13", 2, 300, true, "EAN13", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TViewRec item = Code(c.codeType);
    item.BarWidth = c.barWidth;
    item.WideRatio = c.ratio;
    item.CheckDigit = c.check;
    EXPECT_EQ(TSymbology::Refused(item), "");
    EXPECT_EQ(TSymbology::TsplType(item), c.tspl);
    EXPECT_EQ(TSymbology::Wide(item), c.wide);
  }
  TViewRec qr = Code("QR");
  EXPECT_EQ(TSymbology::Level(qr), 'M') << "M when the template names none";
  qr.QrLevel = "Q";
  EXPECT_EQ(TSymbology::Level(qr), 'Q');
  // FindTspl maps the printer's name back to the symbology, so "39C" finds Code 39, while an empty
  // name or "93" finds none.
  EXPECT_EQ(TSymbology::FindTspl("39C"), TSymbology::Find("39"));
  EXPECT_EQ(TSymbology::FindTspl("128"), &TSymbology::Code128());
  EXPECT_EQ(TSymbology::FindTspl(""), nullptr) << "no BARCODE draws a QR code";
  EXPECT_EQ(TSymbology::FindTspl("93"), nullptr);
  EXPECT_EQ(TSymbology::Find("coda"), TSymbology::Find("CODA")) << "as a key's value, case aside";
}

// The expected digits follow the EAN-13 rule: weights 1 and 3 alternate from the left, and the
// check is (10 − sum mod 10) mod 10. For 978030640615 the sum is 27 + 3 × 22 = 93, so the check is
// 7. All zeros give 0 through the outer mod.
TEST(Symbology, Ean13CheckDigitsOfKnownIsbns) {
  const std::pair<const char*, char> isbns[] = {
      {"978030640615", '7'}, {"978730244729", '0'}, {"978711111111", '5'}, {"978000000000", '2'}, {"000000000000", '0'},
  };
  for (const auto& [digits, check] : isbns) EXPECT_EQ(TSymbology::Ean13CheckDigit(digits), check) << digits;
}

// The keys of a symbology follow the twelve every record has, and only those it
// takes: a Code 128 item writes none whatever its record holds, so a template
// without other symbologies is written as it always was.
TEST(Symbology, KeysAreWrittenOnlyWhenUsedAndReadBack) {
  struct Case {
    const char* name;
    TViewRec item;
    std::string keys;  // what follows "Value=...\r\n"
  };
  // Sets the three symbology fields on a copy, so an item can hold values its symbology must not
  // write, as in the Code 128 and QR rows.
  const auto with = [](TViewRec v, int32_t ratio, bool check, const char* level) {
    v.WideRatio = ratio, v.CheckDigit = check, v.QrLevel = level;
    return v;
  };
  const Case cases[] = {
      {"Code 128, whatever the record holds", with(Code("", "A1"), 300, true, "H"), ""},
      {"Code 39", with(Code("39", "A1"), 250, false, ""), "CodeType=39\r\nWideRatio=250\r\n"},
      {"Code 39 with its check character", with(Code("39", "A1"), 275, true, ""),
       "CodeType=39\r\nWideRatio=275\r\nCheckDigit=1\r\n"},
      {"Codabar", with(Code("CODA", "A1B"), 200, true, "H"), "CodeType=CODA\r\nWideRatio=200\r\n"},
      {"EAN-13", with(Code("EAN13", "978-0-306-40615-7"), 300, true, "H"), "CodeType=EAN13\r\n"},
      {"QR code of level M", with(Code("QR", "https://opac.example.cn/?id=7"), 300, true, "M"), "CodeType=QR\r\n"},
      {"QR code of level H", with(Code("QR", "https://opac.example.cn/?id=7"), 300, true, "H"),
       "CodeType=QR\r\nQrLevel=H\r\n"},
      {"a symbology of a later version", with(Code("PDF417", "1"), 300, true, "H"), "CodeType=PDF417\r\n"},
  };
  // Each case writes a two-item template, the barcode and then a text item, and compares what lies
  // between the barcode's Value line and "[ViewRec1]" with the expected keys. QR level M writes no
  // QrLevel, because M is what an empty level means.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLabelRec rec;
    rec.PDotMM = 12;
    TViewRec text;
    text.ViewType = "TTextView";
    text.CodeType = "QR";  // no barcode: nothing of a symbology is written
    rec.Views = {c.item, text};
    rec.ControlCount = 2;
    const std::string file = LabelFileText(rec);
    const std::string value = "Value=" + c.item.Value + "\r\n";
    const size_t at = file.find(value);
    ASSERT_NE(at, std::string::npos);
    // The length is the offset of "[ViewRec1]" minus the end of the Value line, so the slice holds
    // exactly the barcode's trailing keys.
    EXPECT_EQ(file.substr(at + value.size(), file.find("[ViewRec1]") - at - value.size()), c.keys);
    EXPECT_EQ(file.find("CodeType", file.find("[ViewRec1]")), std::string::npos);

    // What was written reads back; what was not takes its default.
    const TViewRec back = ReadLabelText(file).Views[0];
    EXPECT_EQ(back.CodeType, c.item.CodeType);
    // A key not written reads back as its default: WideRatio 250, CheckDigit false, QrLevel empty.
    // The Code 128 row, holding 300, true and H, reads back as 250, false and "".
    EXPECT_EQ(back.WideRatio, c.keys.find("WideRatio") != std::string::npos ? c.item.WideRatio : 250);
    EXPECT_EQ(back.CheckDigit, c.keys.find("CheckDigit") != std::string::npos);
    EXPECT_EQ(back.QrLevel, c.keys.find("QrLevel") != std::string::npos ? c.item.QrLevel : "");
    // Writing what was read gives the same text byte for byte, so defaults that were read back add
    // no keys.
    EXPECT_EQ(LabelFileText(ReadLabelText(file)), file);
  }
}

// A running number on an EAN-13 counts on the 12 digits before the check digit,
// its prefix and count of digits kept, and each label gets its own check digit;
// a START with a wrong check digit is refused, naming the right one.
TEST(Symbology, RunningNumbersOnAnIsbn) {
  // Two items with different names let each serial spec bind to exactly one by name: 书号 is EAN-13
  // and 条码 is Codabar.
  TLabelRec rec;
  rec.Views = {Code("EAN13", "978-0-306-40615-7"), Code("CODA", "A1B")};
  rec.Views[1].Name = "条码";
  rec.ControlCount = 2;
  const struct {
    const char* start;
    std::vector<std::string> values;
  } cases[] = {
      {"978-0-306-40615-7", {"9780306406157", "9780306406164", "9780306406171"}},
      {"9780306406157:10", {"9780306406157", "9780306406256", "9780306406355"}},
      {"978030640615", {"9780306406157", "9780306406164", "9780306406171"}},
      {"978030640619", {"9780306406195", "9780306406201", "9780306406218"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    // Values(i).at(0).second is the bound value on label i. ":10" steps the 12 digits by 10:
    // 978030640615 → 978030640625, whose check digit is 93 + 1 = 94 → 6, giving …6256. For
    // 978030640619 the next number is …620, whose sum is 79, so its check digit is 1.
    const TLabelData data = TLabelData::FromSerials(rec, {TSerialNumber(std::string("书号=") + c.start)}, 3);
    for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(data.Values(i).at(0).second, c.values[i]) << i;
  }
  // Codabar counts the digits between its start and stop.
  const TLabelData item = TLabelData::FromSerials(rec, {TSerialNumber("条码=A31234000567899B")}, 2);
  EXPECT_EQ(item.Values(1).at(0).second, "A31234000567900B");

  const struct {
    const char* spec;
    std::string message;
  } refused[] = {
      {"书号=978-0-306-40615-8", "流水号 书号=978-0-306-40615-8：EAN-13 条码的校验位应为 7，不是 8"},
      {"书号=ISBN978030640615", "流水号 书号=ISBN978030640615：EAN-13 条码只能含数字"},
      {"书号=999999999998", "流水号 书号=999999999998：EAN-13 条码应为 12 位数字（校验位自动算出）或连校验位 13 位，这里是 14 位"},
  };
  // The spec must throw EBinding whose message starts with the given text, since rfind at 0 tests
  // a prefix. Three labels carry 999999999998 to 1000000000000, which is 13 digits and 14 with its
  // check digit.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.spec);
    try {
      TLabelData::FromSerials(rec, {TSerialNumber(c.spec)}, 3);
      ADD_FAILURE() << "accepted";
    } catch (const TLabelData::EBinding& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}
