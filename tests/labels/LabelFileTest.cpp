/*
 * These tests cover the label template file. A TLabelRec is written as CRLF-separated INI text
 * with a fixed key order. That text is read back from a string, from a file or from a parsed
 * TIniFile. Input without a [LabelRec] section, or past the size limits, is refused with a
 * TemplateError. ExampleRecord and kExampleFile are a matched pair, so a change to either needs
 * the same change to the other. Reading fills defaults for missing keys, copies each Value into
 * ValueCopy, takes exactly ControlCount view sections and leaves Dpi1 and Dpi2 at zero.
 */
#include "LabelFile.h"

#include "TempDir.h"
#include "ini/TIniFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;

namespace {

// The example of one barcode item and one line saved at 20 pixels per millimetre.
TLabelRec ExampleRecord() {
  TLabelRec rec;
  rec.PageWidth = 110;
  rec.PageGap = 3;
  rec.LWidthmm = 32;
  rec.LHeightmm = 25;
  rec.LCount = 3;
  rec.LRSpace = 1;
  rec.LShape = 1;
  rec.Direction = "F";
  rec.PDotMM = 12;
  TViewRec code;
  // The box is x, y, width, height in pixels, divided by 20 per millimetre. Leftmm is 80/20 = 4
  // and Topmm is 50/20 = 2.5. Rightmm is (80+483)/20 = 28.15 and Bottommm is (50+200)/20 = 12.5,
  // as in kExampleFile.
  ItemFromPixels(code, {80, 50, 483, 200}, 20);
  code.ViewType = "TCodeView";
  code.Name = "Cod1-";
  code.FontSize = 4;
  code.BarWidth = 2;
  code.HaveCode = true;
  code.Value = "1234567890";
  TViewRec line;
  // A line is given as its two end points, not a size. So (40, 400)-(600, 400) at 20 pixels per
  // millimetre becomes Leftmm 2, Topmm 20, Rightmm 30 and Bottommm 20.
  LineFromPixels(line, {40, 400, 600, 400}, 20);
  line.ViewType = "TLineImage";
  rec.Views = {code, line};
  rec.ControlCount = 2;
  return rec;
}

// Every key of each section is written even when it is empty or zero, in this order. Numbers carry
// no trailing zeros, so 4 is written as 4, not 4.0.
const char kExampleFile[] =
    "[LabelRec]\r\nPageWidth=110\r\nPageGap=3\r\nLWidthmm=32\r\nLHeightmm=25\r\nLCount=3\r\nLRSpace=1\r\n"
    "LShape=1\r\nControlCount=2\r\nDirection=F\r\nPDotMM=12\r\n"
    "[ViewRec0]\r\nTopmm=2.5\r\nLeftmm=4\r\nRightmm=28.15\r\nBottommm=12.5\r\nViewType=TCodeView\r\n"
    "Name=Cod1-\r\nPicFile=\r\nFontSize=4\r\nBarWidth=2\r\nHaveCode=1\r\nRotation=0\r\nValue=1234567890\r\n"
    "[ViewRec1]\r\nTopmm=20\r\nLeftmm=2\r\nRightmm=30\r\nBottommm=20\r\nViewType=TLineImage\r\nName=\r\n"
    "PicFile=\r\nFontSize=0\r\nBarWidth=0\r\nHaveCode=0\r\nRotation=0\r\nValue=\r\n";

}  // namespace

TEST(LabelFile, WritesTheExampleByteForByte) {
  TempDir dir;
  WriteLabelFile(dir / "Label", ExampleRecord());
  EXPECT_EQ(ReadBytes(dir / "Label"), kExampleFile);
  // The in-memory text and the written file must be the same bytes.
  EXPECT_EQ(LabelFileText(ExampleRecord()), kExampleFile) << "the file is the text, byte for byte";
  // Reading the text and reading the file must give equal records.
  EXPECT_EQ(ReadLabelText(kExampleFile), ReadLabelFile(dir / "Label"));
}

