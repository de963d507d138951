// What a printer's answers and a CUPS queue's reasons say, and the settings file
// the job reads, without a printer.
#include "TPrinterSettings.h"
#include "TPrinterState.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Each case feeds FromCups an IPP printer-state value (3 idle, 4 processing, 5 stopped), whether
// the queue accepts jobs and the comma-separated reasons; only errors and the listed blocking
// reasons make the exit status 1, so a "-warning" suffix or "offline-report" stays ready, and a
// reason with no words of its own is shown by its keyword.
TEST(PrinterStateTest, CupsReasonsAreSaidAsTheStatusBitsAre) {
  struct Case {
    int state;
    bool accepting;
    const char* reasons;
    int exit;
    const char* text;
  } cases[] = {
      {3, true, "none", 0, "就绪"},
      {4, true, "none", 0, "就绪，正在打印"},
      {3, true, "media-empty-error", 1, "未就绪：缺纸"},
      {3, true, "media-empty-warning", 0, "就绪"},  // a warning holds nothing back
      {3, true, "media-needed,cover-open", 1, "未就绪：缺纸、打印机盖打开"},
      {3, true, "media-jam", 1, "未就绪：卡纸"},
      {3, true, "marker-supply-empty-error", 1, "未就绪：碳带用完"},
      {5, true, "paused", 1, "未就绪：已暂停"},
      {5, true, "none", 1, "未就绪：已停止"},
      {3, false, "none", 1, "未就绪：不接受打印任务"},
      {3, true, "offline-report", 0, "就绪"},
      {3, true, "offline", 1, "未就绪：脱机"},
      {3, true, "spool-area-full", 1, "未就绪：spool-area-full"},
  };
  for (const Case& c : cases) {
    const TPrinterState s = TPrinterState::FromCups(c.state, c.accepting, c.reasons);
    EXPECT_EQ(s.ExitStatus(), c.exit) << c.reasons;
    EXPECT_EQ(s.Text, c.text) << c.reasons;
    // A state read from CUPS has no status byte, which -1 marks.
    EXPECT_EQ(s.StatusByte, -1);
  }
}

TEST(PrinterStateTest, EveryBitOfTheStatusByteIsSaid) {
  // 0xff sets all eight bits, so every reason is said, in the same order in the text as in the
  // JSON list.
  const TPrinterState all = TPrinterState::FromStatusByte(0xff);
  EXPECT_EQ(all.Text, "未就绪：打印头打开、卡纸、缺纸、碳带用完、已暂停、正在打印、打印机盖打开、其它错误");
  EXPECT_EQ(all.Reasons.size(), 8u);
  EXPECT_EQ(all.Json("socket://p"), "{\"destination\":\"socket://p\",\"state\":\"not-ready\",\"reasons\":[\"head-open\","
                                    "\"paper-jam\",\"paper-empty\",\"ribbon-empty\",\"paused\",\"printing\",\"cover-open\","
                                    "\"other-error\"],\"status_byte\":255,\"text\":\"" + all.Text + "\"}");
  // An unknown state writes null for the byte and an empty list, and the destination's quote is
  // escaped as \".
  EXPECT_EQ(TPrinterState::Unknown("x").Json("q\""),
            "{\"destination\":\"q\\\"\",\"state\":\"unknown\",\"reasons\":[],\"status_byte\":null,\"text\":\"状态未知：x\"}");
}

TEST(PrinterStateTest, ADestinationThatCannotAnswerIsUnknown) {
  // A port nobody listens on, a file, a queue of a scheduler that is not there.
  ScopedEnv cups("CUPS_SERVER", "/nonexistent/cups.sock");
  for (const char* dest : {"socket://127.0.0.1:9", "file:/tmp/x.prn", "socket://[::1", "NoSuchQueue"}) {
    const TPrinterState s = TPrinterState::Ask(dest);
    // Exit status 3 marks a state that could not be learned, apart from 1 for not ready.
    EXPECT_EQ(s.ExitStatus(), 3) << dest << " " << s.Text;
    EXPECT_EQ(s.Text.rfind("状态未知：", 0), 0u) << s.Text;
  }
}

TEST(PrinterSettingsTest, DestinationsAreKeptApartAndTheFileWrittenWhole) {
  TempDir config, work;
  ScopedEnv env("XDG_CONFIG_HOME", config.path().string());
  TPrinterSettings a, b;
  a.Density = 8, a.Speed = 3.0, a.OffsetXmm = 0.5, a.StatusQuery = true;
  b.Dpi = 200, b.OffsetYmm = -0.25, b.StatusQuery = false;
  // Settings are keyed by destination: the scheme is matched in any case, a queue name only
  // exactly.
  TPrinterSettings::Write("SOCKET://10.0.0.5:9100", a);
  TPrinterSettings::Write("TSC_TTP244", b);
  EXPECT_EQ(TPrinterSettings::Read("socket://10.0.0.5:9100"), a) << "a scheme in any case";
  EXPECT_EQ(TPrinterSettings::Read("TSC_TTP244"), b);
  EXPECT_EQ(TPrinterSettings::Read("tsc_ttp244"), TPrinterSettings()) << "a queue name as it is";
  // A file: path is kept absolute, so a relative one names the same file from here.
  const fs::path here = fs::current_path();
  // The relative file: path is resolved against this directory at Write, which is restored before
  // anything else runs.
  fs::current_path(work.path());
  TPrinterSettings::Write("file:out.prn", a);
  EXPECT_EQ(TPrinterSettings::Read("file:" + (work / "out.prn").string()), a);
  fs::current_path(here);
  // Unset whole, a destination leaves the file; the others stay.
  TPrinterSettings::Write("TSC_TTP244", TPrinterSettings());
  EXPECT_EQ(TPrinterSettings::Read("TSC_TTP244"), TPrinterSettings());
  EXPECT_EQ(TPrinterSettings::Read("socket://10.0.0.5:9100"), a);
  EXPECT_EQ(ReadBytes(TPrinterSettings::File()).find("TSC_TTP244"), std::string::npos);
  for (const auto& e : fs::directory_iterator(TPrinterSettings::File().parent_path()))
    EXPECT_EQ(e.path().filename(), "printers.json") << "no temporary file left";

  // Arguments are the template's and the printer's dots per mm: 12 is said as 300 Dpi and 8 as
  // 200, so 12 over 8 prints 1.5 times the size and 8 over 12 two-thirds.
  const auto mismatch = TPrinterSettings::ResolutionMismatch;
  EXPECT_EQ(mismatch(12, 8), "模板为 300 Dpi，打印机为 200 Dpi：标签会印成设计大小的 1.5 倍");
  EXPECT_EQ(mismatch(8, 12), "模板为 200 Dpi，打印机为 300 Dpi：标签会印成设计大小的三分之二");
  EXPECT_EQ(mismatch(12, 12), "");
  EXPECT_EQ(mismatch(12, 0), "") << "a printer whose resolution is not known";
  EXPECT_EQ(mismatch(10, 8), "") << "a page the job refuses on its own";
}
