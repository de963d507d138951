// tagwright-cli's printer settings, printer state and the print job they shape,
// against a printer of our own on loopback.
#include "CupsServer.h"
#include "Process.h"
#include "TempDir.h"
#include "TestPrinter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class PrinterCli : public ::testing::Test {
 protected:
  PrinterCli() {
    // Runs in the constructor body, after home_, work_ and config_ exist, because they are
    // declared before package_. Cli needs home_ and config_ already made.
    package_ = (work_ / "sample.Lab").string();
    // A failed pack is recorded but does not stop construction; later print calls then fail
    // against a package that is not there.
    EXPECT_EQ(Cli({"pack", std::string(TEST_FIXTURES_DIR) + "/sample-template", package_}).exitCode, 0);
  }
  // env is taken by value, so the caller's map stays as it was. The two keys set here always
  // override any the caller passed, which keeps every run inside this fixture's own folders.
  ProcessResult Cli(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    env["TAGWRIGHT_HOME"] = home_.path().string();
    // The settings then live under config_/cfg/tagwright, the path SettingsFile returns.
    env["XDG_CONFIG_HOME"] = (config_ / "cfg").string();
    return RunProcess(std::string(TEST_BIN_DIR) + "/tagwright-cli", args, env);
  }
  // Tests use this file's absence to show that showing or refusing settings stored nothing.
  fs::path SettingsFile() const { return config_ / "cfg" / "tagwright" / "printers.json"; }
  std::string PrintToFile(const std::string& name, std::vector<std::string> more = {}) {
    // A file: destination makes the CLI write the job bytes to this file in work_, which is read
    // back below.
    const std::string dest = "file:" + (work_ / name).string();
    std::vector<std::string> args = {"print", package_, "--printer", dest, "--count", "2"};
    // Extra options go after --count 2, so a caller cannot drop the two-copy count.
    args.insert(args.end(), more.begin(), more.end());
    const ProcessResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The file is read even after a failed run, so a failure shows both in the exit check above
    // and as a missing or stale file.
    return ReadBytes(work_ / name);
  }

  TempDir home_, work_, config_;
  std::string package_;
};

