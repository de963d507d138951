/*
 * Runs the built tagwright-cli binary as a child process and checks what an operator sees: exit
 * status, standard error, standard output and the files it writes. gtest builds a new TagwrightCli
 * fixture for each test, so every test gets its own program folder (home_, passed as
 * TAGWRIGHT_HOME) and its own scratch folder (work_), and Cli runs one command against them. Most
 * tests first pack a template folder into a .Lab package with the CLI itself, then pass that
 * package to show, unpack, print or render. Some tests also start a listener that plays a network
 * printer, start a private CUPS scheduler when run as root, or set the working directory and
 * environment for each run.
 */
#include "CupsServer.h"
#include "LabelFile.h"
#include "Process.h"
#include "TMyZip.h"
#include "TempDir.h"
#include "UnusedPort.h"
#include "codepage/Codepage.h"

#include <QImage>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

class TagwrightCli : public ::testing::Test {
 protected:
  // Every call passes the same TAGWRIGHT_HOME, so settings written to home_ (such as
  // Systemini.ini) apply to all later commands in the test, and show unpacks into
  // home_/printLabel.
  ProcessResult Cli(std::vector<std::string> args) {
    return RunProcess(std::string(TEST_BIN_DIR) + "/tagwright-cli", args, {{"TAGWRIGHT_HOME", home_.path().string()}});
  }
  // The fixture template folder; tests read its Label and picture directly to compare them with
  // what the CLI writes.
  std::string Sample() const { return std::string(TEST_FIXTURES_DIR) + "/sample-template"; }

  TempDir home_, work_;
};

}  // namespace

