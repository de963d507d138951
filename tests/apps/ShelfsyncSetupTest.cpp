// The setup commands of shelfsync (--set-database, --set-cluster, --auto-upload,
// --resync), run as an administrator runs them against a sample SQLite library and
// the local cluster center, beside the dialogs that do the same for the staff: a
// command stores what its dialog stores, and a command that fails stores nothing
// and says why.
#include "ModalScript.h"
#include "Process.h"
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "SqliteFile.h"
#include "TClusterCenter.h"
#include "TDs.h"
#include "TFmBookDataSet.h"
#include "TFmGroupSet.h"
#include "TGroupRec.h"
#include "TGroupThread.h"
#include "TTerminal.h"
#include "UnusedPort.h"
#include "WidgetTest.h"
#include "obscura/Obscura.h"
#include "secrets/Secrets.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>

namespace {

class ShelfsyncSetup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  // Runs before every test and resets the center's credentials, `UploadThread` and `GroupRec`, so
  // whatever one test changed in this shared state is not seen by the next. With `UploadThread`
  // null, the dialog's resync leaves the pending list as the rebuild made it.
  void SetUp() override {
    center_.SetCredentials("G1", "secret");
    UploadThread = nullptr;
    GroupRec.SetDynNum("");
  }

  // The sample library of 12 books and 3 periodicals, all pending, with its
  // DataSet.ini; `cluster`: the cluster rows name the local center, the check code
  // stored plain as rows written before its protection are.
  void MakeLibrary(const ShelfsyncHome& home, bool cluster) {
    // The counts give 12 books and 3 periodicals. That is why a full rebuild later expects 12 + 3
    // = 15 pending rows in DataChange.
    CreateSampleLibrary(home / "library.db", {12, 3, 0, 0, 0, 0});
    WriteSqliteDataSetIni(home.path(), "library.db");
    // Cluster rows are added only on request. The --set-cluster tests start without them, so any
    // row 14, 15, 16 or 19 they find was written by the command or the dialog.
    if (cluster) SqliteFile(home / "library.db").AddClusterRows(center_.Url(), "G1", "secret");
  }

  // Runs the built program with its home taken from SHELFSYNC_HOME and `input` fed to standard
  // input. It does not run on a terminal, so a command that would prompt must be given
  // --password-stdin or --yes, as the "no terminal" cases expect.
  ProcessResult Shelfsync(const ShelfsyncHome& home, const std::vector<std::string>& args, const std::string& input = "") {
    ProcessOptions options;
    options.env = {{"SHELFSYNC_HOME", home.path().string()}};
    options.input = input;
    return RunProcess(std::string(TEST_BIN_DIR) + "/shelfsync", args, options);
  }

  // Everything a setup command may store: DataSet.ini, SystemRul and DataChange.
  static std::string Stored(const ShelfsyncHome& home) {
    // DataSet.ini comes first, then a newline that separates it from the database part. If
    // library.db is gone, only the ini part is returned.
    std::string stored = ReadBytes(home / "DataSet.ini") + "\n";
    if (!std::filesystem::exists(home / "library.db")) return stored;
    SqliteFile db(home / "library.db");
    // `order by 1` sorts on the joined text, so the snapshot does not depend on row order. A null
    // Content shows as "<null>", so a null and an empty value compare unequal.
    for (const std::string& row : db.Rows("select SystemCode||'|'||coalesce(Content,'<null>') from SystemRul order by 1"))
      stored += row + "\n";
    // DataChange is read only if the table exists, because one failure case drops it before the
    // snapshot is taken.
    if (db.Value("select count(*) from sqlite_master where name='DataChange'") == "1")
      for (const std::string& row : db.Rows("select ChangeId||ContSouType||SouId||CmdType from DataChange order by ChangeId"))
        stored += row + ",";
    return stored;
  }
  // Gives one SystemRul row's Content, or "<null>" when Content is null. It opens the database
  // afresh, so it sees what another process committed.
  static std::string Row(const ShelfsyncHome& home, int code) {
    return SqliteFile(home / "library.db").Value("select coalesce(Content,'<null>') from SystemRul where SystemCode=" +
                                                 std::to_string(code));
  }
  // The check code of row 16, unprotected with the machine key of its home.
  static std::string CheckCode(const ShelfsyncHome& home) {
    // The variable points at this home only until CheckCode returns, when ScopedEnv sets it back.
    ScopedEnv use("SHELFSYNC_HOME", home.path().string());
    const std::string stored = Row(home, 16);
    // EXPECT rather than ASSERT, so the function still returns a string. If the value cannot be
    // unprotected, "<cannot be opened>" comes back; it never equals "secret", so the caller's
    // comparison fails as well.
    EXPECT_TRUE(secrets::IsProtected(stored)) << stored;
    return secrets::Unprotect(stored).value_or("<cannot be opened>");
  }