// What holds no template is refused as none, rather than read with every default
// into a label of 0 x 0 mm.
TEST(LabelFile, WithoutItsLabelRecordItIsNoTemplate) {
  TempDir dir;
  struct Case {
    const char* name;
    std::function<TLabelRec()> read;
    const char* cause;
  } cases[] = {
      {"no file", [&] { return ReadLabelFile(dir / "Label"); }, "没有设置文件 Label"},
      {"a folder", [&] { fs::create_directories(dir / "folder"); return ReadLabelFile(dir / "folder"); },
       "Is a directory"},
      {"empty text", [] { return ReadLabelText(""); }, "没有 [LabelRec]"},
      {"records only", [] { return ReadLabelText("[ViewRec0]\r\nViewType=TTextView\r\n"); }, "没有 [LabelRec]"},
      {"a picture", [] { return ReadLabelText(std::string("BM\x36\0\0\0", 6)); }, "没有 [LabelRec]"},
  };
  // Each case must throw a TemplateError. Its message starts with the template-error prefix and
  // contains the case's cause; for a folder, that cause is the system's reason.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.read();
      ADD_FAILURE() << "read as a template";
    } catch (const TemplateError& e) {
      const std::string what = e.what();
      // rfind with a start position of 0 can only match at the very start, so this checks for a
      // prefix.
      EXPECT_EQ(what.rfind("标签模版错误：", 0), 0u) << what;
      EXPECT_NE(what.find(c.cause), std::string::npos) << what;
    }
  }
}

TEST(LabelFile, RoundTripSetsValueCopyAndLeavesDpiAlone) {
  TempDir dir;
  TLabelRec rec = ExampleRecord();
  TViewRec text;
  text.ViewType = "TTextView";
  text.Name = "书名";
  text.Value = "图书馆 藏书";
  text.FontSize = 12;
  text.Rotation = 90;
  // One third has no exact decimal form, so the record read back differs from the one written.
  text.Topmm = 1.0 / 3;
  TViewRec pic;
  pic.ViewType = "TPicView";
  pic.Name = "校徽";
  pic.PicFile = "校徽.Bmp";
  pic.Rotation = 270;
  // The inserted views land at positions 1 and 2, which makes the text view Views[1] and keeps the
  // code view first and the line last.
  rec.Views.insert(rec.Views.begin() + 1, {text, pic});
  rec.ControlCount = 4;
  // The DPI fields are not saved, so the record read back has them at 0, as expected below.
  rec.Dpi1 = rec.Dpi2 = 300;
  WriteLabelFile(dir / "Label", rec);

  // Chinese text is CP936 on disk.
  const std::string bytes = ReadBytes(dir / "Label");
  EXPECT_NE(bytes.find("Value=\xCD\xBC\xCA\xE9\xB9\xDD \xB2\xD8\xCA\xE9\r\n"), std::string::npos);

  TLabelRec back = ReadLabelFile(dir / "Label");
  TLabelRec expected = rec;
  expected.Dpi1 = expected.Dpi2 = 0;
  // Reading sets ValueCopy equal to Value for every view.
  for (TViewRec& v : expected.Views) v.ValueCopy = v.Value;
  expected.Views[1].Topmm = 0.333333333333333;  // 15 significant digits on disk
  EXPECT_EQ(back, expected);
}

TEST(LabelFile, MissingKeysTakeTheirDefaults) {
  // ControlCount=2 yields two views although only ViewRec0 is present. The blanks around " x " are
  // trimmed.
  TLabelRec rec = ReadLabelRec(TIniFile::FromAnsi("[LabelRec]\r\nControlCount=2\r\n[ViewRec0]\r\nValue= x \r\n"));
  EXPECT_EQ(rec.Direction, "T");
  EXPECT_EQ(rec.PDotMM, 12);
  EXPECT_EQ(rec.PageWidth, 0);
  // The second view comes entirely from defaults, so both views must show the same default values.
  ASSERT_EQ(rec.Views.size(), 2u);
  for (const TViewRec& v : rec.Views) {
    EXPECT_EQ(v.FontSize, 8);
    EXPECT_EQ(v.BarWidth, 2);
    EXPECT_TRUE(v.HaveCode);
    EXPECT_EQ(v.Rotation, 0);
    EXPECT_EQ(v.ViewType, "");
  }
  EXPECT_EQ(rec.Views[0].Value, "x");
  EXPECT_EQ(rec.Views[0].ValueCopy, "x");
}