// Overlapping matches count, because each search resumes one past the last hit: "aaa" holds "aa"
// twice. An empty what counts text.size() + 1 positions.
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(PrinterCli, SettingsAreShownSetAndRefusedOutOfRange) {
  const std::string dest = "socket://127.0.0.1:9100";
  ProcessResult r = Cli({"printer", dest});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With nothing stored, every value reads auto.
  EXPECT_EQ(r.out, "printer: " + dest +
                       "\ndpi: auto\ndensity: auto\nspeed: auto\noffset-x: auto\noffset-y: auto\nstatus-query: auto\n");
  EXPECT_FALSE(fs::exists(SettingsFile())) << "showing writes nothing";

  struct Case {
    std::vector<std::string> options;
    std::string says;
  } bad[] = {
      {{"--density", "16"}, "浓度应为 0 到 15 的整数：16"},
      {{"--density", "2.5"}, "浓度应为 0 到 15 的整数：2.5"},
      {{"--speed", "0.5"}, "速度应为 1 到 12 英寸/秒：0.5"},
      {{"--dpi", "203"}, "分辨率应为 200 或 300（Dpi）：203"},
      {{"--offset-x", "10.5"}, "水平偏移应为 -10 到 10 mm：10.5"},
      {{"--offset-y", "abc"}, "垂直偏移应为 -10 到 10 mm：abc"},
      {{"--status-query", "yes"}, "状态查询应为 on 或 off：yes"},
      // One bad value among good ones stores none of them.
      {{"--dpi", "200", "--density", "99"}, "浓度应为 0 到 15 的整数：99"},
  };
  // Each bad value must give exit 2, name the value in the message and leave no settings file, the
  // mixed case included.
  for (const Case& c : bad) {
    std::vector<std::string> args = {"printer", dest};
    args.insert(args.end(), c.options.begin(), c.options.end());
    r = Cli(args);
    EXPECT_EQ(r.exitCode, 2) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(SettingsFile())) << c.says;
  }

  r = Cli({"printer", dest, "--dpi", "200", "--density", "8", "--speed", "3", "--offset-x", "0.5", "--offset-y",
           "-0.25", "--status-query", "on"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string set = "printer: " + dest +
                          "\ndpi: 200\ndensity: 8\nspeed: 3.0\noffset-x: 0.50\noffset-y: -0.25\nstatus-query: on\n";
  EXPECT_EQ(r.out, set);
  // A plain show afterwards returns the same text, so the set values were stored.
  EXPECT_EQ(Cli({"printer", dest}).out, set);
  // A bad value later leaves what was set.
  EXPECT_EQ(Cli({"printer", dest, "--speed", "13"}).exitCode, 2);
  EXPECT_EQ(Cli({"printer", dest}).out, set);
  // "auto" unsets one value alone.
  r = Cli({"printer", dest, "--density=auto"});
  EXPECT_NE(r.out.find("density: auto\nspeed: 3.0\n"), std::string::npos) << r.out;

  // A settings file damaged by hand is said, naming it, and nothing is guessed.
  WriteBytes(SettingsFile(), "{\"" + dest + "\": {\"density\": 40}}");
  r = Cli({"printer", dest});
  // A damaged file gives exit 1, unlike the exit 2 for bad values given on the command line.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(SettingsFile().string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("浓度应为 0 到 15 的整数：40"), std::string::npos) << r.err;
}

TEST_F(PrinterCli, TheJobTakesDensitySpeedAndOffsetOnlyWhenSet) {
  // With no settings the job carries SPEED 2.0, DENSITY 5 and the barcode at 48,30; this is the
  // baseline the later cases compare with.
  const std::string plain = PrintToFile("plain.prn");
  ASSERT_NE(plain.find("SPEED 2.0\r\nDENSITY 5\r\n"), std::string::npos) << plain;
  ASSERT_NE(plain.find("BARCODE 48,30,"), std::string::npos) << plain;

  // Settings of other printers leave this one's job byte for byte as it was.
  const std::string other = "file:" + (work_ / "other.prn").string();
  ASSERT_EQ(Cli({"printer", other, "--density", "12", "--offset-x", "3"}).exitCode, 0);
  ASSERT_EQ(Cli({"printer", "file:" + (work_ / "again.prn").string(), "--status-query", "on"}).exitCode, 0);
  EXPECT_EQ(PrintToFile("again.prn"), plain) << "the state query alone changes no byte of the job";
  // Printing plain.prn again gives the same bytes, so the job is repeatable and the byte
  // comparisons here mean something.
  EXPECT_EQ(PrintToFile("plain.prn"), plain);

  // 0.5 mm right is 6 dots at 12 a millimetre, 0.25 mm up is 3.
  const std::string dest = "file:" + (work_ / "set.prn").string();
  ASSERT_EQ(Cli({"printer", dest, "--density", "8", "--speed", "3", "--offset-x", "0.5", "--offset-y", "-0.25"}).exitCode,
            0);
  const std::string set = PrintToFile("set.prn");
  EXPECT_NE(set.find("SPEED 3.0\r\nDENSITY 8\r\n"), std::string::npos) << set;
  // From the baseline 48,30, x is 48 + 6 = 54, and y, moved up, is 30 − 3 = 27.
  EXPECT_NE(set.find("BARCODE 54,27,"), std::string::npos) << set;
  EXPECT_EQ(set.find("BARCODE 48,30,"), std::string::npos) << set;
}

TEST_F(PrinterCli, APageOfAnotherResolutionIsPrintedOnlyWhenConfirmed) {
  const std::string dest = "file:" + (work_ / "out.prn").string();
  ASSERT_EQ(Cli({"printer", dest, "--dpi", "200"}).exitCode, 0);
  // The mismatch is refused before any byte is written, so out.prn does not exist yet.
  ProcessResult r = Cli({"print", package_, "--printer", dest});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("模板为 300 Dpi，打印机为 200 Dpi"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(work_ / "out.prn"));
  r = Cli({"print", package_, "--printer", dest, "--yes"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(work_ / "out.prn"));
  // A printer of the page's own resolution needs no confirmation.
  ASSERT_EQ(Cli({"printer", dest, "--dpi", "300"}).exitCode, 0);
  EXPECT_EQ(Cli({"print", package_, "--printer", dest}).exitCode, 0);
}

// Each answer a printer may give to <ESC>!?, as `status` says it and as `print`
// with the state query on acts on it.
TEST_F(PrinterCli, StatusAndPrintFollowThePrintersAnswer) {
  struct Case {
    std::string answer;
    int statusExit;
    std::string says;
    bool printed;
  } cases[] = {
      {std::string(1, '\0'), 0, "就绪", true},
      {"\x20", 0, "就绪，正在打印", true},
      {"\x04", 1, "未就绪：缺纸", false},
      {"\x05", 1, "未就绪：打印头打开、缺纸", false},
      {"\x0a", 1, "未就绪：卡纸、碳带用完", false},
      {"\x10", 1, "未就绪：已暂停", false},
      {"\x80", 1, "未就绪：其它错误", false},
      {"", 3, "状态未知：打印机在 2 秒内没有应答状态查询", true},
      {"HTTP/1.0 400 Bad Request\r\n\r\n", 3, "状态未知：打印机的应答不是状态字节", true},
  };
  for (const Case& c : cases) {
    // Each case gets its own printer, started with the one answer it gives to the query.
    TestPrinter printer({c.answer});
    ProcessResult r = Cli({"status", printer.Uri()});
    EXPECT_EQ(r.exitCode, c.statusExit) << c.says << r.err;
    EXPECT_EQ(r.out, printer.Uri() + "：" + c.says + "\n");

    ASSERT_EQ(Cli({"printer", printer.Uri(), "--status-query", "on"}).exitCode, 0);
    r = Cli({"print", package_, "--printer", printer.Uri(), "--count", "2"});
    // Not-ready answers stop the job; an unknown state (exit 3 from status) still prints.
    EXPECT_EQ(r.exitCode, c.printed ? 0 : 1) << c.says << r.err;
    if (!c.printed) {
      EXPECT_NE(r.err.find("打印机" + c.says + "，没有打印"), std::string::npos) << r.err;
    }
    EXPECT_EQ(printer.Jobs().size(), c.printed ? 1u : 0u) << c.says;
  }

  TestPrinter paperOut({"\x05"});
  const ProcessResult r = Cli({"status", paperOut.Uri(), "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "{\"destination\":\"" + paperOut.Uri() +
                       "\",\"state\":\"not-ready\",\"reasons\":[\"head-open\",\"paper-empty\"],\"status_byte\":5,"
                       "\"text\":\"未就绪：打印头打开、缺纸\"}\n");
  // A file destination cannot be asked, so its state is unknown: exit 3.
  EXPECT_EQ(Cli({"status", "file:" + (work_ / "x.prn").string()}).exitCode, 3);
}

TEST_F(PrinterCli, WithTheQueryOffThePrinterIsNotAsked) {
  TestPrinter printer({"\x04"});
  const ProcessResult r = Cli({"print", package_, "--printer", printer.Uri()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // With no stored setting the query stays auto, and this printer is not asked. Its paper-out
  // answer is never read, and the job goes through.
  EXPECT_EQ(printer.Queries(), 0);
  EXPECT_EQ(printer.Jobs().size(), 1u);
}

TEST_F(PrinterCli, PaperRunningOutAfterTheSecondRowStopsTheJobThere) {
  // Ready before the job and after the first row, out of paper after the second.
  TestPrinter printer({std::string(1, '\0'), std::string(1, '\0'), "\x04"});
  ASSERT_EQ(Cli({"printer", printer.Uri(), "--status-query", "on"}).exitCode, 0);
  // Twelve labels at three a row make four rows. The third answer, read after the second row,
  // stops the job with 6 labels sent and 6 left.
  const ProcessResult r = Cli({"print", package_, "--printer", printer.Uri(), "--count", "12"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("打印机未就绪：缺纸，打印已停止：已发送 2 行（6 张标签），其余 6 张没有打印"), std::string::npos)
      << r.err;
  const std::vector<std::string> jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  // Each row ends with one PRINT 1,1, so exactly two of them show that rows three and four were
  // never sent.
  EXPECT_EQ(Occurrences(jobs[0], "PRINT 1,1\r\n"), 2u);
}

// A CUPS queue's state comes from the scheduler, and its reported resolution is
// the printer's known one.
TEST_F(PrinterCli, ACupsQueueIsAskedThroughTheScheduler) {
  if (geteuid() != 0) GTEST_SKIP() << "cupsd needs root to start its helpers as lp";
  TempDir cupsDir;
  CupsServer cups(cupsDir.path());
  TestPrinter printer({std::string(1, '\0')});
  // Both queues point at the same loopback printer. Raw has no PPD; Tsc203 gets the 203-dpi one
  // below.
  cups.AddRawQueue("Raw", printer.Uri());
  const ProcessResult added = RunProcess("/usr/sbin/lpadmin", {"-h", cups.socket(), "-p", "Tsc203", "-E", "-v",
                                                               printer.Uri(), "-P",
                                                               std::string(TEST_FIXTURES_DIR) + "/tsc-203dpi.ppd"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  const std::map<std::string, std::string> env = {{"CUPS_SERVER", cups.socket()}};
  const auto admin = [&](const char* tool, const char* queue) {
    ASSERT_EQ(RunProcess(std::string("/usr/sbin/") + tool, {"-h", cups.socket(), queue}).exitCode, 0) << tool;
  };

  ProcessResult r = Cli({"status", "Raw"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Raw：就绪\n");
  // A disabled queue reports the reason paused; cupsreject below gives not accepting jobs instead.
  admin("cupsdisable", "Raw");
  r = Cli({"status", "Raw", "--json"}, env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("\"state\":\"not-ready\",\"reasons\":[\"paused\"]"), std::string::npos) << r.out;
  // A queue is asked before a job unless told not to.
  r = Cli({"print", package_, "--printer", "Raw"}, env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("打印机未就绪：已暂停，没有打印"), std::string::npos) << r.err;
  admin("cupsenable", "Raw");
  admin("cupsreject", "Raw");
  r = Cli({"status", "Raw"}, env);
  EXPECT_EQ(r.out, "Raw：未就绪：不接受打印任务\n");
  // An unknown queue name counts as an unknown state: exit 3.
  EXPECT_EQ(Cli({"status", "Missing"}, env).exitCode, 3);

  // The 203-dpi queue prints at 8 dots a millimetre: the 300-dpi sample is asked about.
  r = Cli({"printer", "Tsc203"}, env);
  EXPECT_NE(r.out.find("dpi reported by CUPS: 203\n"), std::string::npos) << r.out;
  r = Cli({"print", package_, "--printer", "Tsc203"}, env);
  EXPECT_EQ(r.exitCode, 1);
  // The refusal names 200 Dpi, not the reported 203, because the queue is compared as a 200 Dpi
  // printer.
  EXPECT_NE(r.err.find("模板为 300 Dpi，打印机为 200 Dpi"), std::string::npos) << r.err;
  // Set to 300 by the user, the queue's own resolution gives way.
  ASSERT_EQ(Cli({"printer", "Tsc203", "--dpi", "300", "--status-query", "off"}, env).exitCode, 0);
  EXPECT_EQ(Cli({"print", package_, "--printer", "Tsc203"}, env).exitCode, 0);
}
