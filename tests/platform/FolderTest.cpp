// Where the programs' files are (the program folder, installed or not), which
// libraries may be loaded, and the folder a group shares.
#include "TempDir.h"
#include "folder/ProgramFolder.h"
#include "folder/AtomicFile.h"
#include "folder/SharedFolder.h"
#include "folder/TrustedLibrary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace fs = std::filesystem;

TEST(ProgramFolder, VariableWinsElseTheExecutablesFolderFromABuild) {
  // This test program runs from the build: it is not installed.
  EXPECT_FALSE(RunsInstalled());
  EXPECT_FALSE(IsInstalledExecutable("/proc/self/exe"));
  TempDir dir;
  for (const TProgramFolderRule& rule : {TagwrightFolders, ShelfsyncFolders}) {
    SCOPED_TRACE(rule.EnvVar);
    {
      ScopedEnv home(rule.EnvVar, dir.path().string());
      EXPECT_EQ(ProgramFolder(rule), dir.path());
    }
    {
      ScopedEnv home(rule.EnvVar, "relative/home");
      EXPECT_EQ(ProgramFolder(rule), StartFolder() / "relative/home");
    }
    ScopedEnv home(rule.EnvVar, "");
    EXPECT_EQ(ProgramFolder(rule), ExecutableFolder());
    // From a build, libraries come from the program folder, then beside the executable.
    EXPECT_EQ(LibraryFolders(rule), (std::vector<fs::path>{ExecutableFolder(), ExecutableFolder()}));
  }
}

TEST(ProgramFolder, InstalledFoldersFollowTheXdgRules) {
  struct Case {
    const char* xdgDataHome;  // nullptr: unset
    const char* expected;     // under HOME=/home/ann
  } cases[] = {
      {nullptr, "/home/ann/.local/share/tagwright"},
      {"", "/home/ann/.local/share/tagwright"},
      {"/srv/data", "/srv/data/tagwright"},
      {"relative/data", "/home/ann/.local/share/tagwright"},  // not absolute: ignored
  };
  ScopedEnv home("HOME", "/home/ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdgDataHome ? c.xdgDataHome : "(unset)");
    ScopedEnv xdg("XDG_DATA_HOME", c.xdgDataHome ? c.xdgDataHome : "");
    if (!c.xdgDataHome) unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserDataFolder(TagwrightFolders), fs::path(c.expected));
  }
  EXPECT_EQ(StateFolder(ShelfsyncFolders).filename(), "shelfsync");
  EXPECT_EQ(StateFolder(ShelfsyncFolders).parent_path().filename(), "lib");
  EXPECT_EQ(InstalledLibraryFolder(TagwrightFolders).filename(), "tagwright");
}

// A library is loaded only from where nobody but root or this user could have put
// it: the file and every folder above it.
TEST(TrustedLibrary, OthersMayNotHaveWrittenTheFileOrItsFolders) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& dir)> arrange;  // gives the library's path
    std::string why;                                       // empty: may be loaded
  } cases[] = {
      {"private folder", [](const fs::path& d) { return d / "lib.so"; }, ""},
      {"file others may write",
       [](const fs::path& d) {
         chmod((d / "lib.so").c_str(), 0666);
         return d / "lib.so";
       },
       "可被其他用户写入"},
      {"folder its group may write",
       [](const fs::path& d) {
         chmod(d.c_str(), 0775);
         return d / "lib.so";
       },
       "可被其他用户写入"},
      {"private folder inside one with the sticky bit, as /tmp",
       [](const fs::path& d) {
         fs::create_directory(d / "sticky");
         chmod((d / "sticky").c_str(), 01777);
         fs::create_directory(d / "sticky/mine");
         fs::copy_file(d / "lib.so", d / "sticky/mine/lib.so");
         return d / "sticky/mine/lib.so";
       },
       ""},
      {"link from a private folder into one others may write",
       [](const fs::path& d) {
         fs::create_directory(d / "open");
         chmod((d / "open").c_str(), 0777);
         fs::copy_file(d / "lib.so", d / "open/lib.so");
         fs::create_directory(d / "private");
         fs::create_symlink(d / "open/lib.so", d / "private/lib.so");
         return d / "private/lib.so";
       },
       "可被其他用户写入"},
      {"not a regular file",
       [](const fs::path& d) {
         fs::create_directory(d / "dir.so");
         return d / "dir.so";
       },
       "不是普通文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir / "lib.so", "ELF");
    chmod((dir / "lib.so").c_str(), 0644);
    const std::string why = UntrustedReason(c.arrange(dir.path()));
    if (c.why.empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
  if (geteuid() == 0) {
    // Another user's file, even in a folder of ours.
    TempDir dir;
    WriteBytes(dir / "lib.so", "ELF");
    ASSERT_EQ(chown((dir / "lib.so").c_str(), 65534, 65534), 0);
    EXPECT_NE(UntrustedReason(dir / "lib.so").find("属于其他用户"), std::string::npos);
  }
}

TEST(TrustedLibrary, AnUntrustedCopyIsNotLoadedAndTheReasonIsGiven) {
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  fs::copy_file(fs::path(TEST_BIN_DIR) / "libobscura.so", dir / "libobscura.so");
  ScopedEnv home("SHELFSYNC_HOME", dir.path().string());
  std::string why;
  // The test program's own folder holds no copy either.
  EXPECT_EQ(OpenTrustedLibrary(ShelfsyncFolders, "libobscura.so", why), nullptr);
  EXPECT_NE(why.find("不加载 " + (dir / "libobscura.so").string() + "：目录 "), std::string::npos) << why;
  EXPECT_EQ(why.find('\n'), std::string::npos) << why;
  chmod(dir.path().c_str(), 0700);
  void* lib = OpenTrustedLibrary(ShelfsyncFolders, "libobscura.so", why);
  EXPECT_NE(lib, nullptr) << why;
}

TEST(SharedFolder, OnlyAGroupWritableFolderWithTheSetGroupIdBitIsShared) {
  struct Case {
    mode_t mode;
    bool shared;
  } cases[] = {{02770, true}, {02775, true}, {0770, false}, {02750, false}, {02777, false}, {0700, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), c.mode), 0);
    EXPECT_EQ(SharedFolderGroup(dir.path()).has_value(), c.shared);
    EXPECT_EQ(PrivateFileMode(dir.path()), c.shared ? 0660u : 0600u);
    // What the group may read there, it may write: the next member replaces it.
    for (const auto& [asked, shared] : {std::pair<mode_t, mode_t>{0644, 0664}, {0600, 0600}, {0660, 0660}}) {
      WriteFileAtomically(dir / "file", "x", asked);
      struct stat st {};
      stat((dir / "file").c_str(), &st);
      EXPECT_EQ(st.st_mode & 07777, c.shared ? shared : asked) << std::oct << asked;
    }
  }
  EXPECT_FALSE(SharedFolderGroup("/nonexistent/folder").has_value());
}
