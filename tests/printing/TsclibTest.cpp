// libtsclib.so through dlopen, as the print job uses it: the bytes each call
// writes, the trace, text rasterisation and turning, and every way a job can fail
// to reach its printer.
#include "TempDir.h"
#include "TextRasterizer.h"
#include "TsclibApi.h"
#include "JobDelivery.h"
#include "TsclibJob.h"
#include "codepage/Codepage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// CP936 bytes of the texts used below.
const std::string kSongTi = "\xcb\xce\xcc\xe5";  // 宋体
const std::string kTuShu = "\xcd\xbc\xca\xe9";   // 图书

class TsclibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api.closeport();  // whatever an earlier test left open
  }

  std::string FilePort(const std::string& name = "job.prn") { return "file:" + (dir / name).string(); }

  TsclibApi& api = TsclibApi::Get();
  TempDir dir;
};

// A BITMAP command found in a job.
struct Bitmap {
  long x = 0, y = 0;
  int rowBytes = 0, height = 0, mode = 0;
  std::string data;

  bool Dot(int u, int v) const { return !(data[static_cast<size_t>(v) * rowBytes + u / 8] & (0x80 >> (u % 8))); }
};

// Every BITMAP command of a job, with its data checked to be whole and followed by CR LF.
std::vector<Bitmap> Bitmaps(const std::string& job) {
  std::vector<Bitmap> out;
  for (size_t at = job.find("BITMAP "); at != std::string::npos; at = job.find("BITMAP ", at)) {
    Bitmap b;
    char comma;
    std::istringstream head(job.substr(at + 7, 40));
    head >> b.x >> comma >> b.y >> comma >> b.rowBytes >> comma >> b.height >> comma >> b.mode >> comma;
    size_t dataAt = at + 7 + static_cast<size_t>(head.tellg());
    size_t size = static_cast<size_t>(b.rowBytes) * b.height;
    EXPECT_EQ(job.substr(dataAt + size, 2), "\r\n");
    b.data = job.substr(dataAt, size);
    out.push_back(b);
    at = dataAt + size;
  }
  return out;
}

std::string RunTextJob(TsclibApi& api, const std::string& port, const std::function<void()>& calls) {
  EXPECT_EQ(api.openport(port.c_str()), 1);
  calls();
  EXPECT_EQ(api.closeport(), 1) << api.lasterror();
  return ReadBytes(port.substr(5));
}

TEST_F(TsclibTest, KnownCallSequenceWritesExactTspl) {
  const std::string picture = std::string("BM\x00\r\n\x01", 6);  // bytes that look like line ends must pass untouched
  WriteBytes(dir / "pic.bmp", picture);
  const std::string picturePath = (dir / "pic.bmp").string();

  ASSERT_EQ(api.openport(FilePort().c_str()), 1) << api.lasterror();
  EXPECT_EQ(api.setup("110", "25", "2.0", "5", "0", "3", "1"), 1) << api.lasterror();
  EXPECT_EQ(api.clearbuffer(), 1);
  EXPECT_EQ(api.sendcommand("DIRECTION 1"), 1);
  EXPECT_EQ(api.barcode("24", "36", "128", "120", "1", "0", "2", "2", "1234567890"), 1) << api.lasterror();
  EXPECT_EQ(api.barcode("420", "36", "128", "120", "0", "270", "3", "3", ("A\"" + kTuShu).c_str()), 1)
      << api.lasterror();
  // Every code type goes as it is given; a QR code through sendcommand, its
  // content the UTF-8 bytes the printer encodes (no CP936 text).
  EXPECT_EQ(api.barcode("24", "200", "39C", "80", "1", "90", "2", "5", "LIB-7"), 1) << api.lasterror();
  EXPECT_EQ(api.barcode("24", "300", "CODA", "80", "0", "0", "3", "8", "A31234B"), 1) << api.lasterror();
  EXPECT_EQ(api.barcode("24", "400", "EAN13", "80", "1", "180", "2", "2", "978030640615"), 1) << api.lasterror();
  const std::string qr = "QRCODE 300,200,H,4,A,270,M2,S7,\"\xE5\x9B\xBE\xE4\xB9\xA6\xF0\x9F\x93\x9A\\[\"]\"";
  EXPECT_EQ(api.sendcommand(qr.c_str()), 1) << api.lasterror();
  EXPECT_EQ(api.downloadpcx(picturePath.c_str(), "Pic.Bmp"), 1) << api.lasterror();
  EXPECT_EQ(api.sendcommand("PUTBMP 24,-36,\"Pic.Bmp\""), 1);
  EXPECT_EQ(api.sendcommand("KILL \"Pic.Bmp\""), 1);
  EXPECT_EQ(api.setup("57.5", "30", "4", "8", "1", "2.5", "0"), 1) << api.lasterror();
  EXPECT_EQ(api.printlabel("1", "1"), 1);
  ASSERT_EQ(api.closeport(), 1) << api.lasterror();
  EXPECT_STREQ(api.lasterror(), "");

  EXPECT_EQ(ReadBytes(dir / "job.prn"),
            "SIZE 110 mm,25 mm\r\n"
            "GAP 3 mm,1 mm\r\n"
            "SPEED 2.0\r\n"
            "DENSITY 5\r\n"
            "CLS\r\n"
            "DIRECTION 1\r\n"
            "BARCODE 24,36,\"128\",120,1,0,2,2,\"1234567890\"\r\n"
            "BARCODE 420,36,\"128\",120,0,270,3,3,\"A\\[\"]" + kTuShu + "\"\r\n"
            "BARCODE 24,200,\"39C\",80,1,90,2,5,\"LIB-7\"\r\n"
            "BARCODE 24,300,\"CODA\",80,0,0,3,8,\"A31234B\"\r\n"
            "BARCODE 24,400,\"EAN13\",80,1,180,2,2,\"978030640615\"\r\n" +
            qr + "\r\n"
            "DOWNLOAD \"Pic.Bmp\",6," + picture + "\r\n"
            "PUTBMP 24,-36,\"Pic.Bmp\"\r\n"
            "KILL \"Pic.Bmp\"\r\n"
            "SIZE 57.5 mm,30 mm\r\n"
            "BLINE 2.5 mm,0 mm\r\n"
            "SPEED 4\r\n"
            "DENSITY 8\r\n"
            "PRINT 1,1\r\n");
}

