/*
 * These tests cover the TMyZip package format. PackFolder takes the top-level files of a folder
 * and joins their bytes. It then appends a scrambled INI header, listing FileCount, PassWord and
 * each member's FileName and FileSize in CP936, followed by the header's 4-byte length. This
 * payload is compressed with zlib, and its own 4-byte size is appended. UnpackPackage inflates the
 * package, unscrambles the header, compares the password exactly and writes the members;
 * InflatePackage and ReadMembers are its steps done in memory. A failure either returns false with
 * a line in TranErrLog.Log under the home folder, or throws EZipError.
 */
#include "TMyZip.h"

#include "HandMadePackage.h"
#include "TempDir.h"
#include "codepage/Codepage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// This reads four bytes as a little-endian signed integer. The loop starts from the highest byte,
// so bytes 01 00 00 00 give 1, and FF FF FF FF gives -1.
int32_t Int32At(const std::string& s, size_t pos) {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(s[pos + i]);
  return static_cast<int32_t>(u);
}

// The trailing size sets the output buffer, and uncompress is given everything before those four
// bytes.
std::string Inflate(const std::string& package) {
  std::string out(static_cast<size_t>(Int32At(package, package.size() - 4)), '\0');
  uLongf len = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                       reinterpret_cast<const Bytef*>(package.data()), package.size() - 4),
            Z_OK);
  out.resize(len);
  return out;
}

class TMyZipTest : public ::testing::Test {
 protected:
  // The home environment variable is pointed at home_, so the log, ls.dat and the working files
  // land there.
  TMyZipTest() : env_("TAGWRIGHT_HOME", home_.path().string()) {}

  std::string Log() { return codepage::FromAnsi(ReadBytes(home_ / "TranErrLog.Log")); }

  // home_ must be declared before env_, because env_'s initializer reads home_.path(), and members
  // are built in declaration order.
  TempDir home_, work_;
  ScopedEnv env_;
};

}  // namespace

TEST_F(TMyZipTest, PackThenUnpackGivesIdenticalFiles) {
  const fs::path src = work_ / "src";
  fs::create_directories(src / "sub");
  std::string binary;
  // The value i * 7, cut to a char, cycles through every byte value, zero included.
  for (int i = 0; i < 3000; ++i) binary.push_back(static_cast<char>(i * 7));
  WriteBytes(src / "Label", "[LabelRec]\r\n");
  WriteBytes(src / "校徽.Bmp", binary);
  WriteBytes(src / "empty", "");
  WriteBytes(src / ".Bmp", "hidden");
  WriteBytes(src / "readonly.Bmp", "ro");
  // A read-only source is still packed, and it unpacks to the same bytes.
  chmod((src / "readonly.Bmp").c_str(), 0444);
  // Files in subfolders are not packed, only the folder's own files.
  WriteBytes(src / "sub" / "not-packed", "x");

  ASSERT_TRUE(TMyZip().PackFolder(src, work_ / "t.Lab", "abc"));
  ASSERT_TRUE(TMyZip().UnpackPackage(work_ / "t.Lab", work_ / "out", "abc"));

  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(work_ / "out")) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"Label", "校徽.Bmp", "empty", ".Bmp", "readonly.Bmp"}));
  for (const std::string& n : names) EXPECT_EQ(ReadBytes(work_ / "out" / n), ReadBytes(src / n)) << n;
  // The working files hold no unscrambled header; ls.dat is the payload.
  EXPECT_FALSE(fs::exists(home_ / "tmpIn.in_"));
  EXPECT_FALSE(fs::exists(home_ / "tmpOut.in_"));
  // ls.dat in the home folder must equal the inflated payload.
  const std::string payload = Inflate(ReadBytes(work_ / "t.Lab"));
  EXPECT_EQ(ReadBytes(home_ / "ls.dat"), payload);
  // The header names the Chinese file in CP936.
  const std::string header = TMyZip().ScrambleCopy(
      payload.substr(payload.size() - 4 - Int32At(payload, payload.size() - 4), Int32At(payload, payload.size() - 4)));
  EXPECT_NE(header.find("FileName=\xD0\xA3\xBB\xD5.Bmp\r\n"), std::string::npos) << header;
}

