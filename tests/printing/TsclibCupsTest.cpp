// A job delivered to a CUPS queue: a private cupsd, reachable only through a Unix
// socket in the test's folder, with a raw queue whose device is a listener on
// 127.0.0.1, which receives exactly what a network label printer would.
#include "TempDir.h"
#include "TsclibApi.h"

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace {

int Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
}

int RunToEnd(const std::vector<std::string>& argv) {
  pid_t pid = Spawn(argv);
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return status;
}

// cupsd started in the foreground on its own configuration, stopped at the end.
class PrivateCupsd {
 public:
  explicit PrivateCupsd(const std::filesystem::path& root) : socket_(root / "run" / "cups.sock") {
    for (const char* d : {"run", "spool", "cache", "state", "tmp", "log"}) std::filesystem::create_directory(root / d);
    std::ofstream(root / "cupsd.conf") << "Listen " << socket_.string() << "\nLogLevel warn\nWebInterface No\n"
                                       << "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n"
                                       << "<Location />\nOrder allow,deny\nAllow all\n</Location>\n";
    const std::string r = root.string();
    // cupsd refuses to run its helpers as root; they run as lp, which must reach the folders.
    std::ofstream(root / "cups-files.conf")
        << "User lp\nGroup lp\nSystemGroup root\nServerRoot " << r << "\nRequestRoot " << r << "/spool\nCacheDir " << r
        << "/cache\nStateDir " << r << "/state\nTempDir " << r << "/tmp\nAccessLog " << r
        << "/log/access_log\nErrorLog " << r << "/log/error_log\nPageLog " << r
        << "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice Yes\n";
    const passwd* lp = getpwnam("lp");
    std::filesystem::permissions(root, std::filesystem::perms(0755));
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
      if (lp && chown(e.path().c_str(), lp->pw_uid, lp->pw_gid) != 0) break;
    pid_ = Spawn({"cupsd", "-f", "-c", r + "/cupsd.conf", "-s", r + "/cups-files.conf"});
    for (int i = 0; i < 100 && pid_ > 0 && !std::filesystem::exists(socket_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~PrivateCupsd() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0 && std::filesystem::exists(socket_); }
  std::string server() const { return socket_.string(); }

 private:
  std::filesystem::path socket_;
  pid_t pid_ = -1;
};

TEST(TsclibCupsTest, RawQueueDeliversTheJobByteForByte) {
  if (geteuid() != 0) GTEST_SKIP() << "cupsd needs root to start its helpers as lp";
  if (RunToEnd({"sh", "-c", "command -v cupsd >/dev/null && command -v lpadmin >/dev/null"}) != 0)
    GTEST_SKIP() << "cupsd or lpadmin missing";
  TempDir dir;
  PrivateCupsd cupsd(dir.path());
  ASSERT_TRUE(cupsd.running());
  ScopedEnv server("CUPS_SERVER", cupsd.server());
  cupsSetServer(nullptr);  // forget any server this process talked to before

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  timeval patience{20, 0};  // a job that never comes ends the wait instead of the test run
  setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  std::string received;
  std::thread printer([&] {
    int c = accept(listener, nullptr, nullptr);
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char buf[4096];
    for (ssize_t n; (n = read(c, buf, sizeof buf)) > 0;) received.append(buf, static_cast<size_t>(n));
    close(c);
  });
  struct Joiner {
    std::thread& t;
    ~Joiner() {
      if (t.joinable()) t.join();
    }
  } joiner{printer};
  ASSERT_EQ(RunToEnd({"lpadmin", "-p", "label", "-E", "-v", "socket://127.0.0.1:" + std::to_string(ntohs(a.sin_port)),
                 "-m", "raw"}),
            0);

  TsclibApi& api = TsclibApi::Get();
  api.closeport();
  ASSERT_EQ(api.openport("label"), 1);
  api.setup("60", "30", "2.0", "8", "0", "2", "0");
  api.clearbuffer();
  api.barcode("24", "24", "128", "96", "1", "0", "2", "2", "\xcd\xbc\xca\xe9");
  api.printlabel("1", "1");
  ASSERT_EQ(api.closeport(), 1) << api.lasterror();
  printer.join();
  close(listener);
  EXPECT_EQ(received,
            "SIZE 60 mm,30 mm\r\nGAP 2 mm,0 mm\r\nSPEED 2.0\r\nDENSITY 8\r\nCLS\r\n"
            "BARCODE 24,24,\"128\",96,1,0,2,2,\"\xcd\xbc\xca\xe9\"\r\nPRINT 1,1\r\n");

  ASSERT_EQ(api.openport("no-such-queue"), 1);
  EXPECT_EQ(api.closeport(), 0);
  EXPECT_NE(std::string(api.lasterror()).find("无法把标签送到打印机“no-such-queue”："), std::string::npos)
      << api.lasterror();
}

}  // namespace
