// The headless switches of shelfsync, run as a program against a SQLite library
// and the local cluster center.
#include "Process.h"
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "SqliteFile.h"
#include "TClusterCenter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <csignal>
#include <thread>

namespace {

class ShelfsyncCli : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSampleLibrary(home_ / "library.db", {12, 3, 0, 0, 0, 0});
    WriteSqliteDataSetIni(home_.path(), "library.db");
    SqliteFile db(home_ / "library.db");
    for (auto [code, content] : {std::pair<long long, std::string>{14, center_.Url()},
                                 {15, "G1"},
                                 {16, "s3cr3t-code"},
                                 {19, "1"}})
      db.Exec("insert into SystemRul (SystemCode,SystemName,Content) values(?,'x',?)", {code, content});
  }
  ProcessResult Shelfsync(const std::vector<std::string>& args) {
    return RunProcess(TEST_BIN_DIR "/shelfsync", args, {{"SHELFSYNC_HOME", home_.path().string()}});
  }

  ShelfsyncHome home_;
  TClusterCenter center_;
};

}  // namespace

TEST_F(ShelfsyncCli, SyncNowUploadsEverythingAndSaysSo) {
  ProcessResult r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "batches sent: 3, rows uploaded: 15, rows pending: 0\n");
  r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "batches sent: 0, rows uploaded: 0, rows pending: 0\n");
}

TEST_F(ShelfsyncCli, SyncNowThatLeavesRowsExitsWithOne) {
  center_.SetUploadAnswers({TCenterAnswer::Token(""), TCenterAnswer::Refusal()});
  ProcessResult r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "batches sent: 1, rows uploaded: 10, rows pending: 5\n");
}

TEST_F(ShelfsyncCli, StatusShowsSettingsButNeverTheCheckCode) {
  ProcessResult r = Shelfsync({"--status"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "database: connected\nDataChange table: yes\ncenter: " + center_.Url() +
                       "\ngroup: G1\nautomatic upload: on\nrows pending: 15\n");
  EXPECT_EQ((r.out + r.err).find("s3cr3t"), std::string::npos);
  EXPECT_TRUE(center_.Requests().empty());
}

TEST_F(ShelfsyncCli, WithoutADatabase) {
  std::filesystem::remove(home_ / "DataSet.ini");
  ProcessResult r = Shelfsync({"--status"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "database: not connected\n");
  r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("连接数据库失败，请检查数据库配置！"), std::string::npos) << r.err;
}

TEST_F(ShelfsyncCli, OneCopyAtATime) {
  const int fd = open((home_ / "SCKTSRVR.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  ProcessResult r = Shelfsync({"--sync-now"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("数据服务程序不可重复开启"), std::string::npos);
  EXPECT_TRUE(center_.Requests().empty());
  EXPECT_EQ(Shelfsync({"--status"}).exitCode, 0);  // looking is allowed
  close(fd);
}

TEST_F(ShelfsyncCli, Usage) {
  EXPECT_EQ(Shelfsync({"--help"}).exitCode, 0);
  EXPECT_EQ(Shelfsync({"--frobnicate"}).exitCode, 2);
  EXPECT_EQ(Shelfsync({"--status", "--sync-now"}).exitCode, 2);
}

TEST_F(ShelfsyncCli, RunsUntilTerminated) {
  setenv("SHELFSYNC_HOME", home_.path().c_str(), 1);
  const char* argv[] = {TEST_BIN_DIR "/shelfsync", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Once it holds the instance lock, a second copy is refused.
  const int fd = open((home_ / "SCKTSRVR.lock").c_str(), O_RDWR | O_CREAT, 0600);
  for (int i = 0; i < 200 && flock(fd, LOCK_EX | LOCK_NB) == 0; ++i) {
    flock(fd, LOCK_UN);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  close(fd);
  const ProcessResult second = Shelfsync({"--sync-now"});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.err.find("数据服务程序不可重复开启"), std::string::npos);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(center_.Requests().empty());  // the first tick is 120 seconds away
}