TEST_F(TMyZipTest, PackageLayout) {
  const fs::path src = work_ / "src";
  fs::create_directories(src);
  WriteBytes(src / "Label", "abc");
  ASSERT_TRUE(TMyZip().PackFolder(src, work_ / "t.Lab", "pw"));
  const std::string package = ReadBytes(work_ / "t.Lab");
  const std::string payload = Inflate(package);

  // The stream is zlib's at the default level, followed by the payload size.
  EXPECT_EQ(package, TMyZip::DeflateToFile(payload, 3));
  EXPECT_EQ(static_cast<size_t>(Int32At(package, package.size() - 4)), payload.size());

  const int32_t headerLength = Int32At(payload, payload.size() - 4);
  // The payload is the 3 member bytes, then the header, then its 4-byte length, with no padding
  // between them.
  EXPECT_EQ(payload.size(), 3 + static_cast<size_t>(headerLength) + 4);
  EXPECT_EQ(payload.substr(0, 3), "abc");
  EXPECT_EQ(TMyZip().ScrambleCopy(payload.substr(3, headerLength)),
            "[List]\r\nFileCount=1\r\nPassWord=pw\r\n[1]\r\nFileName=Label\r\nFileSize=3\r\n");
}

TEST_F(TMyZipTest, LevelSelector) {
  std::string data(5000, 'a');
  auto levelOf = [&](int level) {
    uLongf len = compressBound(data.size());
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()), data.size(),
              level);
    out.resize(len);
    // The trailing size is appended as in a real package, so whole outputs can be compared.
    return out + Int32Bytes(5000);
  };
  struct Case {
    int selector, zlibLevel;
  } cases[] = {{1, 0}, {2, 1}, {3, Z_DEFAULT_COMPRESSION}, {4, 9}, {0, 1}, {7, 1}};
  for (const Case& c : cases) EXPECT_EQ(TMyZip::DeflateToFile(data, c.selector), levelOf(c.zlibLevel)) << c.selector;
}

TEST_F(TMyZipTest, ScrambleRepeatsEvery10001Bytes) {
  const std::string zeros(30003, '\0');
  // Scrambling zeros shows the key itself, which repeats every 10001 bytes.
  const std::string s = TMyZip().ScrambleCopy(zeros);
  for (size_t k = 0; k < s.size(); ++k) {
    const size_t c = k % 10001;
    // Within each period, the key is zero at offsets that are multiples of 12, so those bytes pass
    // through unchanged.
    if (c % 12 == 0) {
      ASSERT_EQ(s[k], '\0') << k;  // bytes 0, 12, ..., 9996, 10001, ...
    } else {
      ASSERT_NE(s[k], '\0') << k;
    }
    if (k >= 10001) {
      ASSERT_EQ(s[k], s[k - 10001]) << k;
    }
  }
  // Applying the scramble twice gives back the input.
  EXPECT_EQ(TMyZip().ScrambleCopy(s), zeros);
}

TEST_F(TMyZipTest, HeaderLongerThanOnePeriodRoundTrips) {
  const fs::path src = work_ / "src";
  fs::create_directories(src);
  WriteBytes(src / "Label", "x");
  // A password of 12000 characters makes the header longer than one key period, so the key wraps
  // inside the header.
  const std::string password(12000, 'p');  // pushes the header past 10001 bytes
  ASSERT_TRUE(TMyZip().PackFolder(src, work_ / "t.Lab", password));
  const std::string payload = Inflate(ReadBytes(work_ / "t.Lab"));
  EXPECT_GT(Int32At(payload, payload.size() - 4), 10001);
  EXPECT_TRUE(TMyZip().UnpackPackage(work_ / "t.Lab", work_ / "out", password));
  // A password one character shorter must not match.
  EXPECT_FALSE(TMyZip().UnpackPackage(work_ / "t.Lab", work_ / "out2", password.substr(1)));
}

