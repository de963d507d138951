/*
 * Tests an INI reader and writer. Text is parsed from ANSI bytes or a file, sections and keys
 * match without regard to case, and values are read as strings, integers, floats or booleans, with
 * the caller's default on a miss. Writes keep each section's and key's first spelling and order,
 * and saving replaces the file whole with CRLF lines. Limits on bytes, sections and keys throw
 * EIniLimit, and a file read from disk is bounded by kFileLimits even when no limits are passed.
 */
#include "ini/TIniFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(TIniFile, MatchesSectionsAndKeysWithoutCase) {
  TIniFile ini = TIniFile::FromAnsi("[LabelRec]\r\nLRSpace=4\r\n[ViewRec0]\r\nName=Cod1-\r\n");
  EXPECT_EQ(ini.ReadInteger("labelrec", "LrSpace", 0), 4);
  EXPECT_EQ(ini.ReadString("VIEWREC0", "name", ""), "Cod1-");
  EXPECT_TRUE(ini.SectionExists("viewrec0"));
  EXPECT_FALSE(ini.ValueExists("ViewRec0", "Value"));
}

// ReadString trims blanks around key and value and splits at the first '='. It drops one pair of
// matching quotes only, so a lone or mismatched quote stays in the value.
TEST(TIniFile, ReadStringTrimsAndUnquotes) {
  struct Case {
    const char* line;
    const char* value;
  } cases[] = {
      {"K=  plain  ", "plain"},
      {"K=\"quoted\"", "quoted"},
      {"K='single'", "single"},
      {"K=\" keeps inner blanks \"", " keeps inner blanks "},
      {"K=\"mismatched'", "\"mismatched'"},
      {"K=\"", "\""},
      {"K=\"\"", ""},
      {"K=a=b", "a=b"},
      {"  K  =x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TIniFile ini = TIniFile::FromAnsi(std::string("[S]\r\n") + c.line + "\r\n");
    EXPECT_EQ(ini.ReadString("S", "K", "default"), c.value);
  }
}

// QuoteForReading wraps only values whose edge blanks or quotes ReadString would trim or strip, so
// a write, ToAnsi and a fresh read give back the value unchanged.
TEST(TIniFile, QuotedForReadingComesBackAsItWas) {
  for (const char* value : {"plain", "", " lead", "trail\t", "\"both\"", "'single'", "\"half", "in \"side\" x", "\""}) {
    SCOPED_TRACE(value);
    TIniFile ini;
    ini.WriteString("S", "K", TIniFile::QuoteForReading(value));
    EXPECT_EQ(TIniFile::FromAnsi(ini.ToAnsi()).ReadString("S", "K", "default"), value);
  }
  EXPECT_EQ(TIniFile::QuoteForReading("plain"), "plain");  // what needs nothing gets nothing
}

// An integer is read only when the whole value parses and fits, so '12a' and 99999999999 give the
// default; a sign or surrounding quotes are accepted. ReadFloat takes a comma as the decimal point
// and refuses nan and inf. ReadBool is true for a nonzero integer and gives its default for
// anything else.
TEST(TIniFile, NumbersAndTheirDefaults) {
  TIniFile ini = TIniFile::FromAnsi(
      "[S]\nint=-12\nplus=+7\nbad=12a\nhuge=99999999999\nempty=\nfloat=12.5\ncomma=0,75\nexp=1e-3\n"
      "nan=nan\ninf=inf\nquoted=\"3\"\nzero=0\n");
  EXPECT_EQ(ini.ReadInteger("S", "int", 1), -12);
  EXPECT_EQ(ini.ReadInteger("S", "plus", 1), 7);
  EXPECT_EQ(ini.ReadInteger("S", "bad", 1), 1);
  EXPECT_EQ(ini.ReadInteger("S", "huge", 1), 1);
  EXPECT_EQ(ini.ReadInteger("S", "empty", 1), 1);
  EXPECT_EQ(ini.ReadInteger("S", "missing", 5), 5);
  EXPECT_EQ(ini.ReadInteger("S", "quoted", 1), 3);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "float", 0), 12.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "comma", 0), 0.75);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "exp", 0), 0.001);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "nan", 9), 9);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("S", "inf", 9), 9);
  EXPECT_TRUE(ini.ReadBool("S", "int", false));
  EXPECT_FALSE(ini.ReadBool("S", "zero", true));
  EXPECT_TRUE(ini.ReadBool("S", "bad", true));
  EXPECT_FALSE(ini.ReadBool("S", "bad", false));
}

