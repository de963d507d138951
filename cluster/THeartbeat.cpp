/*
 * Reads, validates and stores the heartbeat address in Heartbeat.ini under the program folder, and
 * sends one GET to it on request. Url and Beat turn every exception into a plain return value, so
 * a heartbeat problem never reaches the caller's sync.
 */
#include "THeartbeat.h"

#include "folder/ProgramFolder.h"
#include "folder/SharedFolder.h"
#include "http/EHttpError.h"
#include "http/THttpClient.h"
#include "ini/TIniFile.h"

#include <stdexcept>
#include <system_error>

namespace {

constexpr const char* kSection = "Heartbeat";
constexpr const char* kKey = "Url";

}  // namespace

std::filesystem::path THeartbeat::File() { return ProgramFolder(ShelfsyncFolders) / "Heartbeat.ini"; }

// Any failure to read the file gives an empty address, which callers take as the heartbeat being
// off.
std::string THeartbeat::Url() {
  try {
    return TIniFile(File()).ReadString(kSection, kKey, "");
  } catch (const std::exception&) {
    return {};
  }
}

std::string THeartbeat::Origin(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url.substr(0, 40);
  const size_t end = url.find_first_of("/?#", scheme + 3);
  std::string origin = url.substr(0, end);
  // User and password before the host are no one's business either.
  if (const size_t at = origin.rfind('@'); at != std::string::npos) origin.erase(scheme + 3, at - scheme - 2);
  return origin;
}

void THeartbeat::SetUrl(const std::string& url) {
  if (!url.empty()) {
    for (const char ch : url) {
      const auto c = static_cast<unsigned char>(ch);
      if (c <= 0x20 || c >= 0x7f)
        throw std::invalid_argument(c == ' ' ? "心跳地址中不能有空格" : "心跳地址中只能有 ASCII 可见字符");
    }
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    const size_t host = url.find("://") + 3;
    if (!web || host >= url.size() || url.find_first_of("/?#", host) == host)
      throw std::invalid_argument("心跳地址必须以 http:// 或 https:// 开头，后面是主机名：" + url);
  }
  try {
    TIniFile ini(File());
    ini.WriteString(kSection, kKey, url);
    ini.UpdateFile(PrivateFileMode(File().parent_path()));
  } catch (const std::system_error& e) {
    throw std::runtime_error("无法保存心跳地址 " + File().string() + "：" + e.code().message());
  } catch (const std::exception& e) {
    throw std::runtime_error("无法保存心跳地址 " + File().string() + "：" + e.what());
  }
}

// A Get that returns normally means success; any exception's text becomes the result.
std::string THeartbeat::Beat(const std::string& url, const std::atomic<bool>* cancel) {
  try {
    THttpClient http;
    http.UserAgent = "shelfsync";
    http.Accept = "*/*";
    http.ForceEncodeParams = false;
    http.Cancel = cancel;
    http.Get(url);
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}