TEST_F(TMyZipTest, PasswordIsComparedExactly) {
  const fs::path src = work_ / "src";
  fs::create_directories(src);
  WriteBytes(src / "Label", "x");
  ASSERT_TRUE(TMyZip().PackFolder(src, work_ / "lower.Lab", "abc"));
  ASSERT_TRUE(TMyZip().PackFolder(src, work_ / "empty.Lab", ""));

  EXPECT_FALSE(TMyZip().UnpackPackage(work_ / "lower.Lab", work_ / "out", "ABC"));
  // The destination folder is created before the password check, but no member is written into it.
  EXPECT_TRUE(fs::is_empty(work_ / "out"));  // created, but nothing written
  // The log line gives the reason and the package path and ends with CRLF.
  EXPECT_NE(Log().find("文件密码错误 " + (work_ / "lower.Lab").string() + "\r\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(home_ / "tmpOut.in_"));

  EXPECT_FALSE(TMyZip().UnpackPackage(work_ / "empty.Lab", work_ / "out", "abc"));
  // An empty password matches only an empty password.
  EXPECT_TRUE(TMyZip().UnpackPackage(work_ / "empty.Lab", work_ / "out", ""));
}

TEST_F(TMyZipTest, FolderWithoutFilesPacksToNothing) {
  fs::create_directories(work_ / "src" / "sub");
  WriteBytes(work_ / "old.Lab", "old");
  // A folder that holds only a subfolder has nothing to pack. The call returns false and leaves
  // the existing package untouched.
  EXPECT_FALSE(TMyZip().PackFolder(work_ / "src", work_ / "old.Lab", "pw"));
  EXPECT_EQ(ReadBytes(work_ / "old.Lab"), "old");
  // No new package file is created either.
  EXPECT_FALSE(TMyZip().PackFolder(work_ / "src", work_ / "new.Lab", "pw"));
  EXPECT_FALSE(fs::exists(work_ / "new.Lab"));
}

TEST_F(TMyZipTest, FailedPackLeavesTheOldPackage) {
  fs::create_directories(work_ / "src");
  WriteBytes(work_ / "old.Lab", "old");
  WriteBytes(work_ / "src" / "Label", "x");
  // A name the CP936 header cannot hold would come back as another name.
  WriteBytes(work_ / "src" / "\xF0\x9F\x98\x80.Bmp", "x");
  // The pack throws before replacing the target, so the old package survives.
  EXPECT_THROW(TMyZip().PackFolder(work_ / "src", work_ / "old.Lab", "pw"), EZipError);
  EXPECT_EQ(ReadBytes(work_ / "old.Lab"), "old");
}

// Three bytes cannot hold the trailing 4-byte size. The unpack returns false, logs the reason and
// keeps it for LastFailure.
TEST_F(TMyZipTest, ThreeBytePackageIsLoggedAndRefused) {
  WriteBytes(work_ / "short.Lab", "abc");
  TMyZip zip;
  EXPECT_FALSE(zip.UnpackPackage(work_ / "short.Lab", work_ / "out", "pw"));
  EXPECT_NE(Log().find("文件不完整或错误的数据包 " + (work_ / "short.Lab").string() + "\r\n"), std::string::npos);
  // LastFailure holds the same message as the log without its trailing CRLF.
  EXPECT_EQ(zip.LastFailure(), "文件不完整或错误的数据包 " + (work_ / "short.Lab").string()) << "the caller can say why";
}

// The in-memory steps are the unpack: the members they list are the files it
// writes, a wrong password lists none, and a member past the data is found before
// any file is written.
TEST_F(TMyZipTest, InMemoryStepsAreWhatTheUnpackWrites) {
  // Members take their bytes from the front in header order, so sizes 3 and 4 split "abcdefg" into
  // "abc" and "defg".
  const std::string good = HandMadePackage(
      "abcdefg", "[List]\r\nFileCount=2\r\nPassWord=pw\r\n[1]\r\nFileName=a\r\nFileSize=3\r\n"
                 "[2]\r\nFileName=b\r\nFileSize=4\r\n");
  TMyZip zip;
  std::string payload;
  std::vector<TMyZip::TMember> members;
  ASSERT_TRUE(zip.InflatePackage(good, "good.Lab", payload));
  ASSERT_TRUE(zip.ReadMembers(payload, "good.Lab", "pw", members));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].FileName, "a");
  EXPECT_EQ(members[0].Bytes, "abc");
  EXPECT_EQ(members[1].Bytes, "defg");
  WriteBytes(work_ / "good.Lab", good);
  ASSERT_TRUE(zip.UnpackPackage(work_ / "good.Lab", work_ / "out", "pw"));
  EXPECT_EQ(ReadBytes(work_ / "out" / "a"), "abc");
  EXPECT_EQ(ReadBytes(work_ / "out" / "b"), "defg");
  // An unpack through the file leaves ls.dat equal to the payload found in memory.
  EXPECT_EQ(ReadBytes(home_ / "ls.dat"), payload);

  // A wrong password returns false and leaves the member list empty.
  EXPECT_FALSE(zip.ReadMembers(payload, "good.Lab", "PW", members));
  EXPECT_TRUE(members.empty());
  EXPECT_FALSE(zip.InflatePackage("abc", "short.Lab", payload));

  // Sizes of 3 and 5 need 8 bytes, but only 7 are present. This is found before any member is
  // written, so c is absent too.
  WriteBytes(work_ / "bad.Lab",
             HandMadePackage("abcdefg", "[List]\r\nFileCount=2\r\nPassWord=pw\r\n[1]\r\nFileName=c\r\nFileSize=3\r\n"
                                        "[2]\r\nFileName=d\r\nFileSize=5\r\n"));
  EXPECT_THROW(zip.UnpackPackage(work_ / "bad.Lab", work_ / "out", "pw"), EZipError);
  EXPECT_FALSE(fs::exists(work_ / "out" / "c")) << "nothing of a damaged package is written";
}

