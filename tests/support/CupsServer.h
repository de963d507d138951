// A private CUPS scheduler for one test: its own configuration in a temporary
// folder, a Unix socket instead of a port, and raw queues whose device is a socket
// listener, which receives a job byte for byte as a network label printer would.
// Clients in this process reach it through CUPS_SERVER.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

class CupsServer {
 public:
  // `dir` must be empty and stay for the life of the server.
  explicit CupsServer(const std::filesystem::path& dir) : dir_(dir) {
    namespace fs = std::filesystem;
    for (const char* sub : {"run", "spool", "cache", "state", "log", "tmp", "ppd", "ssl"})
      fs::create_directories(dir_ / sub);
    const passwd* lp = getpwnam("lp");
    const group* lpg = getgrnam("lp");
    if (!lp || !lpg) throw std::runtime_error("the lp account is missing");
    // cupsd runs its children as lp, which must be able to reach and write these.
    chmod(dir_.c_str(), 0755);
    for (auto& e : fs::recursive_directory_iterator(dir_)) {
      chown(e.path().c_str(), lp->pw_uid, lpg->gr_gid);
      chmod(e.path().c_str(), e.is_directory() ? 0775 : 0664);
    }
    chown(dir_.c_str(), 0, lpg->gr_gid);
    socket_ = (dir_ / "run" / "cups.sock").string();
    std::ofstream(dir_ / "cupsd.conf") << "Listen " << socket_ << "\n"
                                       << "LogLevel warn\nErrorPolicy abort-job\nBrowsing No\n"
                                       << "WebInterface No\nDefaultAuthType None\nMaxJobs 0\n"
                                       << "PreserveJobFiles No\nPreserveJobHistory Yes\n"
                                       << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                       << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                       << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                       << "</Policy>\n";
    std::ofstream(dir_ / "cups-files.conf")
        << "User lp\nGroup lp\nSystemGroup root\n"
        << "ServerRoot " << dir_.string() << "\nRequestRoot " << (dir_ / "spool").string() << "\nCacheDir "
        << (dir_ / "cache").string() << "\nStateDir " << (dir_ / "state").string() << "\nTempDir "
        << (dir_ / "tmp").string() << "\nAccessLog " << (dir_ / "log/access_log").string() << "\nErrorLog "
        << (dir_ / "log/error_log").string() << "\nPageLog " << (dir_ / "log/page_log").string()
        << "\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice Yes\n";

    const std::string conf = (dir_ / "cupsd.conf").string(), files = (dir_ / "cups-files.conf").string();
    std::vector<const char*> argv = {"/usr/sbin/cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0)
      throw std::runtime_error("cannot start cupsd");
    setenv("CUPS_SERVER", socket_.c_str(), 1);
    cupsSetServer(socket_.c_str());
    int status = 0;
    for (int i = 0; i < 200 && !std::filesystem::exists(socket_); ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {  // it gave up at once
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!std::filesystem::exists(socket_)) {
      Stop();
      throw std::runtime_error("cupsd did not start: " + ErrorLog());
    }
  }
  ~CupsServer() { Stop(); }
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  // Adds an enabled raw queue that sends its jobs to `deviceUri`.
  void AddRawQueue(const std::string& name, const std::string& deviceUri) {
    Run({"/usr/sbin/lpadmin", "-h", socket_.c_str(), "-p", name.c_str(), "-E", "-v", deviceUri.c_str(), "-m",
         "raw"});
  }

  std::string ErrorLog() const {
    std::ifstream in(dir_ / "log" / "error_log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::string& socket() const { return socket_; }

 private:
  static void Run(std::vector<const char*> argv) {
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0)
      throw std::runtime_error(std::string("cannot run ") + argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(std::string(argv[0]) + " failed");
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
  }

  std::filesystem::path dir_;
  std::string socket_;
  pid_t pid_ = -1;
};