  // One center per test, reached through Url(), which ends in "/". Tests read back the requests it
  // received through Requests().
  TClusterCenter center_;
};

// Runs the program on a terminal of its own (a pseudo-terminal): waits until it
// says `prompt`, types `typed`, and collects everything the terminal showed.
struct TerminalRun {
  // Stays -1 until the child has been waited for.
  int exitCode = -1;
  std::string shown;
};
TerminalRun RunOnTerminal(const ShelfsyncHome& home, const std::vector<std::string>& args, const std::string& prompt,
                          const std::string& typed) {
  std::vector<std::string> strings;
  // Every string is pushed before any pointer is taken from it. A later push_back could reallocate
  // the vector and leave the `envp` and `argv` pointers dangling.
  for (char** e = environ; *e; ++e) strings.push_back(*e);
  // Appended after the inherited environment, so the child's home is this test's home.
  strings.push_back("SHELFSYNC_HOME=" + home.path().string());
  std::vector<char*> envp, argv;
  for (std::string& s : strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // argv[0] is the full path, because execve does not search PATH.
  std::vector<std::string> all{std::string(TEST_BIN_DIR) + "/shelfsync"};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);
  int master = -1;
  // The child's standard input, output and error become the slave side of a new pseudo-terminal,
  // so the program finds a terminal. The parent reads and writes through `master`.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // execve returns only on failure. _exit(127) then ends the child without running the forked
    // test process's exit handlers.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  TerminalRun run;
  bool typedIn = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // Thirty seconds without output, or a poll error, ends the loop. A program that hangs
    // therefore cannot block the test for ever.
    if (poll(&p, 1, 30000) <= 0) break;
    char buf[1024];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // EIO once the program has ended
    run.shown.append(buf, static_cast<size_t>(n));
    // The whole collected output is searched, not just the last read, because the prompt may
    // arrive split across two reads. The answer is typed only the first time the prompt is seen.
    if (!typedIn && run.shown.find(prompt) != std::string::npos) {
      typedIn = true;
      EXPECT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  // Mirrors shell exit codes: a normal exit gives its status, and a signal gives 128 plus its
  // number, e.g. SIGKILL (9) gives 137.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Fails with everything shown when the prompt never appeared and nothing was typed.
  EXPECT_TRUE(typedIn) << run.shown;
  return run;
}

// A SQL Server configuration with CRLF line endings and a second section. "%PW%" is a placeholder
// filled with an obscured password before use.
const std::string kSqlServerIni =
    "[Connection]\r\nServer Name=DBHOST\r\nDataBase Name=Library\r\nUser Name=sa\r\nPassword=%PW%\r\n[Other]\r\nA=1\r\n";

}  // namespace