TEST_F(TMyZipTest, DestinationFolder) {
  fs::create_directories(work_ / "src");
  WriteBytes(work_ / "src" / "Label", "x");
  ASSERT_TRUE(TMyZip().PackFolder(work_ / "src", work_ / "t.Lab", "pw"));
  EXPECT_TRUE(TMyZip().UnpackPackage(work_ / "t.Lab", work_ / "new", "pw"));
  EXPECT_EQ(ReadBytes(work_ / "new" / "Label"), "x");
  try {
    // Only the last folder is created, so a missing parent makes the unpack throw with the
    // system's reason.
    TMyZip().UnpackPackage(work_ / "t.Lab", work_ / "no" / "such", "pw");
    FAIL() << "no error raised";
  } catch (const EZipError& e) {
    // The message of the unpack, and the system's reason after it.
    EXPECT_EQ(std::string(e.what()), "创建目录 " + (work_ / "no" / "such").string() + " 失败：No such file or directory");
  }
  // A package file that does not exist throws rather than returning false.
  EXPECT_THROW(TMyZip().UnpackPackage(work_ / "missing.Lab", work_ / "new", "pw"), EZipError);
}

TEST_F(TMyZipTest, DamagedPackagesEndWithAnErrorNeverACrash) {
  const std::string good = HandMadePackage(
      "abc", "[List]\r\nFileCount=1\r\nPassWord=pw\r\n[1]\r\nFileName=a\r\nFileSize=3\r\n");
  // This is the compressed stream without its trailing payload size, so each case can append its
  // own size.
  const std::string stream = good.substr(0, good.size() - 4);
  struct Case {
    const char* name;
    std::string package;
  } cases[] = {
      {"payload size larger than the data", stream + Int32Bytes(Int32At(good, good.size() - 4) + 1)},
      {"payload size near 2^31", stream + Int32Bytes(0x7FFFFFF0)},
      {"negative payload size", stream + Int32Bytes(-5)},
      {"compressed data cut short", good.substr(0, good.size() / 2) + good.substr(good.size() - 4)},
      {"not zlib at all", std::string(100, 'z') + Int32Bytes(50)},
      {"payload shorter than a header length", TMyZip::DeflateToFile("ab", 3)},
      {"header length past the payload", TMyZip::DeflateToFile("abcd" + Int32Bytes(1000), 3)},
      {"negative header length", TMyZip::DeflateToFile("abcd" + Int32Bytes(-1), 3)},
      {"member size past the member data",
       HandMadePackage("abc", "[List]\r\nFileCount=1\r\nPassWord=pw\r\n[1]\r\nFileName=a\r\nFileSize=4\r\n")},
      {"negative member size",
       HandMadePackage("abc", "[List]\r\nFileCount=1\r\nPassWord=pw\r\n[1]\r\nFileName=a\r\nFileSize=-1\r\n")},
  };
  // Every case must end in an EZipError.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(work_ / "bad.Lab", c.package);
    EXPECT_THROW(TMyZip().UnpackPackage(work_ / "bad.Lab", work_ / "out", "pw"), EZipError);
  }
}

