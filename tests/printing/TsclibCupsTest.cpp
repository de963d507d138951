// A job delivered to a CUPS queue: a private cupsd, reachable only through a Unix
// socket in the test's folder, with a raw queue whose device is a listener on
// 127.0.0.1, which receives exactly what a network label printer would.
#include "CupsServer.h"
#include "SocketSink.h"
#include "TempDir.h"
#include "TsclibApi.h"

#include <gtest/gtest.h>

TEST(TsclibCupsTest, RawQueueDeliversTheJobByteForByte) {
  if (geteuid() != 0) GTEST_SKIP() << "cupsd needs root to start its helpers as lp";
  TempDir dir;
  CupsServer cups(dir.path());
  SocketSink printer;
  cups.AddRawQueue("label", "socket://127.0.0.1:" + std::to_string(printer.port()));

  TsclibApi& api = TsclibApi::Get();
  api.closeport();
  ASSERT_EQ(api.openport("label"), 1);
  api.setup("60", "30", "2.0", "8", "0", "2", "0");
  api.clearbuffer();
  api.barcode("24", "24", "128", "96", "1", "0", "2", "2", "\xcd\xbc\xca\xe9");
  api.printlabel("1", "1");
  ASSERT_EQ(api.closeport(), 1) << api.lasterror();
  const std::vector<std::string> jobs = printer.WaitForJobs(1);
  ASSERT_EQ(jobs.size(), 1u) << cups.ErrorLog();
  EXPECT_EQ(jobs[0],
            "SIZE 60 mm,30 mm\r\nGAP 2 mm,0 mm\r\nSPEED 2.0\r\nDENSITY 8\r\nCLS\r\n"
            "BARCODE 24,24,\"128\",96,1,0,2,2,\"\xcd\xbc\xca\xe9\"\r\nPRINT 1,1\r\n");

  ASSERT_EQ(api.openport("no-such-queue"), 1);
  EXPECT_EQ(api.closeport(), 0);
  EXPECT_NE(std::string(api.lasterror()).find("无法把标签送到打印机“no-such-queue”："), std::string::npos)
      << api.lasterror();
}