// For each earlier DataSet.ini, the dialog runs in one home and the command in another, both
// choosing library.db. The two files must then be byte for byte equal, and the command's file must
// be readable only by its owner.
TEST_F(ShelfsyncSetup, SetDatabaseStoresWhatTheDialogStores) {
  // What DataSet.ini held before: none, SQL Server settings beside another section,
  // another SQLite file named with blanks that reading takes off.
  const std::string sqlServer = [] {
    ShelfsyncHome home;  // where libobscura.so is
    std::string text = kSqlServerIni;
    // Replaces the four characters of "%PW%" with the obscured form of the password.
    return text.replace(text.find("%PW%"), 4, obscura::GetPassword("p@ss;word"));
  }();
  for (const std::string& before :
       {std::string(), sqlServer, std::string("[Connection]\r\nProvider=SQLite\r\nDataBase Name=\" old.db \"\r\n")}) {
    SCOPED_TRACE(before);
    ShelfsyncHome dialogHome, commandHome;
    for (const ShelfsyncHome* home : {&dialogHome, &commandHome}) {
      // Both homes get the same empty library and the same earlier ini, so the only difference
      // between them is dialog versus command.
      CreateSampleLibrary(*home / "library.db", {});
      if (!before.empty()) WriteBytes(*home / "DataSet.ini", before);
    }
    {
      ScopedEnv use("SHELFSYNC_HOME", dialogHome.path().string());
      TFmBookDataSet d;
      d.show();
      // When the combo box does not already show the SQLite entry, one Down key moves it there.
      if (d.CbProvider->currentText() != "SQLite 文件") QTest::keyClick(d.CbProvider, Qt::Key_Down);
      Type(d.EDataBaseName, "library.db");
      QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
      // FConfirmed is checked so the comparison below has a dialog-written file to compare
      // against. Being an ASSERT, a failure ends the whole test, not just this iteration.
      ASSERT_TRUE(d.FConfirmed);
    }
    const ProcessResult r = Shelfsync(commandHome, {"--set-database", "--provider", "sqlite", "--database=library.db"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole of standard output is compared, including the absolute path of the saved file.
    EXPECT_EQ(r.out, "成功链接到目标数据库！\n已保存数据库配置 " + (commandHome / "DataSet.ini").string() + "\n");
    EXPECT_EQ(ReadBytes(commandHome / "DataSet.ini"), ReadBytes(dialogHome / "DataSet.ini"));
    struct stat st {};
    stat((commandHome / "DataSet.ini").c_str(), &st);
    // `& 07777` keeps the permission bits together with setuid, setgid and sticky. The file must
    // be exactly 0600: read and write for its owner only.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

TEST_F(ShelfsyncSetup, SetDatabaseThatFailsStoresNothing) {
  // A "host,port" server on a port with no listener, so any case that gets as far as connecting is
  // refused.
  const std::string refused = "127.0.0.1," + std::to_string(UnusedPort());
  // Exactly kMaxSecretBytes of 'x'. Followed by CRLF it must still be read and reach the
  // connection attempt; with two more bytes it must be refused unread.
  const std::string atTheBound(TTerminal::kMaxSecretBytes, 'x');
  // A second library under the name DataSet.ini's code page turns a name it cannot
  // hold into: the file tested and the file stored were two libraries.
  const auto twoLibraries = [](const ShelfsyncHome& home) {
    // Libraries also exist under the other names the emoji name could be turned into, so a command
    // that tested or wrote a changed name would still find a file. Only the unchanged snapshot
    // shows that nothing was stored.
    CreateSampleLibrary(home / "lib📚.db", {12, 3, 0, 0, 0, 0});
    CreateSampleLibrary(home / "lib?.db", {1, 0, 0, 0, 0, 0});
    CreateSampleLibrary(home / "lib\nrary.db", {1, 0, 0, 0, 0, 0});
  };
  // Moves the real file into etc and leaves a relative symbolic link in its place. The loop then
  // checks that the link itself survives the refused save.
  const auto linkedIni = [](const ShelfsyncHome& home) {
    std::filesystem::create_directory(home / "etc");
    std::filesystem::rename(home / "DataSet.ini", home / "etc" / "DataSet.ini");
    std::filesystem::create_symlink("etc/DataSet.ini", home / "DataSet.ini");
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::string err;  // the start of standard error; %HOME% is the program folder
    // Left null for cases that need nothing more than the plain library.
    std::function<void(const ShelfsyncHome&)> arrange = nullptr;
  } cases[] = {
      {"a name the file's code page cannot hold", {"--set-database", "--provider", "sqlite", "--database", "lib📚.db"}, "",
       1, "shelfsync: 数据库名“lib📚.db”中的字符“📚”无法保存：DataSet.ini 以 GBK 编码保存，没有这个字符", twoLibraries},
      {"a line break in a name", {"--set-database", "--provider", "sqlite", "--database", "lib\nrary.db"}, "", 1,
       "shelfsync: 数据库名含有控制字符 U+000A（换行），DataSet.ini 无法原样保存，请删去它\n", twoLibraries},
      {"an escape sequence in a server name", {"--set-database", "--provider", "sqlserver", "--server", "DB\x1b[2J",
                                              "--database", "L", "--user", "sa", "--password-stdin"},
       "Geheim-42\n", 1, "shelfsync: 服务器名含有控制字符 U+001B（ESC）"},
      // Named as what it is, not as a "}".
      {"a NUL in the password", {"--set-database", "--provider", "sqlserver", "--server", refused, "--database", "L",
                                 "--user", "sa", "--password-stdin"},
       std::string("Geheim\0-42\n", 11), 1, "shelfsync: 密码含有控制字符 U+0000（空字符）"},
      {"a password the code page cannot hold, where it is", {"--set-database", "--provider", "sqlserver", "--server",
                                                             refused, "--database", "L", "--user", "sa",
                                                             "--password-stdin"},
       "Geheim😀\n", 1, "shelfsync: 密码的第 7 个字符无法保存"},
      {"a password at the bound is read", {"--set-database", "--provider", "sqlserver", "--server", refused, "--database",
                                           "L", "--user", "sa", "--password-stdin"},
       atTheBound + "\r\n", 1, "无法链接到目标数据库！\n无法连接数据库："},
      {"a password past the bound is not", {"--set-database", "--provider", "sqlserver", "--server", refused, "--database",
                                            "L", "--user", "sa", "--password-stdin"},
       atTheBound + "xx\n", 1, "shelfsync: 标准输入给出的数据库密码超过 4096 字节，没有使用\n"},
      {"an empty file name", {"--set-database", "--provider", "sqlite", "--database", ""}, "", 2,
       "shelfsync: --database 的值是空的\nTry 'shelfsync --help' for more information.\n"},
      {"DataSet.ini a symbolic link", {"--set-database", "--provider", "sqlite", "--database", "library.db"}, "", 1,
       "shelfsync: 无法保存数据库配置 %HOME%/DataSet.ini：它是指向 etc/DataSet.ini 的符号链接，没有写入", linkedIni},
      {"no such file", {"--set-database", "--provider", "sqlite", "--database", "none.db"}, "", 1,
       "无法链接到目标数据库！\n数据库文件 %HOME%/none.db 不存在\n"},
      {"a server that refuses", {"--set-database", "--provider", "SQLServer", "--server", refused, "--database", "Library",
                                 "--user", "sa", "--password-stdin"},
       "Geheim-42\n", 1, "无法链接到目标数据库！\n无法连接数据库："},
      {"no provider", {"--set-database", "--database", "library.db"}, "", 2,
       "shelfsync: --set-database 需要 --provider sqlite 或 --provider sqlserver\nTry 'shelfsync --help'"},
      {"another provider", {"--set-database", "--provider", "oracle", "--database", "x"}, "", 2,
       "shelfsync: --set-database 需要 --provider sqlite"},
      {"a server for a file", {"--set-database", "--provider", "sqlite", "--database", "library.db", "--server", "h"}, "", 2,
       "shelfsync: SQLite 数据库文件不用 --server\n"},
      {"no login", {"--set-database", "--provider", "sqlserver", "--server", "h", "--database", "L"}, "", 2,
       "shelfsync: --provider sqlserver 需要 --user\n"},
      {"no value", {"--set-database", "--provider", "sqlite", "--database"}, "", 2, "shelfsync: 选项 --database 缺少值\n"},
      {"no terminal for the password", {"--set-database", "--provider", "sqlserver", "--server", "h", "--database", "L",
                                        "--user", "sa"},
       "", 2, "shelfsync: 没有终端可以输入数据库密码：请用 --password-stdin 从标准输入给出\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShelfsyncHome home;
    // Each case gets a fresh home with the library and its DataSet.ini but no cluster rows.
    MakeLibrary(home, false);
    if (c.arrange) c.arrange(home);
    const std::string before = Stored(home);
    const ProcessResult r = Shelfsync(home, c.args, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    std::string err = c.err;
    // Only the first "%HOME%" is replaced; no expected message holds more than one.
    if (const size_t at = err.find("%HOME%"); at != std::string::npos) err.replace(at, 6, home.path().string());
    // A prefix comparison: messages may go on with details, such as the driver's connection error.
    // A shorter stderr yields a shorter substring and fails.
    EXPECT_EQ(r.err.substr(0, err.size()), err);
    EXPECT_EQ(r.out, "");
    // The passwords used all contain "Geheim", so no error message may echo a password, even in
    // part.
    EXPECT_EQ(r.err.find("Geheim"), std::string::npos);
    EXPECT_EQ(r.err.find(atTheBound), std::string::npos);
    EXPECT_EQ(Stored(home), before);
    // DataSet.ini must be a symbolic link after the run only in the case that made it one; in
    // every other case it stays a regular file.
    EXPECT_EQ(std::filesystem::is_symlink(home / "DataSet.ini"), std::string(c.name) == "DataSet.ini a symbolic link");
  }
}

// Sets the cluster from the dialog in one home and from the command in another, with the same
// untrimmed input. It then compares the stored rows and checks that the dialog accepts identifiers
// the command stored.
TEST_F(ShelfsyncSetup, SetClusterStoresWhatTheDialogStores) {
  ShelfsyncHome dialogHome, commandHome;
  MakeLibrary(dialogHome, false);
  MakeLibrary(commandHome, false);
  // As typed: blanks around, the address without its final "/".
  const std::string typed = "  " + center_.Url().substr(0, center_.Url().size() - 1);
  {
    ScopedEnv use("SHELFSYNC_HOME", dialogHome.path().string());
    TDs ds;
    TFmGroupSet d;
    d.show();
    Type(d.EGroupUrl, QString::fromStdString(typed));
    Type(d.EGroupId, "G1 ");
    Type(d.ECheckNum, "secret");
    ModalScript script;
    // The script answers the single information box the dialog shows when its cluster test passes.
    script.Box("系统提示|集群测试已通过，现在可开始数据同步！|information");
    QTest::mouseClick(d.BLogion, Qt::LeftButton);
  }
  const ProcessResult r = Shelfsync(commandHome, {"--set-cluster", typed, "G1 ", "--password-stdin"}, "secret\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "集群测试已通过，现在可开始数据同步！\n");
  EXPECT_EQ(r.err, "");
  // Rows 14, 15 and 19 must match between the two homes. Row 16 is compared unprotected below,
  // since each home protects it with its own key.
  for (int code : {14, 15, 19}) EXPECT_EQ(Row(commandHome, code), Row(dialogHome, code)) << code;
  // The stored address is the typed text without its two leading blanks, still without the final
  // "/".
  EXPECT_EQ(Row(commandHome, 14), typed.substr(2));
  EXPECT_EQ(CheckCode(commandHome), "secret");
  EXPECT_EQ(CheckCode(dialogHome), "secret");
  // The center received the identifier with its trailing blank taken off.
  EXPECT_EQ(center_.Requests().back().Target, "/Api/GroupLogin?GroupId=G1&Pw=secret");

  // The center takes identifiers longer than the dialog's box: stored whole, and
  // the dialog shows and tests them whole.
  center_.SetCredentials("G12345678901", "secret");
  // Standard input without a final newline is still read as the check code.
  ASSERT_EQ(Shelfsync(commandHome, {"--set-cluster", center_.Url(), "G12345678901", "--password-stdin"}, "secret").exitCode,
            0);
  ScopedEnv use("SHELFSYNC_HOME", commandHome.path().string());
  TDs ds;
  TFmGroupSet d;
  d.show();
  EXPECT_EQ(d.EGroupId->text(), "G12345678901");
  // A read-only identifier box and an enabled sync button show that the dialog treats the stored
  // settings as tested.
  EXPECT_TRUE(d.EGroupId->isReadOnly());  // tested
  EXPECT_TRUE(d.BSynchro->isEnabled());
}

TEST_F(ShelfsyncSetup, SetClusterThatFailsStoresNothing) {
  // An address on a port with no listener, so the login fails with a refused connection.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(UnusedPort());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::function<void(SqliteFile&)> arrange;
    int exitCode;
    std::string err;  // %URL% is the center's address
  } cases[] = {
      {"no address", {"--set-cluster", " ", "G1", "--password-stdin"}, "secret", nullptr, 1, "没有输入中心地址！\n"},
      {"the empty address", {"--set-cluster", " Http:// ", "G1", "--password-stdin"}, "secret", nullptr, 1,
       "没有输入中心地址！\n"},
      {"no identifier", {"--set-cluster", "%URL%", "  ", "--password-stdin"}, "", nullptr, 1, "没有输入本馆ID!\n"},
      {"no check code", {"--set-cluster", "%URL%", "G1", "--password-stdin"}, " \n", nullptr, 1, "没有输入校验码！\n"},
      {"a wrong check code", {"--set-cluster", "%URL%", "G1", "--password-stdin"}, "Wr0ngCode\n", nullptr, 1,
       "集群测试未通过,请确认输入的机群效验信息和网络连接！\n集群中心 %URL% 拒绝登录：校验失败\n"},
      {"no center there", {"--set-cluster", nowhere, "G1", "--password-stdin"}, "secret", nullptr, 1,
       "集群测试未通过,请确认输入的机群效验信息和网络连接！\n无法连接集群中心 " + nowhere + "/：连接被拒绝\n"},
      {"no DataChange table", {"--set-cluster", "%URL%", "G1", "--password-stdin"}, "secret",
       [](SqliteFile& db) { db.Exec("drop table DataChange"); }, 1, "shelfsync: 数据库中没有 DataChange 表，无法同步\n"},
      // The check code cannot be stored: the address and identifier before it are
      // taken back with it.
      {"a row that cannot be stored", {"--set-cluster", "%URL%", "G1", "--password-stdin"}, "secret",
       [](SqliteFile& db) {
         db.Exec("insert into SystemRul (SystemCode,SystemName,Content) values(16,'GroupPw','old')");
         db.Exec("create trigger keep before update on SystemRul when new.SystemCode=16 begin select raise(abort,'只读'); end");
       },
       1, "shelfsync: 无法保存集群设置："},
      {"an escape sequence in the identifier", {"--set-cluster", "%URL%", "G1\x1b[2J", "--password-stdin"}, "secret",
       nullptr, 1, "shelfsync: 本馆ID含有控制字符 U+001B（ESC），不能保存，请删去它\n"},
      {"a line break in the address", {"--set-cluster", "%URL%\nX", "G1", "--password-stdin"}, "secret", nullptr, 1,
       "shelfsync: 中心地址含有控制字符 U+000A（换行）"},
      {"a check code at the bound is read", {"--set-cluster", "%URL%", "G1", "--password-stdin"},
       std::string(TTerminal::kMaxSecretBytes, 'x') + "\n", nullptr, 1,
       "集群测试未通过,请确认输入的机群效验信息和网络连接！\n集群中心 %URL% 拒绝登录：校验失败\n"},
      {"a check code past the bound is not", {"--set-cluster", "%URL%", "G1", "--password-stdin"},
       std::string(TTerminal::kMaxSecretBytes + 1, 'x') + "\n", nullptr, 1,
       "shelfsync: 标准输入给出的校验码超过 4096 字节，没有使用\n"},
      {"one argument", {"--set-cluster", "%URL%"}, "", nullptr, 2, "shelfsync: --set-cluster 需要中心地址和本馆ID\n"},
      {"no terminal for the check code", {"--set-cluster", "%URL%", "G1"}, "", nullptr, 2,
       "shelfsync: 没有终端可以输入校验码：请用 --password-stdin 从标准输入给出\n"},
  };
  // Each case gets a fresh home without cluster rows; `arrange` then changes its database before
  // the snapshot.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShelfsyncHome home;
    MakeLibrary(home, false);
    if (c.arrange) {
      SqliteFile db(home / "library.db");
      c.arrange(db);
    }
    const std::string before = Stored(home);
    // Replaces every "%URL%", because an expected message can name the address more than once.
    const auto expand = [&](std::string text) {
      for (size_t at; (at = text.find("%URL%")) != std::string::npos;) text.replace(at, 5, center_.Url());
      return text;
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    const ProcessResult r = Shelfsync(home, args, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // Compares only the expanded prefix, as the set-database cases do.
    EXPECT_EQ(r.err.substr(0, expand(c.err).size()), expand(c.err));
    EXPECT_EQ(r.out, "");
    // Neither the right nor the wrong check code may appear in an error message.
    for (const char* secret : {"secret", "Wr0ngCode"}) EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
    EXPECT_EQ(Stored(home), before);
  }
}

// For each stored value, the dialog's button in one home and the command in the other must leave
// row 19 the same. A bad value or a missing database configuration must change nothing.
TEST_F(ShelfsyncSetup, AutoUploadSwitchesAsTheDialogDoes) {
  for (const std::string stored : {"1", "0", "yes"}) {
    SCOPED_TRACE(stored);
    ShelfsyncHome dialogHome, commandHome;
    for (const ShelfsyncHome* home : {&dialogHome, &commandHome}) {
      MakeLibrary(*home, true);
      // The value is bound as a parameter, so "yes" is stored as that text.
      SqliteFile(*home / "library.db").Exec("update SystemRul set Content=? where SystemCode=19", {stored});
    }
    {
      ScopedEnv use("SHELFSYNC_HOME", dialogHome.path().string());
      TDs ds;
      TFmGroupSet d;
      d.show();
      QTest::mouseClick(d.bAutoUp, Qt::LeftButton);
    }
    // The command is told the opposite of "1". For "0" and "yes" it is told "on", and row 19 must
    // then read "1" in both homes, matching the dialog's toggle.
    const std::string value = stored == "1" ? "off" : "on";
    const ProcessResult r = Shelfsync(commandHome, {"--auto-upload", value});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, value == "on" ? "自动上传：开\n" : "自动上传：关\n");
    EXPECT_EQ(Row(commandHome, 19), Row(dialogHome, 19));
    EXPECT_EQ(Row(commandHome, 19), value == "on" ? "1" : "0");
  }
  ShelfsyncHome home;
  MakeLibrary(home, true);
  const std::string before = Stored(home);
  const ProcessResult wrong = Shelfsync(home, {"--auto-upload", "maybe"});
  EXPECT_EQ(wrong.exitCode, 2);
  // `rfind(s, 0) == 0` is a starts-with test on the usage message.
  EXPECT_EQ(wrong.err.rfind("shelfsync: --auto-upload 只能是 on 或 off，不是 maybe\nTry 'shelfsync --help'", 0), 0u) << wrong.err;
  std::filesystem::remove(home / "DataSet.ini");
  const ProcessResult noDatabase = Shelfsync(home, {"--auto-upload", "off"});
  EXPECT_EQ(noDatabase.exitCode, 1);
  EXPECT_EQ(noDatabase.err, "shelfsync: 数据库没有连接：没有数据库配置文件 " + (home / "DataSet.ini").string() + "\n");
  // Rewrites DataSet.ini with the call MakeLibrary used, so the snapshot is comparable. Any
  // difference then comes from the two failed runs.
  WriteSqliteDataSetIni(home.path(), "library.db");
  EXPECT_EQ(Stored(home), before);
}

TEST_F(ShelfsyncSetup, ResyncRebuildsAsTheDialogDoes) {
  ShelfsyncHome dialogHome, commandHome;
  for (const ShelfsyncHome* home : {&dialogHome, &commandHome}) {
    MakeLibrary(*home, true);
    SqliteFile db(*home / "library.db");
    // The pending list is emptied and auto-upload switched off, so a rebuild must add back all 15
    // rows and turn row 19 on.
    db.Exec("delete from DataChange");
    db.Exec("update SystemRul set Content='0' where SystemCode=19");
  }
  {
    // No upload thread: the list stays as the rebuild made it, to be compared.
    ScopedEnv use("SHELFSYNC_HOME", dialogHome.path().string());
    TDs ds;
    TFmGroupSet d;
    d.show();
    ModalScript script;
    // The boxes are answered in order: Yes to the question, then the information box that follows
    // it.
    script.Box("询问|是否与集群中心同步所有数据|question", QMessageBox::Yes)
        .Box("系统提示|数据同步将在后台运行，你可以继续其它操作|information");
    QTest::mouseClick(d.BSynchro, Qt::LeftButton);
  }
  const ProcessResult r = Shelfsync(commandHome, {"--resync", "--yes"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "待上传列表已重建：待上传 15 行，在 shelfsync 的下一轮同步时上传（shelfsync --sync-now 立即上传）\n");
  // The DataSet.ini bytes are cut from both snapshots, so only the SystemRul rows and the rebuilt
  // DataChange rows are compared.
  EXPECT_EQ(Stored(commandHome).substr(ReadBytes(commandHome / "DataSet.ini").size()),
            Stored(dialogHome).substr(ReadBytes(dialogHome / "DataSet.ini").size()));
  EXPECT_EQ(Row(commandHome, 19), "1");
  EXPECT_EQ(SqliteFile(commandHome / "library.db").Value("select count(*) from DataChange"), "15");
}

TEST_F(ShelfsyncSetup, ResyncThatFailsChangesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(ShelfsyncHome&, TClusterCenter&)> arrange;
    int exitCode;
    std::string err;
  } cases[] = {
      {"no terminal for the question", {"--resync"}, nullptr, 2,
       "shelfsync: 没有终端可以回答“是否与集群中心同步所有数据”：请加 --yes\n"},
      // Its button is offered only after a test of the stored settings that passed.
      {"the center refuses the stored check code", {"--resync", "--yes"},
       [](ShelfsyncHome&, TClusterCenter& center) { center.SetCredentials("G1", "other"); }, 1,
       "集群测试未通过,请确认输入的机群效验信息和网络连接！\n集群中心 "},
      {"no center configured", {"--resync", "--yes"},
       [](ShelfsyncHome& home, TClusterCenter&) {
         SqliteFile(home / "library.db").Exec("update SystemRul set Content='Http://' where SystemCode=14");
       },
       1, "集群测试未通过,请确认输入的机群效验信息和网络连接！\n没有设置中心地址（SystemRul 第 14 行）\n"},
      // A rebuild that fails half-way leaves the pending rows as they were.
      {"a rebuild that fails", {"--resync", "--yes"},
       [](ShelfsyncHome& home, TClusterCenter&) {
         SqliteFile(home / "library.db")
             .Exec("create trigger full before insert on DataChange when new.ContSouType='P' begin select raise(abort,'磁盘已满'); end");
       },
       1, "无法重建待上传列表："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShelfsyncHome home;
    // A center per case, so an `arrange` can change its credentials without touching the fixture's
    // center.
    TClusterCenter center;
    center.SetCredentials("G1", "secret");
    CreateSampleLibrary(home / "library.db", {12, 3, 0, 0, 0, 0});
    WriteSqliteDataSetIni(home.path(), "library.db");
    {
      SqliteFile db(home / "library.db");
      db.AddClusterRows(center.Url(), "G1", "secret", "0");
      // Keeps the pending rows up to ChangeId 4. A failed rebuild must leave exactly these rows,
      // and the snapshot would show it if it did not.
      db.Exec("delete from DataChange where ChangeId>4");
    }
    if (c.arrange) c.arrange(home, center);
    const std::string before = Stored(home);
    const ProcessResult r = Shelfsync(home, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // A prefix comparison, since details such as the center's address or the database's own error
    // follow.
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Stored(home), before);
  }
}

// On a terminal the check code is typed without echo, and 数据同步 asks first.
TEST_F(ShelfsyncSetup, TerminalKeepsTheCheckCodeUnseenAndAsksBeforeAResync) {
  ShelfsyncHome home;
  MakeLibrary(home, false);
  // Without --password-stdin the program must ask on the terminal; "secret" is typed once the
  // prompt appears.
  const TerminalRun set = RunOnTerminal(home, {"--set-cluster", center_.Url(), "G1"}, "校验码：", "secret\n");
  EXPECT_EQ(set.exitCode, 0) << set.shown;
  EXPECT_NE(set.shown.find("集群测试已通过，现在可开始数据同步！"), std::string::npos) << set.shown;
  // The check code must not appear in anything the terminal showed, so typing it was not echoed.
  EXPECT_EQ(set.shown.find("secret"), std::string::npos) << set.shown;
  EXPECT_EQ(CheckCode(home), "secret");

  // DataChange is emptied, so after the "y" run a count of 15 can only come from the rebuild.
  SqliteFile(home / "library.db").Exec("delete from DataChange");
  const std::string before = Stored(home);
  // Answering "n" must exit with 1, report that no sync was made, and leave the snapshot
  // unchanged.
  const TerminalRun no = RunOnTerminal(home, {"--resync"}, "是否与集群中心同步所有数据（y/N）", "n\n");
  EXPECT_EQ(no.exitCode, 1) << no.shown;
  EXPECT_NE(no.shown.find("没有同步"), std::string::npos) << no.shown;
  EXPECT_EQ(Stored(home), before);
  const TerminalRun yes = RunOnTerminal(home, {"--resync"}, "是否与集群中心同步所有数据（y/N）", "y\n");
  EXPECT_EQ(yes.exitCode, 0) << yes.shown;
  EXPECT_EQ(SqliteFile(home / "library.db").Value("select count(*) from DataChange"), "15");
}