TEST_F(TMyZipTest, MemberNamesAreBareFileNames) {
  // There are 21 bytes, and members 1 to 6 each use 3. Their names hold separators, dots or a
  // colon, so they are skipped but their bytes are still taken. Member 7 has no name and takes no
  // bytes, so member 8 gets "777".
  const std::string package = HandMadePackage(
      "111222333444555666777",
      "[List]\r\nFileCount=8\r\nPassWord=pw\r\n"
      "[1]\r\nFileName=../escape\r\nFileSize=3\r\n[2]\r\nFileName=a/b\r\nFileSize=3\r\n"
      "[3]\r\nFileName=c:d\r\nFileSize=3\r\n[4]\r\nFileName=..\r\nFileSize=3\r\n"
      "[5]\r\nFileName=back\\slash\r\nFileSize=3\r\n[6]\r\nFileName=.\r\nFileSize=3\r\n"
      "[7]\r\nFileSize=3\r\n"  // no name: passed over without using its bytes
      "[8]\r\nFileName=ok\r\nFileSize=3\r\n");
  WriteBytes(work_ / "p.Lab", package);
  fs::create_directories(work_ / "out");
  ASSERT_TRUE(TMyZip().UnpackPackage(work_ / "p.Lab", work_ / "out", "pw"));
  EXPECT_EQ(ReadBytes(work_ / "out" / "ok"), "777");
  // Only one file, ok, is written to the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(work_ / "out"), {}), 1);
  EXPECT_FALSE(fs::exists(work_ / "escape"));
}

TEST_F(TMyZipTest, MembersFollowTheHeaderNumbers) {
  // Sections in another order than their numbers, a section 0, and a FileCount
  // far beyond the sections: members are taken from 0 to FileCount ascending.
  const std::string package = HandMadePackage(
      "zeroonetwo",
      "[List]\r\nFileCount=2147483647\r\nPassWord=pw\r\n[2]\r\nFileName=two\r\nFileSize=3\r\n"
      "[0]\r\nFileName=zero\r\nFileSize=4\r\n[1]\r\nFileName=one\r\nFileSize=3\r\n[02]\r\nFileName=x\r\n");
  WriteBytes(work_ / "p.Lab", package);
  // Sections are taken by number from 0 upward. So "zero" uses 4 bytes and "one" and "two" use 3
  // each, whatever order the sections appear in. [02] is not taken as section 2, so x is never
  // written.
  ASSERT_TRUE(TMyZip().UnpackPackage(work_ / "p.Lab", work_ / "out", "pw"));
  EXPECT_EQ(ReadBytes(work_ / "out" / "zero"), "zero");
  EXPECT_EQ(ReadBytes(work_ / "out" / "one"), "one");
  EXPECT_EQ(ReadBytes(work_ / "out" / "two"), "two");
  EXPECT_FALSE(fs::exists(work_ / "out" / "x"));
}

TEST_F(TMyZipTest, HeaderThatIsNotTextIsAWrongPassword) {
  std::string noise;
  for (int i = 0; i < 500; ++i) noise.push_back(static_cast<char>((i * 131) ^ 0x5A));
  WriteBytes(work_ / "p.Lab", TMyZip::DeflateToFile(noise + Int32Bytes(500), 3));
  // A header that does not unscramble into text is refused in the same way as a wrong password.
  EXPECT_FALSE(TMyZip().UnpackPackage(work_ / "p.Lab", work_ / "out", "pw"));
}

TEST_F(TMyZipTest, SymbolicLinkInTheFolderIsNotFollowed) {
  fs::create_directories(work_ / "src");
  WriteBytes(work_ / "src" / "Label", "new");
  ASSERT_TRUE(TMyZip().PackFolder(work_ / "src", work_ / "t.Lab", "pw"));
  fs::create_directories(work_ / "out");
  WriteBytes(work_ / "outside", "keep");
  // The destination already has a symbolic link named Label that points outside the folder.
  fs::create_symlink(work_ / "outside", work_ / "out" / "Label");
  // The unpack throws instead of writing through the link, so the file it points to keeps its
  // bytes.
  EXPECT_THROW(TMyZip().UnpackPackage(work_ / "t.Lab", work_ / "out", "pw"), EZipError);
  EXPECT_EQ(ReadBytes(work_ / "outside"), "keep");
}