// The number of views read follows ControlCount, not the sections present. A missing, negative or
// unparsable count reads as 0, and PDotMM=8.5 is not taken as an integer.
TEST(LabelFile, ReadsExactlyControlCountSections) {
  struct Case {
    const char* name;
    std::string text;
    size_t views;
    int32_t controlCount;
  } cases[] = {
      {"sections beyond the count are ignored", "[LabelRec]\nControlCount=1\n[ViewRec0]\n[ViewRec1]\n", 1, 1},
      {"missing count reads no section", "[LabelRec]\n[ViewRec0]\nViewType=TTextView\n", 0, 0},
      {"negative count reads none", "[LabelRec]\nControlCount=-3\n", 0, 0},
      {"unreadable values take defaults", "[LabelRec]\nControlCount=x\nPDotMM=8.5\n", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLabelRec rec = ReadLabelRec(TIniFile::FromAnsi(c.text));
    EXPECT_EQ(rec.Views.size(), c.views);
    EXPECT_EQ(rec.ControlCount, c.controlCount);
  }
}

TEST(LabelFile, KeysWrittenByTheSaveAreFoundWhateverTheirCase) {
  // Section and key names are matched without regard to case.
  TLabelRec rec = ReadLabelRec(TIniFile::FromAnsi(
      "[labelrec]\nlrspace=4\nCONTROLCOUNT=1\n[VIEWREC0]\nNAME=Txt1\nhavecode=0\nfontsize=20\n"));
  EXPECT_EQ(rec.LRSpace, 4);
  ASSERT_EQ(rec.Views.size(), 1u);
  EXPECT_EQ(rec.Views[0].Name, "Txt1");
  EXPECT_FALSE(rec.Views[0].HaveCode);
  EXPECT_EQ(rec.Views[0].FontSize, 20);
}

// A count of 10000 is accepted, while the largest 32-bit value is refused, so the limit lies
// between the two.
TEST(LabelFile, AbsurdRecordCountIsRefused) {
  EXPECT_NO_THROW(ReadLabelRec(TIniFile::FromAnsi("[LabelRec]\nControlCount=10000\n")));
  EXPECT_THROW(ReadLabelRec(TIniFile::FromAnsi("[LabelRec]\nControlCount=2147483647\n")), TemplateError);
}

// A settings file larger than any template, or with more lines than a template
// of kMaxControlCount records holds, is refused as not a template; the largest
// template there can be still reads.
TEST(LabelFile, FilesPastWhatATemplateHoldsAreRefused) {
  // The largest template has kMaxControlCount views, each with a 40-character name and a
  // 200-character value. It must still fit under kLabelFileLimits, so those limits cannot be
  // lowered below it.
  TempDir dir;
  TLabelRec largest;
  largest.ControlCount = kMaxControlCount;
  largest.Views.resize(kMaxControlCount);
  for (TViewRec& v : largest.Views) {
    v.ViewType = "TTextView";
    v.Name = std::string(40, 'N');
    v.Value = std::string(200, 'V');
  }
  WriteLabelFile(dir / "Label", largest);
  EXPECT_EQ(ReadLabelFile(dir / "Label").Views.size(), static_cast<size_t>(kMaxControlCount));

  std::string manyKeys = "[LabelRec]\r\n";
  // The loop runs with <=, giving one key past the Entries limit.
  for (size_t i = 0; i <= kLabelFileLimits.Entries; ++i) manyKeys += "k=v\r\n";
  std::string manySections;
  // Each loop makes one section more than the Sections limit allows.
  for (size_t i = 0; i <= kLabelFileLimits.Sections; ++i) manySections += "[s]\r\n";
  // The comment line alone holds Bytes characters, and the header and line ends push the file past
  // the limit.
  const std::string tooLarge = "[LabelRec]\r\n;" + std::string(kLabelFileLimits.Bytes, 'x') + "\r\n";
  for (const std::string* text : std::initializer_list<const std::string*>{&manyKeys, &manySections, &tooLarge}) {
    WriteBytes(dir / "Label", *text);
    try {
      ReadLabelFile(dir / "Label");
      ADD_FAILURE() << "read " << text->size() << " bytes";
    } catch (const TemplateError& e) {
      // Files over the limits get a different message from the missing-[LabelRec] case.
      EXPECT_NE(std::string(e.what()).find("不是标签模版"), std::string::npos) << e.what();
    }
  }
}

// A page with no views and ControlCount 0 writes only the [LabelRec] section.
TEST(LabelFile, EmptyPageWritesNoViewSection) {
  TempDir dir;
  TLabelRec rec;
  rec.Direction = "T";
  WriteLabelFile(dir / "Label", rec);
  EXPECT_EQ(ReadBytes(dir / "Label").find("ViewRec"), std::string::npos);
}

TEST(LabelFile, TextsSurviveTheReadersTrimmingAndUnquoting) {
  TempDir dir;
  // These values hold leading and trailing blanks, quotes, or a lone quote mark, which the reader
  // would trim or unquote. The writer must store them so that each one reads back unchanged.
  const std::string values[] = {"   ", " lead", "trail\t", "\"quoted\"", "'single'", "\"\"", "\"open", "a \"b\" c", "'"};
  TLabelRec rec;
  for (const std::string& v : values) {
    TViewRec view;
    view.ViewType = "TCodeView";
    view.Value = v;
    rec.Views.push_back(view);
  }
  // ControlCount must match the views, or the reader would take fewer sections.
  rec.ControlCount = static_cast<int32_t>(rec.Views.size());
  WriteLabelFile(dir / "Label", rec);
  TLabelRec back = ReadLabelFile(dir / "Label");
  ASSERT_EQ(back.Views.size(), rec.Views.size());
  for (size_t i = 0; i < rec.Views.size(); ++i) {
    EXPECT_EQ(back.Views[i].Value, values[i]);
    EXPECT_EQ(back.Views[i].ValueCopy, values[i]);
  }
  // Plain texts are written as they are.
  EXPECT_NE(ReadBytes(dir / "Label").find("Value=a \"b\" c\r\n"), std::string::npos);
}

// A template asking for horizontal positions to the dot says so in one key of
// [LabelRec], after the keys every template has; one that does not ask is written
// exactly as before, and a file without the key reads as not asking.
TEST(LabelFile, DotPositionsIsWrittenOnlyWhenSet) {
  TLabelRec exact = ExampleRecord();
  exact.DotPositions = true;
  std::string expected = kExampleFile;
  // DotPositions=1 goes last in [LabelRec], just before the first view section.
  expected.insert(expected.find("[ViewRec0]"), "DotPositions=1\r\n");
  EXPECT_EQ(LabelFileText(exact), expected);
  EXPECT_EQ(LabelFileText(ExampleRecord()), kExampleFile);
  struct Case {
    const char* Line;
    bool Set;
  } cases[] = {{"", false}, {"DotPositions=1\r\n", true}, {"dotpositions=1\r\n", true}, {"DotPositions=0\r\n", false},
               {"DotPositions=yes\r\n", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    std::string file = kExampleFile;
    file.insert(file.find("[ViewRec0]"), c.Line);
    EXPECT_EQ(ReadLabelText(file).DotPositions, c.Set);
  }
}
