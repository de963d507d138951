// The printer that text items are measured on: its resolution comes from the CUPS
// queue, against a private cupsd.
#include "CupsServer.h"
#include "DesignerTest.h"
#include "Process.h"
#include "TPrinter.h"
#include "TTextView.h"

#include <gtest/gtest.h>

namespace {

// Puts the program's current printer back to none when a test ends.
struct PrinterReset {
  ~PrinterReset() { TPrinter::Current().Select(""); }
};

}  // namespace

TEST(PrinterTest, ResolutionOfTheChosenQueue) {
  TempDir spool;
  CupsServer cups(spool.path());
  cups.AddRawQueue("Raw", "socket://127.0.0.1:9");
  const ProcessResult added =
      RunProcess("/usr/sbin/lpadmin", {"-h", cups.socket(), "-p", "Tsc203", "-E", "-v", "socket://127.0.0.1:9", "-P",
                                       std::string(TEST_FIXTURES_DIR) + "/tsc-203dpi.ppd"});
  ASSERT_EQ(added.exitCode, 0) << added.err;

  PrinterReset reset;
  TPrinter& printer = TPrinter::Current();
  EXPECT_EQ(printer.DpiY(), 300);  // none chosen yet
  struct Case {
    const char* Queue;
    int Dpi;
    bool Reported;
  };
  // A raw queue names no resolution; an unknown queue cannot be asked; a file or
  // a network printer named by its address says nothing.
  for (const Case& c : {Case{"Tsc203", 203, true}, Case{"Raw", 300, false}, Case{"Missing", 300, false},
                        Case{"file:/tmp/x.prn", 300, false}, Case{"socket://127.0.0.1:9", 300, false}}) {
    printer.Select(c.Queue);
    EXPECT_EQ(printer.Name(), c.Queue);
    EXPECT_EQ(printer.DpiX(), c.Dpi) << c.Queue;
    EXPECT_EQ(printer.DpiY(), c.Dpi) << c.Queue;
    EXPECT_EQ(printer.Reported(), c.Reported) << c.Queue;
  }

  // Text items are laid out at the template's resolution (300 dpi here), as the
  // job prints them, whichever printer is chosen: the page shows what is sent.
  DesignerHome home;
  TestPage page;
  page.show();
  auto* text = new TTextView(&page);
  text->show();
  printer.Select("Raw");
  page.grab();
  const int at300 = text->height();
  printer.Select("Tsc203");
  text->update();
  page.grab();
  EXPECT_EQ(text->height(), at300);
}