TEST_F(TsclibTest, TraceRecordsEveryCallAsJsonLine) {
  ScopedEnv trace("TSCLIB_TRACE", (dir / "trace.jsonl").string());
  api.sendcommand("CLS");  // before openport: fails, and is traced all the same
  api.openport(FilePort().c_str());
  api.setup("110", "25", "2.0", "5", "0", "3", "1");
  api.clearbuffer();
  api.sendcommand(nullptr);
  api.windowsfont(10, 20, 32, 90, 0, 1, kSongTi.c_str(), ("\"\\" + kTuShu).c_str());
  api.barcode("24", "36", "128", "120", "1", "0", "2", "2", "1234567890");
  api.downloadpcx("/no/such.bmp", "Pic.Bmp");
  api.printlabel("1", "1");
  api.closeport();

  EXPECT_EQ(ReadBytes(dir / "trace.jsonl"),
            "{\"call\":\"sendcommand\",\"args\":[\"CLS\"]}\n"
            "{\"call\":\"openport\",\"args\":[\"" + FilePort() + "\"]}\n"
            "{\"call\":\"setup\",\"args\":[\"110\",\"25\",\"2.0\",\"5\",\"0\",\"3\",\"1\"]}\n"
            "{\"call\":\"clearbuffer\",\"args\":[]}\n"
            "{\"call\":\"sendcommand\",\"args\":[null]}\n"
            "{\"call\":\"windowsfont\",\"args\":[\"10\",\"20\",\"32\",\"90\",\"0\",\"1\",\"宋体\",\"\\\"\\\\图书\"]}\n"
            "{\"call\":\"barcode\",\"args\":[\"24\",\"36\",\"128\",\"120\",\"1\",\"0\",\"2\",\"2\",\"1234567890\"]}\n"
            "{\"call\":\"downloadpcx\",\"args\":[\"/no/such.bmp\",\"Pic.Bmp\"]}\n"
            "{\"call\":\"printlabel\",\"args\":[\"1\",\"1\"]}\n"
            "{\"call\":\"closeport\",\"args\":[]}\n");
}

// A trace asked for that cannot be kept stops the job before it starts, saying
// where; a job cancelled sends nothing and frees the port.
TEST_F(TsclibTest, UnwritableTraceAndCancelledJob) {
  {
    ScopedEnv trace("TSCLIB_TRACE", (dir / "no" / "such" / "trace.jsonl").string());
    EXPECT_EQ(api.openport(FilePort().c_str()), 0);
    EXPECT_NE(std::string(api.lasterror()).find("无法写入调用记录 TSCLIB_TRACE=" + (dir / "no" / "such").string()),
              std::string::npos)
        << api.lasterror();
    EXPECT_EQ(api.clearbuffer(), 0) << "no job was started";
  }
  ASSERT_EQ(api.openport(FilePort().c_str()), 1);
  api.sendcommand("CLS");
  api.printlabel("1", "1");
  EXPECT_EQ(api.cancelport(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "job.prn"));
  EXPECT_EQ(api.cancelport(), 1) << "without a job it does nothing";
  ASSERT_EQ(api.openport(FilePort().c_str()), 1) << "the port is free";
  EXPECT_EQ(api.closeport(), 1);
  EXPECT_EQ(ReadBytes(dir / "job.prn"), "");
}

TEST_F(TsclibTest, CallsOutsideAnOpenPortFail) {
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"setup", [&] { return api.setup("110", "25", "2.0", "5", "0", "3", "1"); }},
      {"clearbuffer", [&] { return api.clearbuffer(); }},
      {"sendcommand", [&] { return api.sendcommand("CLS"); }},
      {"windowsfont", [&] { return api.windowsfont(0, 0, 24, 0, 0, 0, kSongTi.c_str(), "A"); }},
      {"barcode", [&] { return api.barcode("0", "0", "128", "50", "1", "0", "2", "2", "1"); }},
      {"downloadpcx", [&] { return api.downloadpcx("x.bmp", "Pic.Bmp"); }},
      {"printlabel", [&] { return api.printlabel("1", "1"); }},
      {"closeport", [&] { return api.closeport(); }},
  };
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(), 0) << name;
    EXPECT_NE(std::string(api.lasterror()).find("openport"), std::string::npos) << name << ": " << api.lasterror();
  }
  EXPECT_EQ(api.openport(nullptr), 0);
  EXPECT_EQ(api.openport(""), 0);
  ASSERT_EQ(api.openport(FilePort().c_str()), 1);
  EXPECT_EQ(api.openport(FilePort("other.prn").c_str()), 0) << "a second openport must not drop the open job";
  EXPECT_NE(std::string(api.lasterror()).find("closeport"), std::string::npos) << api.lasterror();
  EXPECT_EQ(api.clearbuffer(), 1);
  EXPECT_EQ(api.closeport(), 1);
  EXPECT_EQ(ReadBytes(dir / "job.prn"), "CLS\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "other.prn"));
}

