// GetPassword of libobscura.so, loaded by name from the program folder.
#include "ShelfsyncHome.h"
#include "TempDir.h"
#include "ini/TIniFile.h"
#include "obscura/Obscura.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

const char* const Passwords[] = {"", "sa", "P@ssw0rd!", "密码123", "a;b=c", "\"quoted\"", "it's", "with blank",
                                 "~!#$%^&*()_+{}|:<>?`-=[]\\;,./", "Z"};

}  // namespace

TEST(Obscura, IsItsOwnInverseAndKeepsAnIniFileHappy) {
  ShelfsyncHome home;
  for (const char* p : Passwords) {
    std::string stored = obscura::GetPassword(p);
    EXPECT_EQ(obscura::GetPassword(stored), p);
    EXPECT_EQ(stored.size(), std::string(p).size());
    // The stored form survives DataSet.ini. Blanks and quotes pass unmasked, so a
    // password that starts or ends with one is written inside a pair of quotes, which
    // the reader takes off again.
    bool edge = !stored.empty() && std::string(" \"'").find_first_of(std::string{stored.front(), stored.back()}) != std::string::npos;
    TIniFile ini;
    ini.WriteString("Connection", "Password", edge ? "\"" + stored + "\"" : stored);
    ini.SaveAs(home / "DataSet.ini");
    EXPECT_EQ(obscura::GetPassword(TIniFile(home / "DataSet.ini").ReadString("Connection", "Password", "")), p);
  }
}

TEST(Obscura, MasksPrintableAsciiAndKeepsItPrintable) {
  ShelfsyncHome home;
  std::string stored = obscura::GetPassword("P@ssw0rd!");
  EXPECT_NE(stored, "P@ssw0rd!");
  for (char c : stored) EXPECT_TRUE(c > ' ' && c < 0x7F) << stored;
}

TEST(Obscura, TheLibraryAnswersByItsCAbi) {
  // What another program that loads the library by name sees.
  void* lib = dlopen((std::filesystem::path(TEST_BIN_DIR) / "libobscura.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr);
  auto fn = reinterpret_cast<const char* (*)(const char*)>(dlsym(lib, "GetPassword"));
  ASSERT_NE(fn, nullptr);
  std::string once = fn("secret");
  EXPECT_STREQ(fn(once.c_str()), "secret");
  EXPECT_STREQ(fn(nullptr), "");
}

TEST(Obscura, MissingLibraryIsAnError) {
  TempDir empty;
  ScopedEnv home("SHELFSYNC_HOME", empty.path().string());
  // Neither the program folder nor the test program's folder holds it.
  EXPECT_THROW(obscura::GetPassword("x"), std::runtime_error);
}
