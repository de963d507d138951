// Runs a program of the build with extra environment variables, in a chosen
// folder and under bounds on its memory and processor time, and collects its exit
// status, standard output and standard error.
#pragma once

#include <fcntl.h>
#include <spawn.h>  // for the tests that start a program in the background themselves
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

struct ProcessResult {
  int exitCode = -1;
  std::string out, err;
};

struct ProcessOptions {
  // Set in the child's environment, replacing a variable of the same name.
  std::map<std::string, std::string> env;
  // The child's current folder; empty: the test's own.
  std::filesystem::path cwd;
  // Bound on the child's memory, 0 for none. A plain build limits its address
  // space (RLIMIT_AS). AddressSanitizer reserves terabytes of address space for
  // its shadow, so a sanitizer build bounds the resident memory instead
  // (hard_rss_limit_mb: the runtime ends the program with a report past it), with
  // a small quarantine.
  // ThreadSanitizer builds run without a memory bound.
  size_t memoryMb = 0;
  // Bound on the child's processor time (RLIMIT_CPU), 0 for none: past it the
  // child gets SIGXCPU, five seconds later SIGKILL.
  int cpuSeconds = 0;
  // What the child reads on standard input; empty: nothing (/dev/null).
  std::string input{};
};

inline std::string SlurpFile(const std::string& path) {
  std::string data;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
  }
  return data;
}

namespace process_detail {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

}  // namespace process_detail

// Output goes through temporary files rather than pipes, so a chatty program can
// never block on a full pipe while the test waits for it.
inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const ProcessOptions& options) {
  std::map<std::string, std::string> env = options.env;
  if (options.memoryMb > 0 && process_detail::kAddressSanitizer) {
    std::string asan = env.count("ASAN_OPTIONS") ? env["ASAN_OPTIONS"] : "";
    if (asan.empty())
      if (const char* inherited = std::getenv("ASAN_OPTIONS")) asan = inherited;
    // What the program has freed is kept back by the runtime (256 MB by default) to
    // catch late uses; counted as resident, it would charge the program for memory
    // it gave back. A small quarantine still catches the uses that come soon after.
    env["ASAN_OPTIONS"] = asan + (asan.empty() ? "" : ":") + "hard_rss_limit_mb=" + std::to_string(options.memoryMb) +
                          ":quarantine_size_mb=16";
  }

  char outName[] = "/tmp/tw-out-XXXXXX", errName[] = "/tmp/tw-err-XXXXXX", inName[] = "/tmp/tw-in-XXXXXX";
  const int outFd = mkstemp(outName), errFd = mkstemp(errName);
  int inFd = -1;
  if (!options.input.empty()) {
    inFd = mkstemp(inName);
    if (inFd < 0 || write(inFd, options.input.data(), options.input.size()) != static_cast<ssize_t>(options.input.size()) ||
        lseek(inFd, 0, SEEK_SET) != 0)
      throw std::runtime_error("cannot write the input of " + program);
    unlink(inName);
  }

  // Everything the child needs is made before fork: between fork and exec only
  // async-signal-safe calls are allowed in a process that may have threads.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (!env.count(s.substr(0, s.find('=')))) envStrings.push_back(s);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string cwd = options.cwd.string();
  rlimit memory{}, cpu{};
  const bool limitMemory = options.memoryMb > 0 && !process_detail::kAddressSanitizer &&
                           !process_detail::kThreadSanitizer;
  memory.rlim_cur = memory.rlim_max = static_cast<rlim_t>(options.memoryMb) << 20;
  cpu.rlim_cur = static_cast<rlim_t>(options.cpuSeconds);
  cpu.rlim_max = static_cast<rlim_t>(options.cpuSeconds) + 5;

  // The child reports a failure to start through this pipe, which exec closes.
  int startPipe[2] = {-1, -1};
  if (pipe2(startPipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot start " + program);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = inFd >= 0 ? inFd : open("/dev/null", O_RDONLY);
    if (in >= 0 && dup2(in, 0) >= 0 && dup2(outFd, 1) >= 0 && dup2(errFd, 2) >= 0 &&
        (cwd.empty() || chdir(cwd.c_str()) == 0) && (!limitMemory || setrlimit(RLIMIT_AS, &memory) == 0) &&
        (options.cpuSeconds <= 0 || setrlimit(RLIMIT_CPU, &cpu) == 0))
      execve(program.c_str(), argv.data(), envp.data());
    const int err = errno;
    (void)!write(startPipe[1], &err, sizeof err);
    _exit(127);
  }
  close(startPipe[1]);
  int startError = 0;
  const bool started = pid > 0 && read(startPipe[0], &startError, sizeof startError) != sizeof startError;
  close(startPipe[0]);
  close(outFd);
  close(errFd);
  if (inFd >= 0) close(inFd);
  ProcessResult r;
  if (pid > 0) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  r.out = SlurpFile(outName);
  r.err = SlurpFile(errName);
  unlink(outName);
  unlink(errName);
  if (!started) throw std::runtime_error("cannot start " + program + ": " + std::strerror(startError));
  return r;
}

inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env = {}) {
  return RunProcess(program, args, ProcessOptions{env, {}, 0, 0, {}});
}