// Arguments that would break or add to the command line are refused, and a refused
// call leaves nothing in the job.
TEST_F(TsclibTest, InvalidArgumentsAreRefusedAndWriteNothing) {
  WriteBytes(dir / "pic.bmp", "BM");
  const std::string picture = (dir / "pic.bmp").string();
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"sensor 2", [&] { return api.setup("110", "25", "2.0", "5", "2", "3", "1"); }},
      {"width not a number", [&] { return api.setup("11O", "25", "2.0", "5", "0", "3", "1"); }},
      {"height with a line break", [&] { return api.setup("110", "25\r\nCLS", "2.0", "5", "0", "3", "1"); }},
      {"density 16", [&] { return api.setup("110", "25", "2.0", "16", "0", "3", "1"); }},
      {"null offset", [&] { return api.setup("110", "25", "2.0", "5", "0", "3", nullptr); }},
      {"command with a second line", [&] { return api.sendcommand("CLS\r\nPRINT 99,99"); }},
      {"barcode x not a number", [&] { return api.barcode("2 4", "36", "128", "120", "1", "0", "2", "2", "1"); }},
      {"barcode rotation 45", [&] { return api.barcode("24", "36", "128", "120", "1", "45", "2", "2", "1"); }},
      {"barcode type closing its quote", [&] { return api.barcode("24", "36", "128\"", "120", "1", "0", "2", "2", "1"); }},
      {"barcode content with a line break", [&] { return api.barcode("24", "36", "128", "120", "1", "0", "2", "2", "1\nPRINT 9"); }},
      {"barcode height 0", [&] { return api.barcode("24", "36", "128", "0", "1", "0", "2", "2", "1"); }},
      {"picture missing", [&] { return api.downloadpcx((dir / "none.bmp").string().c_str(), "Pic.Bmp"); }},
      {"picture name closing its quote", [&] { return api.downloadpcx(picture.c_str(), "Pic\".Bmp"); }},
      {"text rotation 45", [&] { return api.windowsfont(0, 0, 24, 45, 0, 0, kSongTi.c_str(), "A"); }},
      {"text height 0", [&] { return api.windowsfont(0, 0, 0, 0, 0, 0, kSongTi.c_str(), "A"); }},
      {"text style 16", [&] { return api.windowsfont(0, 0, 24, 0, 16, 0, kSongTi.c_str(), "A"); }},
      {"print 0 sets", [&] { return api.printlabel("0", "1"); }},
      {"print copies -1", [&] { return api.printlabel("1", "-1"); }},
  };
  ASSERT_EQ(api.openport(FilePort().c_str()), 1);
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(), 0) << name;
    EXPECT_STRNE(api.lasterror(), "") << name;
  }
  EXPECT_EQ(api.clearbuffer(), 1);
  EXPECT_STREQ(api.lasterror(), "") << "a call that succeeds clears the last error";
  ASSERT_EQ(api.closeport(), 1);
  EXPECT_EQ(ReadBytes(dir / "job.prn"), "CLS\r\n");
}

TEST_F(TsclibTest, UnwritableFileFailsAtCloseportAndLeavesNothingBehind) {
  struct Case {
    std::string port, inMessage;
  };
  std::filesystem::create_directory(dir / "taken");
  const std::vector<Case> cases = {
      {"file:" + (dir / "missing" / "job.prn").string(), "No such file or directory"},
      // A folder is said to be one; "." itself was "Device or resource busy".
      {"file:" + (dir / "taken").string(), "这是一个文件夹"},
      {"file:" + (dir / "taken" / ".").string(), "这是一个文件夹"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(api.openport(c.port.c_str()), 1);
    api.clearbuffer();
    EXPECT_EQ(api.closeport(), 0) << c.port;
    const std::string error = api.lasterror();
    EXPECT_NE(error.find("无法写入打印文件"), std::string::npos) << error;
    EXPECT_NE(error.find(c.port.substr(5)), std::string::npos) << error;
    EXPECT_NE(error.find(c.inMessage), std::string::npos) << error;
    EXPECT_EQ(api.clearbuffer(), 0) << "the port is closed after a failed delivery";
  }
  std::vector<std::filesystem::path> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::filesystem::path>{"taken"}) << "no temporary file may stay behind";
  EXPECT_TRUE(std::filesystem::is_empty(dir / "taken"));
}

// A label holds at most kMaxLabelBytes of commands, texts and pictures: past that
// the job is refused whole, every later call says why, and closeport sends nothing.
TEST_F(TsclibTest, ALabelTooLargeForAnyPrinterRefusesTheJob) {
  const std::string line(1 << 20, 'x');  // one command line of 1 MB
  const size_t fit = TsclibJob::kMaxLabelBytes / (line.size() + 2);
  ASSERT_EQ(api.openport(FilePort().c_str()), 1);
  for (size_t i = 0; i < fit; ++i) ASSERT_EQ(api.sendcommand(line.c_str()), 1) << api.lasterror();
  ASSERT_EQ(api.printlabel("1", "1"), 1) << "a printed label starts the count again";
  size_t accepted = 0;
  while (accepted <= fit && api.sendcommand(line.c_str()) == 1) ++accepted;
  EXPECT_EQ(accepted, fit);
  const std::string why = api.lasterror();
  EXPECT_NE(why.find("标签内容太大"), std::string::npos) << why;
  EXPECT_EQ(api.clearbuffer(), 0);
  EXPECT_EQ(api.lasterror(), why);
  EXPECT_EQ(api.closeport(), 0);
  EXPECT_EQ(api.lasterror(), why);
  EXPECT_FALSE(std::filesystem::exists(dir / "job.prn"));
  EXPECT_EQ(api.openport(FilePort().c_str()), 1) << "the refused job is over";
}

TEST_F(TsclibTest, FileReplacesAnEarlierJobWhole) {
  WriteBytes(dir / "job.prn", std::string(1000, 'x'));
  std::string job = RunTextJob(api, FilePort(), [&] { api.clearbuffer(); });
  EXPECT_EQ(job, "CLS\r\n");
  // A URI's scheme in capitals is the same scheme, not a CUPS queue's name.
  WriteBytes(dir / "job.prn", std::string(1000, 'x'));
  EXPECT_EQ(RunTextJob(api, "FILE:" + (dir / "job.prn").string(), [&] { api.clearbuffer(); }), "CLS\r\n");
}

