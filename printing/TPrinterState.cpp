#include "TPrinterState.h"

#include "json/JsonString.h"
#include "text/AsciiText.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

// What a state says, one row per TSPL status bit; CUPS's reasons are said by
// the same names and texts. Printing alone is no reason to hold a job back.
struct TReason {
  unsigned char Bit;
  const char* Name;
  const char* Text;
  bool Blocks;
};

// The first eight rows match the status byte bit by bit. The rows with Bit 0 never match a byte
// and come only from CUPS. The rows' order is the order in which reasons are said.
constexpr TReason kReasons[] = {
    {0x01, "head-open", "打印头打开", true},   {0x02, "paper-jam", "卡纸", true},
    {0x04, "paper-empty", "缺纸", true},       {0x08, "ribbon-empty", "碳带用完", true},
    {0x10, "paused", "已暂停", true},          {0x20, "printing", "正在打印", false},
    {0x40, "cover-open", "打印机盖打开", true}, {0x80, "other-error", "其它错误", true},
    {0, "offline", "脱机", true},              {0, "stopped", "已停止", true},
    {0, "not-accepting", "不接受打印任务", true},
};

const TReason* Named(const std::string& name) {
  for (const TReason& r : kReasons)
    if (name == r.Name) return &r;
  return nullptr;
}

// The state from the reasons found, each said once, in the table's order.
TPrinterState FromReasons(std::vector<std::string> names, int statusByte) {
  TPrinterState s;
  s.StatusByte = statusByte;
  s.Kind = TPrinterState::EKind::Ready;
  std::string said;
  for (const TReason& r : kReasons) {
    bool found = false;
    // A table name listed twice is still said once, as each row is checked once.
    for (const std::string& n : names) found = found || n == r.Name;
    if (!found) continue;
    s.Reasons.push_back(r.Name);
    said += (said.empty() ? "" : "、") + std::string(r.Text);
    if (r.Blocks) s.Kind = TPrinterState::EKind::NotReady;
  }
  // A CUPS reason without a name of ours is said as CUPS says it.
  for (const std::string& n : names)
    if (!Named(n)) {
      s.Reasons.push_back(n);
      said += (said.empty() ? "" : "、") + n;
      s.Kind = TPrinterState::EKind::NotReady;
    }
  if (s.Kind == TPrinterState::EKind::NotReady) s.Text = "未就绪：" + said;
  else s.Text = said.empty() ? "就绪" : "就绪，" + said;
  return s;
}

// One CUPS reason in our names: "" for one that does not hold a job back (a
// warning or a report, such as media-low).
std::string CupsReason(std::string reason) {
  for (const char* suffix : {"-warning", "-report"})
    if (reason.size() > std::strlen(suffix) && reason.ends_with(suffix)) return {};
  // "-error" is dropped before the lookup, so "media-jam-error" and "media-jam" both give
  // "paper-jam".
  if (reason.ends_with("-error")) reason.resize(reason.size() - 6);
  static const std::pair<const char*, const char*> kMap[] = {
      {"media-empty", "paper-empty"},   {"media-needed", "paper-empty"},      {"media-jam", "paper-jam"},
      {"cover-open", "cover-open"},     {"door-open", "cover-open"},          {"interlock-open", "head-open"},
      {"marker-supply-empty", "ribbon-empty"}, {"toner-empty", "ribbon-empty"}, {"offline", "offline"},
      {"paused", "paused"},             {"none", ""},
  };
  for (const auto& [cups, ours] : kMap)
    if (reason == cups) return ours;
  // A reason not in the map, such as "spool-area-full", is kept as CUPS names it, and FromReasons
  // then counts it as holding the job back.
  return reason;
}

// socket://host[:port]: the host (brackets off an IPv6 address) and the port.
bool SplitAddress(const std::string& address, std::string& host, std::string& port) {
  port = "9100";
  // "[::1]:9101" gives host "::1" and port "9101"; "[::1]" keeps port 9100; anything after "]"
  // other than ":" is refused.
  if (address.rfind('[', 0) == 0) {
    const size_t close = address.find(']');
    if (close == std::string::npos) return false;
    host = address.substr(1, close - 1);
    if (close + 1 < address.size()) {
      if (address[close + 1] != ':') return false;
      port = address.substr(close + 2);
    }
  } else {
    // Without a colon, rfind gives npos, so the whole text is the host and the port stays 9100;
    // "printer:" gives an empty port and is refused.
    const size_t colon = address.rfind(':');
    host = address.substr(0, colon);
    if (colon != std::string::npos) port = address.substr(colon + 1);
  }
  return !host.empty() && !port.empty();
}