TEST_F(TagwrightCli, PackShowUnpackRoundTrip) {
  const std::string package = (work_ / "sample.Lab").string();
  // The package is made by the CLI itself, so the round trip checks that pack, show and unpack
  // agree on the format and the password.
  ProcessResult r = Cli({"pack", Sample(), package});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  r = Cli({"show", package});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // show prints the template as JSON and the test looks for fixed substrings, so key order and
  // number formatting (110, not 110.0) are part of what is checked.
  EXPECT_NE(r.out.find(R"("PageWidth":110,"PageGap":3,"LRSpace":1,"LWidthmm":32,"LHeightmm":25,"LCount":3,)"
                       R"("LShape":1,"Direction":"F","PDotMM":12,"Dpi1":0,"Dpi2":0,"ControlCount":4,"Views":[)"),
            std::string::npos)
      << r.out;
  // The barcode item has no CodeType key, which is the Code 128 item's shape.
  EXPECT_NE(r.out.find(R"({"Topmm":2.5,"Leftmm":4,"Rightmm":28.15,"Bottommm":12.5,"ViewType":"TCodeView",)"
                       R"("Name":"Cod1-","PicFile":"","FontSize":4,"BarWidth":2,"Rotation":0,"HaveCode":true,)"
                       R"("Value":"1234567890","ValueCopy":"1234567890"})"),
            std::string::npos);
  EXPECT_EQ(r.out.find("DotPositions"), std::string::npos) << "said only by a template that asks for it";
  // Chinese names come out as UTF-8 in the JSON, while the Label file stores them in the ANSI
  // codepage (see the ToAnsi search below).
  EXPECT_NE(r.out.find(R"("Name":"书名")"), std::string::npos);
  EXPECT_NE(r.out.find(R"("Value":"图书馆藏书","ValueCopy":"图书馆藏书")"), std::string::npos);
  // Lines is the single printed line of this text item's value.
  EXPECT_NE(r.out.find(R"("CallNumber":"","Lines":["图书馆藏书"]})"), std::string::npos);
  // The template was unpacked into printLabel/, Chinese names and text as they were.
  EXPECT_EQ(ReadBytes(home_ / "printLabel" / "校徽.Bmp"), ReadBytes(fs::path(Sample()) / "校徽.Bmp"));
  // show leaves the unpacked template in home_/printLabel, so its Label can be compared byte for
  // byte with the fixture.
  const std::string label = ReadBytes(home_ / "printLabel" / "Label");
  EXPECT_EQ(label, ReadBytes(fs::path(Sample()) / "Label"));
  // The Label file keeps ANSI codepage bytes and CRLF line ends, so the search text is converted
  // with ToAnsi before the search.
  EXPECT_NE(label.find(codepage::ToAnsi("Value=图书馆藏书\r\n")), std::string::npos);

  // unpack into an explicit folder must give the same Label bytes as the copy that show unpacked.
  r = Cli({"unpack", package, (work_ / "out").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadBytes(work_ / "out" / "Label"), label);
}

TEST_F(TagwrightCli, ShowSaysATemplatePlacesAcrossToTheDot) {
  const fs::path folder = work_ / "dots";
  fs::create_directory(folder);
  std::string label = ReadBytes(fs::path(Sample()) / "Label");
  // Inserts the key just before the first [ViewRec0] header, so it ends up last in the section
  // before it, the label-wide settings.
  label.insert(label.find("[ViewRec0]"), "DotPositions=1\r\n");
  WriteBytes(folder / "Label", label);
  const std::string package = (work_ / "dots.Lab").string();
  ASSERT_EQ(Cli({"pack", folder.string(), package}).exitCode, 0);
  const ProcessResult r = Cli({"show", package});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The flag appears between PDotMM and Dpi1, and only when the template sets it, as the
  // round-trip test checks.
  EXPECT_NE(r.out.find(R"("PDotMM":12,"DotPositions":true,"Dpi1":0)"), std::string::npos) << r.out;
}

TEST_F(TagwrightCli, ThePackagePasswordComesFromSystemini) {
  // Systemini.ini in the program folder gives the package password, in CRLF lines like the other
  // settings files.
  WriteBytes(home_ / "Systemini.ini", "[Zip]\r\nPw=branch\r\n");
  const fs::path package = work_ / "t.Lab";
  ASSERT_EQ(Cli({"pack", Sample(), package.string()}).exitCode, 0);
  // Opening the CLI-made package directly with "branch" shows that the password came from the
  // settings file.
  EXPECT_TRUE(TMyZip().UnpackPackage(package, work_ / "direct", "branch"));

  // Only the case of one letter changes, so the password comparison is case-sensitive, and both
  // commands below must fail.
  WriteBytes(home_ / "Systemini.ini", "[Zip]\r\nPw=Branch\r\n");
  ProcessResult r = Cli({"unpack", package.string(), (work_ / "out").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(r.err.empty());
  r = Cli({"show", package.string()});
  EXPECT_EQ(r.exitCode, 1);
  // show puts its own template-error prefix before the unpack error, names the package, and ends
  // with a single newline.
  EXPECT_EQ(r.err, "tagwright-cli show: 标签模版错误：文件密码错误 " + package.string() + "\n");
  // The same failure is appended to TranErrLog.Log in the program folder in the ANSI codepage, so
  // it is read back through FromAnsi.
  EXPECT_NE(codepage::FromAnsi(ReadBytes(home_ / "TranErrLog.Log")).find("文件密码错误 " + package.string()),
            std::string::npos);
}

// The one rule of every command, as an operator meets it: 0 done, 1 failed with a
// line on standard error that says why, 2 wrong usage (what is wrong, then the
// usage). No CUPS scheduler answers here unless a case asks for the private one.
TEST_F(TagwrightCli, ExitStatuses) {
  // A good package for the print, show and unpack rows, and the source of job300.
  const std::string package = (work_ / "sample.Lab").string();
  ASSERT_EQ(Cli({"pack", Sample(), package}).exitCode, 0);
  // "empty" holds only a subfolder, so pack finds the folder but no file in it.
  fs::create_directories(work_ / "empty" / "sub");
  fs::create_directories(work_ / "folder");
  // An existing file at the target of the failing pack; the check after the loop expects that pack
  // to remove it.
  WriteBytes(work_ / "old.Lab", "old");
  // Damaged packages of 0, 3, 10 and 64 bytes, each of which must be reported as incomplete or
  // wrong rather than crash the reader.
  WriteBytes(work_ / "zero.Lab", "");
  WriteBytes(work_ / "short.Lab", "abc");
  WriteBytes(work_ / "ten.Lab", "0123456789");
  WriteBytes(work_ / "garbage.Lab", std::string(64, 'g'));
  // A package holding one picture and no Label file: pack succeeds, but show and print must reject
  // it as not a template.
  fs::create_directories(work_ / "nolabel");
  WriteBytes(work_ / "nolabel" / "Logo.Bmp", "BM");
  ASSERT_EQ(Cli({"pack", (work_ / "nolabel").string(), (work_ / "nolabel.Lab").string()}).exitCode, 0);
  // Packed straight through TMyZip with the password "other", while home_ has no Systemini.ini, so
  // the CLI's unpack must report a password error.
  ASSERT_TRUE(TMyZip().PackFolder(Sample(), work_ / "other.Lab", "other"));
  // The sample with a barcode value of Chinese characters, which Code 128 cannot carry.
  fs::copy(Sample(), work_ / "chinese");
  std::string label = ReadBytes(work_ / "chinese" / "Label");
  // "Value=1234567890" is 6 + 10 = 16 characters, so exactly that key and value are replaced, and
  // the new bytes stay in the Label file's codepage, not UTF-8.
  label.replace(label.find("Value=1234567890"), 16, "Value=\xca\xe9" "07");  // 书07 in CP936
  WriteBytes(work_ / "chinese" / "Label", label);
  ASSERT_EQ(Cli({"pack", (work_ / "chinese").string(), (work_ / "chinese.Lab").string()}).exitCode, 0);
  std::string noise;
  // Bytes from 1 to 251, never zero: for i = 1, 7919 % 251 = 138, plus 1 gives 139. This file must
  // be rejected as not TSPL.
  for (int i = 0; i < 5000; ++i) noise.push_back(static_cast<char>((i * 7919) % 251 + 1));
  WriteBytes(work_ / "noise.bin", noise);
  // Well-formed TSPL with no PRINT command, so render has no label to draw.
  WriteBytes(work_ / "noprint.prn", "SIZE 20 mm,10 mm\r\nCLS\r\nBAR 0,0,8,8\r\n");
  // The link dangling.prn points at gone.prn, which is never created.
  fs::create_symlink(work_ / "gone.prn", work_ / "dangling.prn");
  // The sample as the printer gets it at 300 dpi; drawn at 200 its second and third
  // labels lie past the paper.
  const std::string job300 = (work_ / "job300.prn").string();
  // A file: destination writes the job to that path; three labels give the render-at-200 row a job
  // whose later labels lie past the paper.
  ASSERT_EQ(Cli({"print", package, "--printer", "file:" + job300, "--count", "3"}).exitCode, 0);

  std::unique_ptr<CupsServer> cups;
  TempDir cupsDir;
  // A CupsServer is started only as root; otherwise cups stays null and rows marked privateCups
  // are skipped.
  if (geteuid() == 0) cups = std::make_unique<CupsServer>(cupsDir.path());
  // A socket path that nothing listens on. It becomes CUPS_SERVER for every row that names no
  // other, so no scheduler running on the machine is asked.
  const std::string noCups = (work_ / "no-cupsd.sock").string();
  // What a machine where CUPS is installed but not started answers: nothing on its port.
  const std::string closedPort = "127.0.0.1:" + std::to_string(UnusedPort());
  // Without a scheduler the message says what works without one, and how to start it.
  const std::string instead =
      "：不经 CUPS 可用 --printer file:PATH（写入文件）或 --printer socket://HOST:PORT（网络打印机）；"
      "要用 CUPS 的打印机，请先启动 CUPS（service cups start 或 systemctl start cups）\n";
  // Print rows write here. The file is removed before each row, so the check that a failed job
  // wrote nothing sees only that row.
  const std::string out = (work_ / "out.prn").string();

  // One row per command line: the expected exit status, a piece that must appear in standard error
  // (empty means standard error must be empty), extra environment, and whether the row needs the
  // private scheduler.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // a piece of standard error
    // Empty by default so rows can leave it out; the loop fills in TAGWRIGHT_HOME and, when
    // absent, CUPS_SERVER.
    std::map<std::string, std::string> env = {};
    bool privateCups = false;  // the private, empty scheduler; root only
  } cases[] = {
      {"pack", {"pack", Sample(), (work_ / "new.Lab").string()}, 0, ""},
      {"pack of a folder without files", {"pack", (work_ / "empty").string(), (work_ / "old.Lab").string()}, 1,
       "tagwright-cli pack: 目录 " + (work_ / "empty").string() + " 中没有文件，未生成数据包"},
      {"pack of a missing folder", {"pack", (work_ / "none").string(), (work_ / "x.Lab").string()}, 1, "无法读取目录"},
      {"pack into a missing folder", {"pack", Sample(), (work_ / "no" / "x.Lab").string()}, 1, "无法写入文件"},
      {"unpack of an empty file", {"unpack", (work_ / "zero.Lab").string(), (work_ / "o").string()}, 1,
       "tagwright-cli unpack: 文件不完整或错误的数据包 " + (work_ / "zero.Lab").string() + "（已记入 TranErrLog.Log）"},
      {"unpack of a 3-byte file", {"unpack", (work_ / "short.Lab").string(), (work_ / "o").string()}, 1,
       "文件不完整或错误的数据包"},
      {"unpack of a 10-byte file", {"unpack", (work_ / "ten.Lab").string(), (work_ / "o").string()}, 1,
       "文件不完整或错误的数据包"},
      {"unpack of garbage", {"unpack", (work_ / "garbage.Lab").string(), (work_ / "o").string()}, 1, "数据包"},
      {"unpack of another password", {"unpack", (work_ / "other.Lab").string(), (work_ / "o").string()}, 1,
       "文件密码错误 " + (work_ / "other.Lab").string()},
      {"unpack of a missing package", {"unpack", (work_ / "none.Lab").string(), (work_ / "o").string()}, 1,
       "无法打开文件"},
      {"unpack below a missing folder", {"unpack", package, (work_ / "a" / "b").string()}, 1,
       "创建目录 " + (work_ / "a" / "b").string() + " 失败：No such file or directory"},
      {"show of an empty file", {"show", (work_ / "zero.Lab").string()}, 1,
       "tagwright-cli show: 标签模版错误：文件不完整或错误的数据包"},
      {"show of a 10-byte file", {"show", (work_ / "ten.Lab").string()}, 1, "标签模版错误：文件不完整或错误的数据包"},
      {"show of garbage", {"show", (work_ / "garbage.Lab").string()}, 1, "标签模版错误：文件不完整或错误的数据包"},
      {"show of a missing package", {"show", (work_ / "none.Lab").string()}, 1, "标签模版错误：无法打开文件"},
      {"show of a package without Label", {"show", (work_ / "nolabel.Lab").string()}, 1,
       "标签模版错误：数据包 " + (work_ / "nolabel.Lab").string() + " 中没有设置文件 Label，不是标签模版"},
      {"print", {"print", package, "--printer", "file:" + out}, 0, ""},
      {"print, the option written with =", {"print", package, "--printer=file:" + out, "--count=2"}, 0, ""},
      {"print of nothing", {"print", package, "--printer", "file:" + out, "--count", "0"}, 0, ""},
      {"print of a damaged package", {"print", (work_ / "ten.Lab").string(), "--printer", "file:" + out}, 1,
       "tagwright-cli print: 标签模版错误：文件不完整或错误的数据包"},
      {"print of a package without Label", {"print", (work_ / "nolabel.Lab").string(), "--printer", "file:" + out}, 1,
       "不是标签模版"},
      {"print of a barcode Code 128 cannot carry",
       {"print", (work_ / "chinese.Lab").string(), "--printer", "file:" + out}, 1,
       "tagwright-cli print: 条码“Cod1-”无法打印：Code 128 条码只能含 ASCII 字母、数字和符号：“书07”；没有打印任何内容"},
      {"print to a queue without a scheduler", {"print", package, "--printer", "nosuchprinter"}, 1,
       "tagwright-cli print: 无法连接打印机 nosuchprinter：CUPS 调度程序 " + noCups + " 没有应答"},
      {"print to a queue, the scheduler's socket gone", {"print", package, "--printer", "nosuchprinter"}, 1, instead},
      {"print to a queue, nothing on the scheduler's port", {"print", package, "--printer", "nosuchprinter"}, 1,
       "CUPS 调度程序 " + closedPort + " 没有应答（" , {{"CUPS_SERVER", closedPort}}},
      {"print to a queue, nothing on the scheduler's port, what to do", {"print", package, "--printer", "q"}, 1,
       instead, {{"CUPS_SERVER", closedPort}}},
      {"print to a queue CUPS does not have", {"print", package, "--printer", "nosuchprinter"}, 1,
       "无法连接打印机 nosuchprinter：CUPS 中没有这个打印机", {}, true},
      {"print to a file that cannot be written", {"print", package, "--printer", "file:" + (work_ / "no" / "o.prn").string()},
       1, "无法写入打印文件“" + (work_ / "no" / "o.prn").string() + "”"},
      {"print to a link that leads nowhere", {"print", package, "--printer", "file:" + (work_ / "dangling.prn").string()},
       1, "无法写入打印文件“" + (work_ / "dangling.prn").string() + "”：这是符号链接，它指向的文件不存在"},
      {"print to a network printer that refuses", {"print", package, "--printer", "socket://127.0.0.1:9"}, 1,
       "127.0.0.1:9"},
      // The scheme in capitals is still a scheme: never the name of a CUPS queue.
      {"print to a network printer in capitals", {"print", package, "--printer", "SOCKET://127.0.0.1:9"}, 1,
       "tagwright-cli print: 无法连接打印机 127.0.0.1:9："},
      {"print to a folder", {"print", package, "--printer", "file:."}, 1, "”：这是一个文件夹，请给出文件名\n"},
      {"print with a trace that cannot be written", {"print", package, "--printer", "file:" + out}, 1,
       "无法写入调用记录 TSCLIB_TRACE=" + (work_ / "no" / "trace").string(),
       {{"TSCLIB_TRACE", (work_ / "no" / "trace").string()}}},
      {"render of a folder", {"render", (work_ / "folder").string(), "--out", (work_ / "png").string()}, 1,
       "tagwright-cli render: 无法读取打印数据 " + (work_ / "folder").string() + ": Is a directory"},
      {"render of random bytes", {"render", (work_ / "noise.bin").string(), "--out", (work_ / "png").string()}, 1,
       "这不是 TSPL 打印数据"},
      {"render of an empty file", {"render", (work_ / "zero.Lab").string(), "--out", (work_ / "png").string()}, 1,
       "打印数据 " + (work_ / "zero.Lab").string() + " 是空的"},
      {"render without PRINT", {"render", (work_ / "noprint.prn").string(), "--out", (work_ / "png").string()}, 1,
       "中没有 PRINT 命令，没有标签可画"},
      {"render at 200 dpi of a job for 300", {"render", job300, "--out", (work_ / "png").string(), "--dpi", "200"}, 0,
       "tagwright-cli render: 有 "},
      {"printers without a scheduler", {"printers"}, 1,
       "tagwright-cli printers: 无法列出打印机：CUPS 调度程序 " + noCups + " 没有应答"},
      {"printers, the scheduler's socket gone, what to do", {"printers"}, 1, instead},
      {"printers, nothing on the scheduler's port, what to do", {"printers"}, 1, instead,
       {{"CUPS_SERVER", closedPort}}},
      {"printers of a scheduler without printers", {"printers"}, 0, "tagwright-cli printers: CUPS 中没有打印机", {},
       true},
      {"no command", {}, 2, "tagwright-cli: 缺少命令\nTry 'tagwright-cli --help' for more information.\n"},
      {"unknown command", {"frobnicate"}, 2,
       "tagwright-cli: 未知的命令 frobnicate\nTry 'tagwright-cli --help' for more information.\n"},
      {"help", {"-h"}, 0, ""},
      {"too few arguments", {"pack", "x"}, 2,
       "tagwright-cli pack: 缺少参数 PACKAGE\nTry 'tagwright-cli pack --help' for more information.\n"},
      {"too many arguments", {"show", "a", "b"}, 2, "tagwright-cli show: 多余的参数 b\nTry 'tagwright-cli show --help'"},
      {"unknown option", {"print", package, "--printer", "file:x", "--frob"}, 2,
       "tagwright-cli print: 未知的选项 --frob\nTry 'tagwright-cli print --help' for more information.\n"},
      {"option without its value", {"print", package, "--printer"}, 2, "选项 --printer 缺少值\nTry "},
      {"no printer given", {"print", package}, 2, "缺少选项 --printer DEST\nTry "},
      {"count that is not a number", {"print", package, "--printer", "file:x", "--count", "many"}, 2,
       "--count 应为 0 或更大的整数：many"},
      {"resolution of no printer", {"render", job300, "--out", "x", "--dpi", "600"}, 2, "--dpi 只能是 300 或 200：600"},
  };
  // Each row runs the binary with its own environment; the checks after the run apply to every row
  // with the same exit status.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.privateCups && !cups) continue;  // cupsd needs root to start its helpers as lp
    std::map<std::string, std::string> env = c.env;
    // Set after copying the row's env, so every row uses this test's program folder.
    env["TAGWRIGHT_HOME"] = home_.path().string();
    // A row's own CUPS_SERVER, such as closedPort, wins; otherwise the row gets the private
    // scheduler's socket or the unused socket path.
    if (!env.count("CUPS_SERVER")) env["CUPS_SERVER"] = c.privateCups ? cups->socket() : noCups;
    fs::remove(out);
    // RunProcess is called directly rather than through Cli because the environment differs from
    // row to row.
    const ProcessResult r = RunProcess(std::string(TEST_BIN_DIR) + "/tagwright-cli", c.args, env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      // A substring match, so a row may check just the part of the message it is about, as the two
      // rows with the same "nosuchprinter" arguments do.
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (c.exitCode == 2) {
      // Usage errors are exactly two lines, the reason and the "Try ... --help" line; a reason
      // containing a newline would make three.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << "the reason and where the usage is: " << r.err;
    }
    if (c.exitCode == 1) {
      // The first newline is also the last character, so the message is exactly one line.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
      // Applies to every exit-1 row, print or not, because out was removed before the run.
      EXPECT_FALSE(fs::exists(out)) << "a failed job sends nothing";
    }
    // A failed command writes nothing to standard output; printers is left out of this check.
    if (c.exitCode != 0 && c.args.size() > 0 && c.args[0] != "printers") {
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
  }
  EXPECT_FALSE(fs::exists(work_ / "old.Lab"));  // the pack that found no file removed it
}

// A network printer that reads the job and takes a while before it closes the
// connection (printing what it read) is waited for, and the wait is said, with
// the bound a printer's pause has.
TEST_F(TagwrightCli, PrintToANetworkPrinterThatPausesSaysWhatItWaitsFor) {
  const std::string package = (work_ / "sample.Lab").string();
  ASSERT_EQ(Cli({"pack", Sample(), package}).exitCode, 0);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zero-filled, so sin_port is 0 and bind lets the kernel pick a free port; getsockname then
  // reads the chosen port back into a.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_TRUE(bind(listener, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0);
  std::string received;
  // Plays a network printer: it reads the whole job until the CLI stops sending, then holds the
  // connection open for 1.5 s before closing it, and the CLI must wait that out.
  std::thread printer([&] {
    const int c = accept(listener, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    // Stops when read returns 0, meaning the CLI finished sending, or reports an error.
    for (ssize_t n; (n = read(c, buf, sizeof buf)) > 0;) received.append(buf, static_cast<size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    close(c);
  });
  const std::string where = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  const ProcessResult r = Cli({"print", package, "--printer", "socket://" + where, "--count", "3"});
  // The thread is joined before received is read, so all of its writes are finished and visible.
  printer.join();
  close(listener);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // A 1.5 s pause makes the CLI report one full second waited, together with its 60-second bound,
  // and it still exits 0.
  EXPECT_NE(r.err.find("等待打印机 " + where + " 读完并关闭连接，已等待 1 秒（最多等待 60 秒）\n"), std::string::npos)
      << r.err;
  // The job reached the printer before the pause.
  EXPECT_NE(received.find("PRINT 1,1"), std::string::npos);
}

// The program folder and a print file named relative to the current folder name
// the same files on every run: emptying printLabel/ once moved the process into
// the program folder, so from the second run on a relative TAGWRIGHT_HOME was
// looked for inside itself and "file:Systemini.ini" overwrote the program's own
// settings with TSPL.
TEST_F(TagwrightCli, RelativePathsNameTheSameFilesOnEveryRun) {
  fs::create_directories(work_ / "relhome");
  // The same checks run once with a relative TAGWRIGHT_HOME ("relhome", resolved against the
  // working directory work_) and once with an absolute one.
  for (const std::string& home : {std::string("relhome"), (work_ / "relhome").string()}) {
    SCOPED_TRACE("TAGWRIGHT_HOME=" + home);
    const fs::path programFolder = work_ / "relhome";
    // Each pass starts with no unpacked template and no print file in work_, so each pass stands
    // on its own.
    fs::remove_all(programFolder / "printLabel");
    fs::remove(work_ / "Systemini.ini");
    const std::string settings = "[Zip]\r\nPw=branch\r\n";
    WriteBytes(programFolder / "Systemini.ini", settings);
    // Environment plus working directory: every command in this test starts in work_.
    const ProcessOptions inWork{{{"TAGWRIGHT_HOME", home}}, work_.path()};
    auto cli = [&](const std::vector<std::string>& args) {
      return RunProcess(std::string(TEST_BIN_DIR) + "/tagwright-cli", args, inWork);
    };
    // "w.Lab" is relative, so the package is written to work_.
    ASSERT_EQ(cli({"pack", Sample(), "w.Lab"}).exitCode, 0);
    // Two runs, because a working directory changed by the first run would only show on the
    // second.
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      ProcessResult r = cli({"show", "w.Lab"});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      // On both runs show must unpack into relhome/printLabel, not into a folder nested inside
      // relhome.
      EXPECT_TRUE(fs::exists(programFolder / "printLabel" / "Label"));
      // The print file is named Systemini.ini on purpose: written relative to the wrong folder, it
      // would overwrite the program's password settings.
      r = cli({"print", "w.Lab", "--printer", "file:Systemini.ini"});
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(ReadBytes(programFolder / "Systemini.ini"), settings) << "the program's settings are untouched";
      // rfind(..., 0) == 0 is a starts-with test: the file in work_ must begin with the sample's
      // SIZE line, 110 mm page width by 25 mm label height.
      EXPECT_EQ(ReadBytes(work_ / "Systemini.ini").rfind("SIZE 110 mm,25 mm\r\n", 0), 0u);
    }
  }
}

TEST_F(TagwrightCli, HelpForEachCommand) {
  for (const char* command : {"pack", "unpack", "show", "print", "render", "printers"}) {
    ProcessResult r = Cli({command, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    // Each command's help goes to standard output and starts with that command's usage line.
    EXPECT_EQ(r.out.rfind(std::string("Usage: tagwright-cli ") + command, 0), 0u) << r.out;
  }
  ProcessResult r = Cli({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  // The general help lists the commands' synopses.
  EXPECT_NE(r.out.find("tagwright-cli show PACKAGE"), std::string::npos);
}

TEST_F(TagwrightCli, RenderDrawsOnePicturePerPrintedLabel) {
  // Two print commands give 1 + 2 = 3 labels; FROB is not a TSPL command.
  WriteBytes(work_ / "job.prn",
             "SIZE 20 mm,10 mm\r\nGAP 2 mm,0 mm\r\nCLS\r\nBAR 0,0,40,8\r\nPRINT 1,1\r\nCLS\r\nFROB 1\r\nPRINT 2\r\n");
  ProcessResult r = Cli({"render", (work_ / "job.prn").string(), "--out", (work_ / "png").string(), "--dpi", "200"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Standard output lists one PNG path per label, numbered from 0001 in print order.
  EXPECT_EQ(r.out, (work_ / "png" / "label-0001.png").string() + "\n" + (work_ / "png" / "label-0002.png").string() +
                       "\n" + (work_ / "png" / "label-0003.png").string() + "\n");
  EXPECT_NE(r.err.find("FROB"), std::string::npos);  // reported and skipped
  QImage first(QString::fromStdString((work_ / "png" / "label-0001.png").string()));
  // At 200 dpi a millimetre is 8 dots, so 20 mm by 10 mm gives 160 by 80 pixels.
  EXPECT_EQ(first.size(), QSize(160, 80));
  // BAR 0,0,40,8 fills x 0 to 39 and y 0 to 7, so (39,7) is the bar's last black pixel and (40,8)
  // is the first white one past it.
  EXPECT_EQ(qGray(first.pixel(39, 7)), 0);
  EXPECT_EQ(qGray(first.pixel(40, 8)), 255);

  // The second line is a malformed BAR; render without --dpi must fail and name that line.
  WriteBytes(work_ / "bad.prn", "SIZE 20 mm,10 mm\r\nBAR 1,x\r\n");
  r = Cli({"render", (work_ / "bad.prn").string(), "--out", (work_ / "bad").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("tagwright-cli render: 第 2 行"), std::string::npos) << r.err;
}

// show gives a text item's later keys and the lines its value prints as.
TEST_F(TagwrightCli, ShowGivesTheTextKeysAndTheLines) {
  const fs::path folder = work_ / "spine";
  fs::create_directories(folder);
  // Written in the ANSI codepage like real templates; "\\n" puts a backslash and an n in the file,
  // a two-character marker rather than a newline.
  WriteBytes(folder / "Label", codepage::ToAnsi(
      "[LabelRec]\r\nLWidthmm=32\r\nLHeightmm=25\r\nControlCount=1\r\n"
      "[ViewRec0]\r\nViewType=TTextView\r\nName=索书号\r\nValue=I247.5/123 v.2\\n甲\r\nLineBreaks=1\r\n"
      "Align=C\r\nFitWidth=1\r\nFontName=楷体\r\nBold=1\r\nCallNumber=CLC\r\n"));
  const std::string package = (work_ / "spine.Lab").string();
  ASSERT_EQ(Cli({"pack", folder.string(), package}).exitCode, 0);
  const ProcessResult r = Cli({"show", package});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The expected Lines split the call number at the slash, the space and the \n marker, giving
  // four lines.
  EXPECT_NE(r.out.find(R"("Value":"I247.5/123 v.2\n甲","ValueCopy":"I247.5/123 v.2\n甲","LineBreaks":true,)"
                       R"("Align":"C","FitWidth":true,"FontName":"楷体","Bold":true,"CallNumber":"CLC",)"
                       R"("Lines":["I247.5","123","v.2","甲"]})"),
            std::string::npos)
      << r.out;
}

// Templates that use no key added after the first version print the jobs they
// always printed, byte for byte, and their settings file is written back as it
// was read. tests/fixtures/jobs holds the jobs as those templates printed them:
// Code 128 barcodes turned each way, at 200 and 300 dpi, with and without the
// readable line, blank values, texts, a picture and lines.
TEST_F(TagwrightCli, TemplatesWithoutNewerKeysPrintTheJobsTheyAlwaysPrinted) {
  const fs::path jobs = fs::path(TEST_FIXTURES_DIR) / "jobs";
  // Each template folder is paired with the job it printed, stored in the fixtures' jobs folder.
  const std::pair<fs::path, const char*> templates[] = {
      {Sample(), "sample-template.prn"},
      {jobs / "turned-200dpi", "turned-200dpi.prn"},
      {jobs / "blank-values", "blank-values.prn"},
  };
  for (const auto& [folder, job] : templates) {
    SCOPED_TRACE(job);
    // Both paths are reused for every template; pack and print overwrite them each time.
    const std::string package = (work_ / "t.Lab").string(), out = (work_ / "out.prn").string();
    ProcessResult r = Cli({"pack", folder.string(), package});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole job file is compared, so the copy count of 5 is part of what must match.
    r = Cli({"print", package, "--printer", "file:" + out, "--count", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // == inside EXPECT_TRUE, so a mismatch reports the job name rather than printing both binary
    // jobs.
    EXPECT_TRUE(ReadBytes(out) == ReadBytes(jobs / job)) << "the job differs from " << job;
    const std::string label = ReadBytes(folder / "Label");
    // Parsing the Label text and writing it back must give the same bytes, so these templates'
    // settings files are saved unchanged.
    EXPECT_EQ(LabelFileText(ReadLabelText(label)), label);
  }
}

// show reports a barcode item's symbology with the values it takes in effect; a
// Code 128 item's object is as it always was.
TEST_F(TagwrightCli, ShowReportsEachBarcodesSymbology) {
  // Builds the template in memory and writes it with WriteLabelFile instead of editing the
  // sample's text.
  TLabelRec rec;
  rec.PDotMM = 12;
  // A barcode item with a fixed bar width and font size; only the symbology and the value vary.
  const auto code = [](const char* codeType, const char* value) {
    TViewRec v;
    // Comma operator: all four assignments run in order as one statement.
    v.ViewType = "TCodeView", v.CodeType = codeType, v.Value = value, v.BarWidth = 2, v.FontSize = 4;
    return v;
  };
  TViewRec code39 = code("39", "LIB-7");
  code39.CheckDigit = true;
  TViewRec codabar = code("CODA", "A1B");
  codabar.WideRatio = 300;
  TViewRec qr = code("QR", "图书馆");
  qr.QrLevel = "H";
  // The first item leaves CodeType empty, the Code 128 case, whose object must show no CodeType
  // key.
  rec.Views = {code("", "T1"), code39, codabar, code("EAN13", "978-0-306-40615-7"), qr, code("QR", "x")};
  rec.ControlCount = static_cast<int32_t>(rec.Views.size());
  fs::create_directory(work_ / "folder");
  WriteLabelFile(work_ / "folder" / "Label", rec);
  const std::string package = (work_ / "codes.Lab").string();
  ASSERT_EQ(Cli({"pack", (work_ / "folder").string(), package}).exitCode, 0);
  const ProcessResult r = Cli({"show", package});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // code39 never sets WideRatio yet must show 250, and the second QR item must show QrLevel M
  // without setting it, so show gives values in effect and not only stored ones; the EAN13 and QR
  // search strings begin at ValueCopy.
  for (const char* shown : {R"("Value":"T1","ValueCopy":"T1"})",
                            R"("Value":"LIB-7","ValueCopy":"LIB-7","CodeType":"39","WideRatio":250,"CheckDigit":true})",
                            R"("Value":"A1B","ValueCopy":"A1B","CodeType":"CODA","WideRatio":300})",
                            R"("ValueCopy":"978-0-306-40615-7","CodeType":"EAN13"})",
                            R"("ValueCopy":"图书馆","CodeType":"QR","QrLevel":"H"})",
                            R"("ValueCopy":"x","CodeType":"QR","QrLevel":"M"})"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
}