// A listener on 127.0.0.1 that takes one connection and keeps what it reads.
class OneShotListener {
 public:
  // receiveBuffer: the accepted connection's, a printer's small one; 0 leaves the
  // kernel's, which grows to megabytes on loopback.
  explicit OneShotListener(int receiveBuffer = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 1) != 0)
      throw std::runtime_error("listener");
    // A job that never comes ends the wait instead of the test run.
    timeval patience{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~OneShotListener() {
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }

  // The next connection, for a test that plays the printer itself.
  int AcceptOne() { return accept(fd_, nullptr, nullptr); }

  void Accept() {
    reader_ = std::thread([this] {
      int c = accept(fd_, nullptr, nullptr);
      timeval patience{20, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
      char buf[4096];
      for (ssize_t n; (n = read(c, buf, sizeof buf)) > 0;) received_.append(buf, static_cast<size_t>(n));
      close(c);
    });
  }
  std::string Received() {
    reader_.join();
    return received_;
  }
  // Closing the listening socket leaves the port refusing connections.
  void Stop() {
    close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1, port_ = 0;
  std::thread reader_;
  std::string received_;
};

TEST_F(TsclibTest, SocketDeliversTheWholeJob) {
  OneShotListener printer;
  printer.Accept();
  // The scheme in any case.
  const std::string port = "SOCKET://127.0.0.1:" + std::to_string(printer.port());
  ASSERT_EQ(api.openport(port.c_str()), 1);
  api.setup("110", "25", "2.0", "5", "0", "3", "1");
  api.clearbuffer();
  api.windowsfont(24, 24, 40, 0, 0, 0, kSongTi.c_str(), kTuShu.c_str());
  api.printlabel("1", "1");
  ASSERT_EQ(api.closeport(), 1) << api.lasterror();
  std::string received = printer.Received();
  EXPECT_EQ(received.rfind("SIZE 110 mm,25 mm\r\nGAP 3 mm,1 mm\r\nSPEED 2.0\r\nDENSITY 5\r\nCLS\r\nBITMAP ", 0), 0u)
      << received.substr(0, 80);
  EXPECT_EQ(Bitmaps(received).size(), 1u);
  EXPECT_EQ(received.substr(received.size() - 11), "PRINT 1,1\r\n");
}

TEST_F(TsclibTest, UnreachableDestinationsGiveAClearError) {
  OneShotListener closed;
  closed.Stop();
  const std::string refused = "127.0.0.1:" + std::to_string(closed.port());
  ScopedEnv noCups("CUPS_SERVER", (dir / "no-cupsd.sock").string());
  struct Case {
    std::string port, inMessage;
  };
  const std::vector<Case> cases = {
      {"socket://" + refused, "无法连接打印机 " + refused + "：Connection refused"},
      {"socket://127.0.0.1:99999", "打印机地址无效"},
      {"socket://", "打印机地址无效"},
      {"no-such-queue", "无法把标签送到打印机“no-such-queue”："},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(api.openport(c.port.c_str()), 1);
    api.clearbuffer();
    EXPECT_EQ(api.closeport(), 0) << c.port;
    EXPECT_NE(std::string(api.lasterror()).find(c.inMessage), std::string::npos) << api.lasterror();
  }
}

// A printer that takes the connection, reads nothing and drops it with a reset
// has not printed: the job fails, it does not pass for delivered.
TEST_F(TsclibTest, APrinterThatResetsTheConnectionFailsTheJob) {
  OneShotListener listener;
  const int port = listener.port();
  std::thread printer([&] {
    const int c = listener.AcceptOne();
    ASSERT_GE(c, 0);
    pollfd p{c, POLLIN, 0};
    poll(&p, 1, 10000);  // the job has arrived, unread
    linger reset{1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(c);
  });
  const std::string where = "127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(api.openport(("socket://" + where).c_str()), 1);
  api.clearbuffer();
  EXPECT_EQ(api.closeport(), 0);
  EXPECT_NE(std::string(api.lasterror()).find("发送到打印机 " + where + " 中断"), std::string::npos)
      << api.lasterror();
  printer.join();
}

// How a socket printer takes a job decides it: the bound on a wait is time without
// progress (a byte taken or acknowledged), shortened here from its minute to 3 s.
// A printer that closes in order after reading everything has printed the job,
// even seconds later; one that pauses while it prints and reads on is waited for,
// and the wait is said. One that resets the connection, never closes, or pauses
// past the bound has not printed it: the job fails saying why, and a job that
// gives up resets the connection, so that the kernel's buffered rest never
// reaches the printer after the failure is reported (the clerk would print the
// job again, every label twice).
TEST_F(TsclibTest, ASocketJobWaitsForProgressAndResetsWhenItGivesUp) {
  enum class Printer { ClosesAt2s, ResetsAt2500ms, NeverCloses, PausesWithinTheBound, PausesPastTheBound };
  struct Case {
    const char* printer;
    Printer kind;
    size_t jobBytes;
    const char* inError;     // empty: delivered
    const char* inProgress;  // what the wait says; empty: nothing
  } cases[] = {
      {"reads all, closes 2 s after accepting", Printer::ClosesAt2s, 20000, "", "等待打印机"},
      {"reads a little, resets 2.5 s after accepting", Printer::ResetsAt2500ms, 20000, "Connection reset by peer",
       "等待打印机"},
      {"reads all, never closes", Printer::NeverCloses, 20000, "打印机 3 秒没有关闭连接，无法确认它已读完全部数据",
       "等待打印机"},
      // Far more than the kernels on both sides hold, so that the pauses are felt.
      {"reads 64 KB, pauses 1.5 s, twice, then the rest", Printer::PausesWithinTheBound, 16 << 20, "", "暂停接收数据"},
      {"reads 64 KB, pauses past the bound", Printer::PausesPastTheBound, 16 << 20, "打印机 3 秒没有接收数据",
       "暂停接收数据"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    OneShotListener listener(64 << 10);
    std::atomic<bool> jobEnded{false};
    size_t received = 0;
    bool resetSeen = false;
    std::thread printer([&] {
      const int s = listener.AcceptOne();
      if (s < 0) return;
      const auto accepted = std::chrono::steady_clock::now();
      std::vector<char> buf(64 << 10);
      const auto readAll = [&] {
        for (ssize_t n; (n = read(s, buf.data(), buf.size())) != 0;) {
          if (n < 0) {
            resetSeen = errno == ECONNRESET;
            break;
          }
          received += static_cast<size_t>(n);
        }
      };
      // 64 KB, read whole.
      const auto readChunk = [&] {
        for (size_t got = 0; got < buf.size();) {
          const ssize_t n = read(s, buf.data(), buf.size() - got);
          if (n <= 0) return;
          got += static_cast<size_t>(n);
          received += static_cast<size_t>(n);
        }
      };
      switch (c.kind) {
        case Printer::ResetsAt2500ms: {
          const ssize_t n = read(s, buf.data(), 100);
          if (n > 0) received += static_cast<size_t>(n);
          std::this_thread::sleep_until(accepted + std::chrono::milliseconds(2500));
          linger reset{1, 0};
          setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          break;
        }
        case Printer::ClosesAt2s:
          readAll();
          std::this_thread::sleep_until(accepted + std::chrono::seconds(2));
          break;
        case Printer::NeverCloses:
          readAll();
          while (!jobEnded) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          break;
        case Printer::PausesWithinTheBound:
          for (int pause = 0; pause < 2; ++pause) {
            readChunk();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
          }
          readAll();
          break;
        case Printer::PausesPastTheBound:
          readChunk();
          while (!jobEnded) std::this_thread::sleep_for(std::chrono::milliseconds(50));
          readAll();  // what still arrives after the failure was reported
          break;
      }
      close(s);
    });
    const std::string where = "127.0.0.1:" + std::to_string(listener.port());
    tsclib::TDeliveryWait wait;
    wait.StallMs = 3000;
    std::vector<std::string> heard;
    wait.Progress = [&](const std::string& text) { heard.push_back(text); };
    std::string error;
    try {
      tsclib::DeliverJob("socket://" + where, std::string(c.jobBytes, 'x'), wait);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    jobEnded = true;
    printer.join();
    const std::string said = heard.empty() ? std::string() : heard.front();
    if (*c.inProgress) {
      EXPECT_NE(said.find(c.inProgress), std::string::npos) << said;
      EXPECT_NE(said.find("（最多等待 3 秒）"), std::string::npos) << said;
    } else {
      EXPECT_EQ(heard.size(), 0u) << said;
    }
    if (!*c.inError) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(received, c.jobBytes);
      continue;
    }
    EXPECT_NE(error.find("发送到打印机 " + where + " 中断："), std::string::npos) << error;
    EXPECT_NE(error.find(c.inError), std::string::npos) << error;
    if (c.kind == Printer::PausesPastTheBound) {
      EXPECT_TRUE(resetSeen) << "the connection ended in order after " << received << " bytes";
      EXPECT_LT(received, size_t{1} << 20);
    }
  }
}

namespace {

// Reads fd (non-blocking) until the writer has written and closed, or 10 seconds.
std::string ReadUntilWriterCloses(int fd) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 100);
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    else if (n == 0 && !got.empty()) break;  // before the writer came, an empty pipe reads as its end too
  }
  return got;
}

bool IsNode(const std::filesystem::path& p, mode_t type) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

}  // namespace

// A pipe takes the job as it is: renaming a file over it would replace the node,
// and its reader would get nothing.
TEST_F(TsclibTest, AFileDestinationThatIsAPipeIsWrittenAsItIs) {
  const std::filesystem::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(in, 0);
  std::string received;
  std::thread reader([&] { received = ReadUntilWriterCloses(in); });
  ASSERT_EQ(api.openport(("file:" + fifo.string()).c_str()), 1);
  api.clearbuffer();
  EXPECT_EQ(api.closeport(), 1) << api.lasterror();
  reader.join();
  close(in);
  EXPECT_EQ(received, "CLS\r\n");
  EXPECT_TRUE(IsNode(fifo, S_IFIFO));

  // A reader that goes away mid-job fails it, and the program survives the broken pipe.
  const int early = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(early, 0);
  std::thread quitter([&] {
    pollfd p{early, POLLIN, 0};
    poll(&p, 1, 10000);
    close(early);
  });
  ASSERT_EQ(api.openport(("file:" + fifo.string()).c_str()), 1);
  const std::string line(1000, 'x');
  for (int i = 0; i < 300; ++i) api.sendcommand(line.c_str());  // more than a pipe holds
  EXPECT_EQ(api.closeport(), 0);
  EXPECT_NE(std::string(api.lasterror()).find("Broken pipe"), std::string::npos) << api.lasterror();
  quitter.join();

  // Nobody reading: the job fails once the reader has had its time to appear.
  ASSERT_EQ(api.openport(("file:" + fifo.string()).c_str()), 1);
  EXPECT_EQ(api.closeport(), 0);
  EXPECT_NE(std::string(api.lasterror()).find("没有程序在读取这个管道"), std::string::npos) << api.lasterror();
  EXPECT_TRUE(IsNode(fifo, S_IFIFO));
}

// Device nodes (a USB printer's /dev/usb/lp0) are written as they are, and a
// socket or a disk is refused; none of them is replaced by a file.
TEST_F(TsclibTest, AFileDestinationThatIsADeviceIsWrittenAsItIs) {
  const std::filesystem::path null = dir / "null", full = dir / "full", sock = dir / "sock";
  if (mknod(null.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0 || mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
    GTEST_SKIP() << "making device nodes needs CAP_MKNOD";
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  struct Case {
    std::filesystem::path node;
    mode_t type;
    const char* inError;  // empty: delivered
  } cases[] = {
      {null, S_IFCHR, ""},
      {full, S_IFCHR, "No space left on device"},
      {sock, S_IFSOCK, "这不是普通文件、管道或打印设备"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node.string());
    ASSERT_EQ(api.openport(("file:" + c.node.string()).c_str()), 1);
    api.clearbuffer();
    EXPECT_EQ(api.closeport(), *c.inError ? 0 : 1) << api.lasterror();
    EXPECT_NE(std::string(api.lasterror()).find(c.inError), std::string::npos) << api.lasterror();
    EXPECT_TRUE(IsNode(c.node, c.type));
  }
  close(listening);
}

// A symbolic link at a file: destination is followed to what it names, and that
// is written as a file, a pipe or a device is: the link stays a link (a rename
// onto its path once turned it, /dev/stdout among them, into a plain file). A link
// that leads nowhere is refused, and nothing is made.
TEST_F(TsclibTest, AFileDestinationThatIsALinkWritesWhatItNames) {
  const std::filesystem::path file = dir / "real.prn", fifo = dir / "fifo", sub = dir / "sub";
  std::filesystem::create_directory(sub);
  WriteBytes(file, "an earlier job");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(file, dir / "to-file");
  std::filesystem::create_symlink("to-file", dir / "to-link");  // relative, through another link
  std::filesystem::create_symlink("../real.prn", sub / "up");
  std::filesystem::create_symlink(fifo, dir / "to-fifo");
  std::filesystem::create_symlink(dir / "missing.prn", dir / "dangling");
  struct Case {
    std::filesystem::path link;
    std::filesystem::path named;  // empty: refused
  } cases[] = {
      {dir / "to-file", file}, {dir / "to-link", file}, {sub / "up", file}, {dir / "to-fifo", fifo}, {dir / "dangling", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.string());
    const auto before = std::filesystem::read_symlink(c.link);
    std::string received;
    std::thread reader;
    int in = -1;
    if (c.named == fifo) {
      in = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(in, 0);
      reader = std::thread([&] { received = ReadUntilWriterCloses(in); });
    }
    ASSERT_EQ(api.openport(("file:" + c.link.string()).c_str()), 1);
    api.clearbuffer();
    const int delivered = api.closeport();
    if (reader.joinable()) reader.join();
    if (in >= 0) close(in);
    EXPECT_TRUE(std::filesystem::is_symlink(c.link));
    EXPECT_EQ(std::filesystem::read_symlink(c.link), before);
    if (c.named.empty()) {
      EXPECT_EQ(delivered, 0);
      EXPECT_NE(std::string(api.lasterror()).find("这是符号链接，它指向的文件不存在"), std::string::npos)
          << api.lasterror();
      EXPECT_FALSE(std::filesystem::exists(dir / "missing.prn"));
      continue;
    }
    EXPECT_EQ(delivered, 1) << api.lasterror();
    if (c.named == fifo) {
      EXPECT_EQ(received, "CLS\r\n");
      EXPECT_TRUE(IsNode(fifo, S_IFIFO));
    } else {
      EXPECT_EQ(ReadBytes(file), "CLS\r\n");
      EXPECT_TRUE(IsNode(file, S_IFREG));
      WriteBytes(file, "an earlier job");
    }
  }
  // Nothing was left beside the file or the links.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"dangling", "fifo", "real.prn", "sub", "to-fifo", "to-file", "to-link"}));
}

// The dots of a turned text are the upright dots turned counter-clockwise about
// the anchor, as a Windows font's escapement turns it and as the designer shows
// it (barcodes and pictures turn the same way): the text's top-left corner stays
// at the anchor.
TEST_F(TsclibTest, WindowsfontTurnsCounterClockwiseAboutTheAnchor) {
  std::vector<Bitmap> b;
  RunTextJob(api, FilePort(), [&] {
    for (int rotation : {0, 90, 180, 270, -90, 450})
      EXPECT_EQ(api.windowsfont(500, 400, 48, rotation, 0, 0, kSongTi.c_str(), kTuShu.c_str()), 1) << api.lasterror();
  });
  b = Bitmaps(ReadBytes(dir / "job.prn"));
  ASSERT_EQ(b.size(), 6u);
  const Bitmap& up = b[0];
  const int h = up.height;
  const int w = b[1].height;  // the upright width without its padding
  EXPECT_EQ(up.x, 500);
  EXPECT_EQ(up.y, 400);
  EXPECT_EQ(up.rowBytes, (w + 7) / 8);
  EXPECT_EQ(up.mode, 1) << "text is ORed so it does not blank what lies under its box";
  EXPECT_GT(h, 48);
  // Where each turn puts the box, and where upright dot (u, v) lands inside it.
  struct Turn {
    long x, y;
    int width, height;
    std::function<std::pair<int, int>(int, int)> at;
  };
  const std::vector<Turn> turns = {
      {500, 400 - w, h, w, [&](int u, int v) { return std::pair(v, w - 1 - u); }},
      {500 - w, 400 - h, w, h, [&](int u, int v) { return std::pair(w - 1 - u, h - 1 - v); }},
      {500 - h, 400, h, w, [&](int u, int v) { return std::pair(h - 1 - v, u); }},
  };
  for (size_t i = 0; i < turns.size(); ++i) {
    const Bitmap& t = b[i + 1];
    const Turn& e = turns[i];
    SCOPED_TRACE(90 * (i + 1));
    EXPECT_EQ(t.x, e.x);
    EXPECT_EQ(t.y, e.y);
    EXPECT_EQ(t.rowBytes, (e.width + 7) / 8);
    EXPECT_EQ(t.height, e.height);
    int mismatches = 0, dots = 0;
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) {
        auto [tx, ty] = e.at(u, v);
        dots += up.Dot(u, v);
        mismatches += up.Dot(u, v) != t.Dot(tx, ty);
      }
    EXPECT_GT(dots, 100);
    EXPECT_EQ(mismatches, 0);
  }
  EXPECT_EQ(b[4].data, b[3].data) << "-90 is 270";
  EXPECT_EQ(b[5].data, b[1].data) << "450 is 90";
}

TEST_F(TsclibTest, WindowsfontSendsOnlyThePartOnTheLabel) {
  RunTextJob(api, FilePort(), [&] {
    api.windowsfont(100, 100, 40, 0, 0, 0, kSongTi.c_str(), kTuShu.c_str());
    api.windowsfont(10, 100, 40, 270, 0, 0, kSongTi.c_str(), kTuShu.c_str());  // reaches left of the label
    api.windowsfont(0, 0, 40, 180, 0, 0, kSongTi.c_str(), kTuShu.c_str());
    api.windowsfont(100, 100, 40, 0, 0, 0, kSongTi.c_str(), "");
  });
  std::vector<Bitmap> b = Bitmaps(ReadBytes(dir / "job.prn"));
  ASSERT_EQ(b.size(), 2u) << "a text wholly off the label and an empty text send nothing";
  EXPECT_EQ(b[1].x, 0);
  EXPECT_EQ(b[1].y, 100);
  EXPECT_LT(b[1].rowBytes * 8, b[0].height) << "the turned text is cut at the left edge";
}

// The horizontal strokes of a character in a bitmap: the groups of adjacent rows
// that hold a run of at least `minRun` printed dots. A stroke lost, or two run
// into one, changes the count; a vertical stroke or a serif is shorter than the run.
int HorizontalStrokes(const Bitmap& b, int minRun) {
  int strokes = 0;
  bool inStroke = false;
  for (int v = 0; v < b.height; ++v) {
    int run = 0, longest = 0;
    for (int u = 0; u < b.rowBytes * 8; ++u) {
      run = b.Dot(u, v) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    const bool stroke = longest >= minRun;
    strokes += stroke && !inStroke;
    inStroke = stroke;
  }
  return strokes;
}

// Song style draws its horizontal strokes a twentieth of the em thick or less: at
// the heights labels use, less than a dot. Each must still print, apart from its
// neighbours, at 5, 6 and 8 points as the print job asks for them (3 dots a point
// at 200 dpi, 4 at 300).
TEST_F(TsclibTest, SmallTextKeepsEveryHorizontalStroke) {
  struct Character {
    const char* text;  // UTF-8
    int strokes;
    // Below this height the strokes and the rows between them need about every row
    // the glyph has, and two strokes print as one bar.
    int fromHeight;
  };
  const Character characters[] = {
      {"一", 1, 0}, {"二", 2, 0}, {"三", 3, 0}, {"王", 3, 0}, {"十", 1, 0}, {"土", 2, 0},
      {"工", 2, 0}, {"上", 2, 0}, {"下", 1, 0}, {"日", 3, 0}, {"目", 4, 0}, {"田", 3, 0},
      {"言", 5, 0}, {"書", 8, 18}, {"量", 9, 24},
  };
  std::vector<std::pair<int, const Character*>> sent;  // height, character of each BITMAP
  const std::string job = RunTextJob(api, FilePort(), [&] {
    for (int points : {5, 6, 8})
      for (int dotsPerPoint : {3, 4}) {
        const int height = points * dotsPerPoint;
        for (const Character& c : characters) {
          if (height < c.fromHeight) continue;
          const std::string text = codepage::ToAnsi(c.text);
          ASSERT_NE(text, "?") << c.text;
          ASSERT_EQ(api.windowsfont(100, 100, height, 0, 0, 0, kSongTi.c_str(), text.c_str()), 1) << api.lasterror();
          sent.emplace_back(height, &c);
        }
      }
  });
  const std::vector<Bitmap> b = Bitmaps(job);
  ASSERT_EQ(b.size(), sent.size());
  for (size_t i = 0; i < b.size(); ++i) {
    const auto [height, c] = sent[i];
    const int quarterEm = (height + 3) / 4;  // the short stroke of 上 is about that long
    EXPECT_EQ(HorizontalStrokes(b[i], quarterEm), c->strokes) << c->text << " at " << height << " dots";
  }
}

// The cache of rasterised texts must never hand out another text's dots: each
// argument that changes the picture changes the bytes, while a repeat and a move
// change nothing but the position.
TEST_F(TsclibTest, RepeatedTextIsIdenticalAndEveryArgumentCounts) {
  struct Variant {
    const char* what;
    int height, rotation, style, underline;
    std::string face, text;
  };
  const std::vector<Variant> variants = {
      {"base", 40, 0, 0, 0, kSongTi, kTuShu},
      {"height", 41, 0, 0, 0, kSongTi, kTuShu},
      {"rotation", 40, 180, 0, 0, kSongTi, kTuShu},
      {"style", 40, 0, 2, 0, kSongTi, kTuShu},
      {"underline", 40, 0, 0, 1, kSongTi, kTuShu},
      {"face", 40, 0, 0, 0, "\xba\xda\xcc\xe5" /* 黑体 */, kTuShu},
      {"text", 40, 0, 0, 0, kSongTi, "\xcd\xbc\xca\xe9\xa3\xa1" /* 图书！ */},
  };
  std::string job = RunTextJob(api, FilePort(), [&] {
    for (const Variant& v : variants)
      api.windowsfont(300, 300, v.height, v.rotation, v.style, v.underline, v.face.c_str(), v.text.c_str());
    api.windowsfont(300, 300, 40, 0, 0, 0, kSongTi.c_str(), kTuShu.c_str());
    api.windowsfont(320, 330, 40, 0, 0, 0, kSongTi.c_str(), kTuShu.c_str());
  });
  std::vector<Bitmap> b = Bitmaps(job);
  ASSERT_EQ(b.size(), variants.size() + 2);
  for (size_t i = 1; i < variants.size(); ++i) EXPECT_NE(b[i].data, b[0].data) << variants[i].what;
  EXPECT_EQ(b[variants.size()].data, b[0].data);
  EXPECT_EQ(b[variants.size() + 1].data, b[0].data);
  EXPECT_EQ(b[variants.size() + 1].x, 320);
  EXPECT_EQ(b[variants.size() + 1].y, 330);
  // The same text in a later job is the same bytes.
  std::string again = RunTextJob(api, FilePort("again.prn"),
                                 [&] { api.windowsfont(300, 300, 40, 0, 0, 0, kSongTi.c_str(), kTuShu.c_str()); });
  EXPECT_EQ(Bitmaps(again).at(0).data, b[0].data);
}

// Texts put together from glyphs drawn for earlier texts are the dots a fresh
// rasteriser draws for them: in every turn and style, with a glyph from a fallback
// font, and after the glyph cache was emptied.
TEST(TextRasterizerTest, TextsFromCachedGlyphsMatchFreshOnes) {
  TextRasterizer warm;
  for (int i = 0; i < 50; ++i)
    for (int height : {30, 40})
      for (int turn : {0, 90, 180, 270})
        for (int style : {0, TextRasterizer::kBold | TextRasterizer::kItalic})
          warm.Render("宋体", height, turn, style, false, "藏书馆图 " + std::to_string(i) + " I247/ABC");
  for (int turn : {0, 90, 180, 270})
    for (int style : {0, TextRasterizer::kBold | TextRasterizer::kItalic}) {
      SCOPED_TRACE(testing::Message() << turn << " " << style);
      const std::string text = "图书馆藏书 I247.5/3001 第9册 ½";
      TextRasterizer fresh;
      const TextRasterizer::Dots& a = warm.Render("宋体", 40, turn, style, true, text);
      const TextRasterizer::Dots& b = fresh.Render("宋体", 40, turn, style, true, text);
      EXPECT_EQ(a.width, b.width);
      EXPECT_EQ(a.height, b.height);
      EXPECT_EQ(a.left, b.left);
      EXPECT_EQ(a.top, b.top);
      EXPECT_TRUE(a.dots == b.dots);
    }
}

// libtsclib's calls are one job at a time under one lock; its text and glyph
// caches are shared by every job of the process. Jobs from several threads take
// turns and each gets its own texts whole (run under ThreadSanitizer too).
TEST_F(TsclibTest, TsclibThreadsShareTheGlyphCacheSafely) {
  // Each thread's texts are new to the library, so their glyphs are drawn and
  // found in the cache while the other threads wait for the port.
  const auto texts = [&](size_t t) {
    for (int i = 0; i < 20; ++i)
      api.windowsfont(24, 24, 40, (i % 4) * 90, 0, 0, kSongTi.c_str(),
                      (kTuShu + std::to_string(t * 1000 + static_cast<size_t>(i))).c_str());
  };
  std::vector<std::thread> threads;
  std::vector<std::string> jobs(4);
  for (size_t t = 0; t < jobs.size(); ++t)
    threads.emplace_back([&, t] {
      const std::string port = FilePort("thread" + std::to_string(t) + ".prn");
      // Another thread's job holds the port until it closes it.
      while (api.openport(port.c_str()) != 1) std::this_thread::yield();
      texts(t);
      api.closeport();
      jobs[t] = ReadBytes(port.substr(5));
    });
  for (std::thread& t : threads) t.join();
  for (size_t t = 0; t < jobs.size(); ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(Bitmaps(jobs[t]).size(), 20u);
    EXPECT_TRUE(jobs[t] == RunTextJob(api, FilePort("again.prn"), [&] { texts(t); }));
  }
}

TEST(TextRasterizerTest, WindowsChineseFaceNamesMapToTheirStyle) {
  TextRasterizer r;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"宋体", "Noto Serif CJK SC"},
      {"SimSun", "Noto Serif CJK SC"},
      {"黑体", "Noto Sans CJK SC"},
      {"Microsoft YaHei", "Noto Sans CJK SC"},
      {"楷体", "AR PL UKai CN"},
      {"KaiTi", "AR PL UKai CN"},
  };
  for (const auto& [face, family] : cases) {
    EXPECT_EQ(r.MatchFamily(face, 0), family) << face;
    EXPECT_EQ(r.MatchFamily(face, TextRasterizer::kBold), family) << face;
  }
}

}  // namespace

// The faces a text item offers: the Windows names first, each standing for an
// installed face of its style, then what fontconfig has for Chinese and Latin.
TEST(TextRasterizerTest, FacesForChineseAndLatinText) {
  const std::vector<std::string> families = TextRasterizer::Families();
  for (const char* family : {"Noto Serif CJK SC", "Noto Sans CJK SC", "AR PL UKai CN", "DejaVu Sans"})
    EXPECT_NE(std::find(families.begin(), families.end(), family), families.end()) << family;
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  TextRasterizer r;
  for (const std::string& name : TextRasterizer::ChineseNames()) EXPECT_TRUE(r.HasFace(name)) << name;
  EXPECT_FALSE(r.HasFace("方正书宋_不存在"));
}