// Closes the descriptor on every return path of AskSocket; a failed socket() leaves -1, which is
// not closed.
class TSocket {
 public:
  explicit TSocket(int fd) : FFd(fd) {}
  ~TSocket() {
    if (FFd >= 0) ::close(FFd);
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  int FFd;
};

// Never negative: a deadline already passed gives 0, so poll returns at once.
int RemainingMs(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

TPrinterState AskSocket(const std::string& address) {
  std::string host, port;
  if (!SplitAddress(address, host, port)) return TPrinterState::Unknown("打印机地址无效：" + address);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int err = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); err != 0)
    return TPrinterState::Unknown("无法解析地址 " + host + "：" + gai_strerror(err));
  // Only the first address getaddrinfo returns is tried. The socket is non-blocking so that the
  // connect can be bounded by the deadline.
  TSocket s(socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int connected = s.FFd < 0 ? -1 : connect(s.FFd, found->ai_addr, found->ai_addrlen);
  // errno is kept at once, before freeaddrinfo can change it.
  const int connectError = errno;
  freeaddrinfo(found);
  // One deadline covers both the connect and the answer, so the two together take at most
  // kAnswerMs.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TPrinterState::kAnswerMs);
  if (connected != 0) {
    pollfd p{s.FFd, POLLOUT, 0};
    int err = connectError;
    socklen_t len = sizeof err;
    // A connect still in progress is waited for until the deadline, and its result is read from
    // SO_ERROR. A poll that times out counts as ETIMEDOUT, and any other failure keeps connect's
    // errno.
    if (s.FFd >= 0 && connectError == EINPROGRESS && poll(&p, 1, RemainingMs(end)) == 1)
      getsockopt(s.FFd, SOL_SOCKET, SO_ERROR, &err, &len);
    else if (connectError == EINPROGRESS)
      err = ETIMEDOUT;
    if (err != 0) return TPrinterState::Unknown("无法连接 " + address + "：" + std::strerror(err));
  }
  static const char kAsk[] = {'\x1b', '!', '?'};
  // MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE, so the failure is reported
  // instead.
  if (send(s.FFd, kAsk, sizeof kAsk, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kAsk))
    return TPrinterState::Unknown("无法向打印机发送状态查询：" + std::string(std::strerror(errno)));
  unsigned char answer[16];
  pollfd p{s.FFd, POLLIN, 0};
  if (poll(&p, 1, RemainingMs(end)) != 1) return TPrinterState::Unknown("打印机在 2 秒内没有应答状态查询");
  const ssize_t n = recv(s.FFd, answer, sizeof answer, 0);
  if (n <= 0) return TPrinterState::Unknown("打印机没有应答状态查询就关闭了连接");
  // The answer is one byte; anything more is not a TSPL printer's status. A
  // moment is given for the rest of a longer answer to show.
  ssize_t more = 0;
  // After a single byte, 100 ms more are given for a longer answer to arrive; if more arrives, the
  // answer is not taken as a status.
  if (n == 1 && poll(&p, 1, 100) == 1) more = recv(s.FFd, answer + 1, sizeof answer - 1, 0);
  if (n > 1 || more > 0) return TPrinterState::Unknown("打印机的应答不是状态字节");
  return TPrinterState::FromStatusByte(answer[0]);
}

TPrinterState AskCups(const std::string& queue) {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
  if (!dest) return TPrinterState::Unknown("CUPS 中没有这个打印机，或 CUPS 调度程序没有应答");
  const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
  const char* reasons = cupsGetOption("printer-state-reasons", dest->num_options, dest->options);
  const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  // A missing printer-is-accepting-jobs counts as accepting, and missing reasons count as "none".
  TPrinterState s = state ? TPrinterState::FromCups(std::atoi(state), !accepting || std::strcmp(accepting, "false") != 0,
                                                    reasons ? reasons : "none")
                          : TPrinterState::Unknown("CUPS 没有给出打印机的状态");
  cupsFreeDests(1, dest);
  return s;
}

}  // namespace

TPrinterState TPrinterState::Unknown(const std::string& Why) {
  TPrinterState s;
  s.Text = "状态未知：" + Why;
  return s;
}

TPrinterState TPrinterState::FromStatusByte(unsigned char Byte) {
  std::vector<std::string> names;
  for (const TReason& r : kReasons)
    if (Byte & r.Bit) names.push_back(r.Name);
  return FromReasons(names, Byte);
}

TPrinterState TPrinterState::FromCups(int State, bool Accepting, const std::string& CupsReasons) {
  std::vector<std::string> names;
  // Looping while at <= size treats an empty string, or a trailing comma, as one empty piece,
  // which CupsReason turns into "" and which is then skipped.
  for (size_t at = 0; at <= CupsReasons.size();) {
    size_t comma = CupsReasons.find(',', at);
    if (comma == std::string::npos) comma = CupsReasons.size();
    const std::string name = CupsReason(std::string(asciitext::Trim(CupsReasons.substr(at, comma - at))));
    if (!name.empty()) names.push_back(name);
    at = comma + 1;
  }
  // A stopped queue holds every job whatever its reasons say.
  if (State == 5 && names.empty()) names.push_back("stopped");
  if (!Accepting) names.push_back("not-accepting");
  if (State == 4) names.push_back("printing");
  // -1 marks that no status byte came, which Json writes as null.
  return FromReasons(names, -1);
}

TPrinterState TPrinterState::Ask(const std::string& Destination) {
  if (asciitext::StartsWithText(Destination, "socket://")) return AskSocket(Destination.substr(9));
  if (asciitext::StartsWithText(Destination, "file:")) return Unknown("文件没有打印机状态");
  return AskCups(Destination);
}

int TPrinterState::ExitStatus() const { return Kind == EKind::Ready ? 0 : Kind == EKind::NotReady ? 1 : 3; }

std::string TPrinterState::Json(const std::string& Destination) const {
  std::string out = "{\"destination\":";
  AppendJsonString(out, Destination);
  out += ",\"state\":";
  AppendJsonString(out, Kind == EKind::Ready ? "ready" : Kind == EKind::NotReady ? "not-ready" : "unknown");
  out += ",\"reasons\":[";
  for (size_t i = 0; i < Reasons.size(); ++i) {
    if (i) out += ',';
    AppendJsonString(out, Reasons[i]);
  }
  out += "],\"status_byte\":" + (StatusByte < 0 ? std::string("null") : std::to_string(StatusByte)) + ",\"text\":";
  AppendJsonString(out, Text);
  return out + "}";
}
