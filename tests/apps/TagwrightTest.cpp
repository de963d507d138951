// tagwright as a program: its command line, and a run under Xvfb driven from
// outside with the keyboard, as a person at the machine would drive it.
#include "DesignerUtils.h"
#include "Process.h"
#include "TMyZip.h"
#include "TempDir.h"
#include "XvfbTray.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kTagwright = std::string(TEST_BIN_DIR) + "/tagwright";

// Waits up to 60 seconds for `done`.
template <typename F>
bool WaitFor(F done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// Runs xdotool on the test's X server, at most 60 seconds.
bool Xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), {"60", "/usr/bin/xdotool"});
  return RunProcess("/usr/bin/timeout", args).exitCode == 0;
}

// Focuses the window whose caption is `caption`, once it is there. On a busy
// machine the search can find the window before it is mapped, and focusing it then
// fails: it is tried again, for about a minute.
bool Focus(const std::string& caption) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    if (Xdotool({"search", "--sync", "--name", caption, "windowfocus", "--sync"})) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// A menu command of the main window by the keyboard: Alt takes the menu bar, Right
// moves along it, Enter triggers.
bool MenuCommand(int rightPresses) {
  if (!Focus("标签模板编制工具") || !Xdotool({"key", "alt"})) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<std::string> keys = {"key"};
  keys.insert(keys.end(), static_cast<size_t>(rightPresses), "Right");
  keys.push_back("Return");
  return Xdotool(keys);
}

}  // namespace

TEST(Tagwright, CommandLine) {
  struct Case {
    std::vector<std::string> Args;
    int ExitCode;
    const char* Out;
    const char* Err;
  } cases[] = {
      {{"--help"}, 0, "Usage: tagwright [--printer DEST] [FILE.Lab]\n", ""},
      {{"--bogus"}, 2, "", "Usage: tagwright [--printer DEST] [FILE.Lab]\n"},
      {{"--printer"}, 2, "", "Usage: tagwright [--printer DEST] [FILE.Lab]\n"},
      {{"a.Lab", "b.Lab"}, 2, "", "Usage: tagwright [--printer DEST] [FILE.Lab]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    const ProcessResult r = RunProcess(kTagwright, c.Args);
    EXPECT_EQ(r.exitCode, c.ExitCode);
    EXPECT_EQ(r.out.substr(0, std::string(c.Out).size()), c.Out);
    EXPECT_EQ(r.err, c.Err);
  }
  // No display at all: said in words, not with a core dump.
  const ProcessResult r =
      RunProcess(kTagwright, {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("没有图形界面"), std::string::npos) << r.err;
}

// Started without XDG_RUNTIME_DIR (su, sudo), the designer says nothing of it and
// leaves nothing in the temporary folder when it ends, by a signal too: Qt made
// runtime-USER there, which outlived the program and, on a purge, its user.
TEST(Tagwright, ARunWithoutARuntimeFolderLeavesNone) {
  TempDir tmp, home;
  const ProcessResult r = RunProcess(
      "/bin/bash",
      {"-c",
       "\"$0\" & pid=$!\n"
       "for i in $(seq 600); do ls \"$TMPDIR\" | grep -q . && break; sleep 0.1; done\n"
       "echo \"while running: $(ls \"$TMPDIR\")\"\n"
       "kill -TERM $pid; wait $pid\n"
       "echo \"after: $(ls \"$TMPDIR\")\"",
       kTagwright},
      {{"TMPDIR", tmp.path().string()}, {"XDG_RUNTIME_DIR", ""}, {"QT_QPA_PLATFORM", "offscreen"},
       {"TAGWRIGHT_HOME", home.path().string()}});
  EXPECT_NE(r.out.find("while running: runtime-"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("after: \n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("XDG_RUNTIME_DIR"), std::string::npos) << r.err;
}

// The program folder given relative to the folder tagwright starts in, and a
// printer that is a relative file: the template opens at start, and two test
// prints each land in the file beside the user, never in the program folder,
// whose own files stay as they were.
TEST(Tagwright, RelativeProgramFolderAndPrintFileUnderXvfb) {
  TempDir work;
  const fs::path home = work / "relhome";
  fs::create_directory(home);
  fs::copy_file(std::string(TEST_BIN_DIR) + "/code.jpg", home / "code.jpg");
  const std::string settings = "[Temple]\r\nViewMode=All\r\n";
  WriteBytes(home / "Systemini.ini", settings);
  {
    ScopedEnv env("TAGWRIGHT_HOME", home.string());
    ASSERT_TRUE(TMyZip().PackFolder(std::string(TEST_FIXTURES_DIR) + "/sample-template", work / "sample.Lab", ReadPackagePassword()));
  }

  XvfbTray display;
  ProcessResult result;
  std::thread program([&] {
    ProcessOptions options;
    options.env = {{"TAGWRIGHT_HOME", "relhome"}};
    options.cwd = work.path();
    result = RunProcess(kTagwright, {"--printer", "file:rel.prn", "sample.Lab"}, options);
  });
  // A test that fails half-way still ends the program: its window's X client is killed.
  struct Ending {
    std::thread& Program;
    ~Ending() {
      if (!Program.joinable()) return;
      Xdotool({"search", "--name", "标签模板编制工具", "windowkill"});
      Program.join();
    }
  } ending{program};
  const fs::path printed = work / "rel.prn";
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(testing::Message() << "test print " << round);
    ASSERT_TRUE(MenuCommand(6));  // 测试打印, after 创建 打开 保存 另存为 编辑 视图
    ASSERT_TRUE(Focus("标签数量"));
    ASSERT_TRUE(Xdotool({"key", "Return"}));  // one label
    ASSERT_TRUE(WaitFor([&] { return fs::exists(printed); }));
    const std::string job = ReadBytes(printed);
    // The sample template's barcode, text (a bitmap), picture and line, one label.
    EXPECT_NE(job.find("BARCODE "), std::string::npos);
    EXPECT_NE(job.find("BITMAP "), std::string::npos);
    EXPECT_NE(job.find("PUTBMP "), std::string::npos);
    EXPECT_NE(job.find("BAR "), std::string::npos);
    EXPECT_NE(job.find("PRINT 1,1\r\n"), std::string::npos);
    fs::remove(printed);
  }
  ASSERT_TRUE(MenuCommand(9));  // 退出
  program.join();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(home / "printLabel" / "Label"));
  EXPECT_TRUE(fs::exists(home / "TestPrnTable.Dat"));
  EXPECT_FALSE(fs::exists(home / "rel.prn"));
  EXPECT_FALSE(fs::exists(home / "relhome"));
  EXPECT_EQ(ReadBytes(home / "Systemini.ini"), settings);
}