// 0.1+0.2 is 0.30000000000000004, which prints as 0.3 at fifteen digits, and 123456789012345678
// rounds to 123456789012346000. Negative zero loses its sign, and every text must parse back with
// TryStrToFloat.
TEST(TIniFile, FloatToStrGivesFifteenSignificantDigitsInPlainForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {12.5, "12.5"},
      {3, "3"},
      {-0.75, "-0.75"},
      {1.0 / 3, "0.333333333333333"},
      {563.0 / 20, "28.15"},
      {0, "0"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.3"},
      {1e-7, "0.0000001"},
      {123456789012345678.0, "123456789012346000"},
      {2.0 / 3 * 100, "66.6666666666667"},
      {-1e-20, "-0.00000000000000000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TIniFile::FloatToStr(c.value), c.text);
    double back = 0;
    ASSERT_TRUE(TIniFile::TryStrToFloat(c.text, back));
  }
}

// Writing 'list'/'filecount' updates FileCount in place under its first spelling, so it still
// comes before PassWord, and [1] follows [List] in first-written order.
TEST(TIniFile, WritingKeepsOrderAndWritesCp936WithCrLf) {
  TempDir dir;
  TIniFile ini;
  ini.WriteString("List", "FileCount", "1");
  ini.WriteString("1", "FileName", "图片.Bmp");
  ini.WriteString("List", "PassWord", "pw");
  ini.WriteString("list", "filecount", "2");  // an existing key keeps its place and spelling
  ini.WriteString("1", "FileSize", "10");
  ini.SaveAs(dir / "h.ini");
  EXPECT_EQ(ReadBytes(dir / "h.ini"),
            "[List]\r\nFileCount=2\r\nPassWord=pw\r\n[1]\r\nFileName=\xCD\xBC\xC6\xAC.Bmp\r\nFileSize=10\r\n");
  TIniFile back(dir / "h.ini");
  EXPECT_EQ(back.ReadString("1", "FileName", ""), "图片.Bmp");
}

// CR and LF each become a blank, so the break turns into two spaces and no PicFile key appears.
TEST(TIniFile, ValuesCannotAddLines) {
  TIniFile ini;
  ini.WriteString("S", "Value", "first\r\nPicFile=evil");
  TIniFile back = TIniFile::FromAnsi(ini.ToAnsi());
  EXPECT_EQ(back.ReadString("S", "Value", ""), "first  PicFile=evil");
  EXPECT_FALSE(back.ValueExists("S", "PicFile"));
}

// [a] repeats [A] apart from case, so it is ignored whole, j included, as is the second k.
TEST(TIniFile, FirstOfDuplicateSectionsAndKeysWins) {
  TIniFile ini = TIniFile::FromAnsi("[A]\nk=1\nk=2\n[a]\nk=3\nj=4\nno equals sign\n;k=5\n");
  EXPECT_EQ(ini.ReadInteger("A", "k", 0), 1);
  EXPECT_EQ(ini.ReadInteger("A", "j", 0), 0);
}

// A reader told its bounds keeps no more than they allow, from text or from a
// file (a file too large is refused before it is read); blank lines and comments
// keep nothing and are not counted.
TEST(TIniFile, LimitsBoundWhatIsKept) {
  // The limits are 100 bytes, 2 sections and 3 keys: the byte case is 106 bytes, and the others go
  // one past their bound.
  const TIniFile::Limits limits{100, 2, 3};
  struct Case {
    const char* name;
    std::string text;
    bool refused;
  } cases[] = {
      {"within every bound", "[A]\nk=1\nj=2\n[B]\nk=3\n", false},
      {"comments and blank lines", "[A]\n;x=1\n\n\nno equals sign\nk=1\n", false},
      {"a third section", "[A]\n[B]\n[C]\n", true},
      {"a fourth key", "[A]\nk=1\nk=2\n[B]\nk=3\nk=4\n", true},
      {"more bytes than allowed", "[A]\n;" + std::string(100, 'x') + "\n", true},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir / "f.ini", c.text);
    if (c.refused) {
      EXPECT_THROW(TIniFile::FromAnsi(c.text, limits), EIniLimit);
      EXPECT_THROW(TIniFile(dir / "f.ini", limits), EIniLimit);
    } else {
      EXPECT_EQ(TIniFile::FromAnsi(c.text, limits).ReadInteger("A", "k", 0), 1);
      EXPECT_EQ(TIniFile(dir / "f.ini", limits).ReadInteger("A", "k", 0), 1);
    }
    EXPECT_NO_THROW(TIniFile::FromAnsi(c.text)) << "no bounds unless asked for";
  }
}

// A settings file read from disk (DataSet.ini, Systemini.ini) is bounded as the
// template settings file is, without the reader asking: at each bound it is read,
// one past it refused with a message that names the file, before it takes the
// memory. Blank lines and comments pad the file to the exact size.
TEST(TIniFile, FilesAreBoundedWithoutBeingAsked) {
  const TIniFile::Limits bound = TIniFile::kFileLimits;
  EXPECT_EQ(bound.Bytes, 16u << 20);
  const auto repeat = [](const std::string& line, size_t times) {
    std::string text;
    text.reserve(line.size() * times);
    for (size_t i = 0; i < times; ++i) text += line;
    return text;
  };
  // "[A]\nk=1\n" and then a comment line up to `size` bytes.
  const auto ofSize = [](size_t size) {
    // The 9-byte head is padded with a comment to exactly size bytes, so ofSize(16) is the head, 6
    // 'x' and a newline.
    const std::string head = "[A]\nk=1\n;";
    return head + std::string(size - head.size() - 1, 'x') + "\n";
  };
  // [A] plus Sections - 1 repeats reaches the section bound exactly, and one more repeat passes
  // it; keys count the same way, starting from k=1.
  struct Case {
    const char* name;
    std::string text;
    const char* refusal;  // empty: read
  } cases[] = {
      {"the largest file", ofSize(bound.Bytes), ""},
      {"one byte more", ofSize(bound.Bytes + 1), "文件有 16777217 字节，超过上限 16777216 字节"},
      {"the most sections", "[A]\nk=1\n" + repeat("[s]\n", bound.Sections - 1), ""},
      {"one section more", "[A]\nk=1\n" + repeat("[s]\n", bound.Sections), "节数超过上限 20002"},
      {"the most keys", "[A]\nk=1\n" + repeat("j=2\n", bound.Entries - 1), ""},
      {"one key more", "[A]\nk=1\n" + repeat("j=2\n", bound.Entries), "键数超过上限 160016"},
  };
  TempDir dir;
  const std::filesystem::path file = dir / "Systemini.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(file, c.text);
    if (*c.refusal == '\0') {
      EXPECT_EQ(TIniFile(file).ReadInteger("A", "k", 0), 1);
      continue;
    }
    try {
      TIniFile ini(file);
      ADD_FAILURE() << "read";
    } catch (const EIniLimit& e) {
      // For bytes, the message gives the file's size against the bound, 16777217 against 16 << 20
      // = 16777216.
      EXPECT_EQ(std::string(e.what()), "设置文件 " + file.string() + " 太大，没有读取：" + c.refusal);
    }
  }
}

TEST(TIniFile, MissingFileReadsEmptyAndSaveReplacesWhole) {
  TempDir dir;
  // A missing file reads as empty rather than failing, and UpdateFile then creates it with the
  // mode given.
  TIniFile ini(dir / "none.ini");
  EXPECT_TRUE(ini.Sections().empty());
  ini.WriteInteger("S", "k", 1);
  ini.UpdateFile(0600);
  struct stat st {};
  ASSERT_EQ(stat((dir / "none.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(TIniFile, SaveIntoMissingFolderRaises) {
  TempDir dir;
  TIniFile ini;
  ini.WriteInteger("S", "k", 1);
  EXPECT_THROW(ini.SaveAs(dir / "no" / "such.ini"), std::system_error);
}
