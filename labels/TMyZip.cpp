#include "TMyZip.h"

#include "DesignerUtils.h"
#include "LabelFile.h"
#include "PackageSettings.h"
#include "codepage/Codepage.h"
#include "folder/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// Templates are a settings file and a few bitmaps; anything near these sizes is
// not a template, and refusing it keeps a hostile package from taking the memory.
constexpr int64_t kMaxPackageBytes = 256LL << 20;
constexpr int64_t kMaxPayloadBytes = 256LL << 20;
// deflate cannot shrink data by more than about 1032:1, so a payload size beyond
// that many times the compressed bytes cannot be true.
constexpr int64_t kMaxDeflateRatio = 1032;
// A header names a settings file and one bitmap per picture, at most
// kMaxControlCount + 1 members of two keys each (a few hundred bytes with the
// longest file names); a header past these bounds is not a template's.
constexpr TIniFile::Limits kHeaderLimits{4u << 20, 2 * (kMaxControlCount + 2), 4 * (kMaxControlCount + 2)};

std::string SysError(const std::string& what, const fs::path& path, int err) {
  return what + " " + path.string() + ": " + std::strerror(err);
}

void AppendInt32(std::string& s, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

int32_t Int32At(std::string_view s, size_t pos) {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(s[pos + i]);
  return static_cast<int32_t>(u);
}

// Appends the whole content of `path` to `to`, read straight into place.
void AppendWholeFile(const fs::path& path, std::string& to) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EZipError(SysError("无法打开文件", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw EZipError(SysError("无法读取文件", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
  }
  if (st.st_size > kMaxPackageBytes || to.size() + static_cast<size_t>(st.st_size) > kMaxPayloadBytes) {
    ::close(fd);
    throw EZipError("文件过大 " + path.string());
  }
  const size_t start = to.size();
  to.resize(start + static_cast<size_t>(st.st_size));
  size_t done = start;
  while (done < to.size()) {
    ssize_t n = ::read(fd, to.data() + done, to.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      to.resize(start);
      throw EZipError(SysError("无法读取文件", path, err));
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// Writes `bytes` to `path`, replacing a file of that name. A symbolic link at that
// name is not followed, so a member never lands outside its folder.
void WriteWholeFile(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  if (fd < 0) throw EZipError(SysError("无法创建文件", path, errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw EZipError(SysError("无法写入文件", path, err));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw EZipError(SysError("无法写入文件", path, errno));
}

}  // namespace

TMyZip::TMyZip() : FKey(kPackageKey) {}

std::string TMyZip::ScrambleCopy(std::string_view Source) const {
  std::string target(Source);
  int c = 0;
  for (char& b : target) {
    const int r = c % 12;
    if (r != 0) b = static_cast<char>(b ^ FKey[r - 1]);
    c = c >= 10000 ? 0 : c + 1;
  }
  return target;
}

std::string TMyZip::DeflateToFile(std::string_view Data, int Level) {
  int level = 1;
  switch (Level) {
    case 1: level = 0; break;
    case 2: level = 1; break;
    case 3: level = Z_DEFAULT_COMPRESSION; break;
    case 4: level = 9; break;
  }
  if (Data.size() > static_cast<size_t>(INT32_MAX)) throw EZipError("数据包过大");
  z_stream zs{};
  if (deflateInit(&zs, level) != Z_OK) throw EZipError("压缩失败");
  std::string out(deflateBound(&zs, static_cast<uLong>(Data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
  zs.avail_in = static_cast<uInt>(Data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  const size_t written = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw EZipError("压缩失败");
  out.resize(written);
  AppendInt32(out, static_cast<int32_t>(Data.size()));
  return out;
}

bool TMyZip::ListFolder() {
  FFileCount = 0;
  std::error_code ec;
  fs::directory_iterator it(FFolder, ec), end;
  if (ec) throw EZipError(SysError("无法读取目录", FFolder, ec.value()));
  for (; it != end; it.increment(ec)) {
    // Only files are members: folders are not entered, and devices or pipes are
    // not something a template holds (reading a pipe could block for ever).
    std::error_code sec;
    if (!it->is_regular_file(sec)) continue;
    const std::string name = it->path().filename().string();
    if (codepage::FromAnsi(codepage::ToAnsi(name)) != name)
      throw EZipError("文件名 " + name + " 无法保存在数据包中");
    ++FFileCount;
    FHeader.WriteInteger("List", "FileCount", FFileCount);
    FHeader.WriteString(std::to_string(FFileCount), "FileName", name);
  }
  if (ec) throw EZipError(SysError("无法读取目录", FFolder, ec.value()));
  return FFileCount > 0;
}

bool TMyZip::AppendMembers(std::string& Data) {
  for (int32_t n = 1; n <= FFileCount; ++n) {
    const std::string section = std::to_string(n);
    const std::string name = FHeader.ReadString(section, "FileName", "");
    const size_t before = Data.size();
    AppendWholeFile(FFolder / name, Data);
    FHeader.WriteInteger(section, "FileSize", static_cast<int>(Data.size() - before));
  }
  return FFileCount >= 1;
}

bool TMyZip::PackFolder(const fs::path& Folder, const fs::path& PackageFile, const std::string& Password) {
  FFolder = Folder;
  FPassword = Password;
  FHeader = TIniFile();
  if (!ListFolder()) return false;
  std::string data;
  AppendMembers(data);
  FHeader.WriteString("List", "PassWord", FPassword);
  const std::string header = ScrambleCopy(FHeader.ToAnsi());
  FHeader = TIniFile();
  data += header;
  AppendInt32(data, static_cast<int32_t>(header.size()));
  const std::string package = DeflateToFile(data, 3);

  try {
    WriteFileAtomically(PackageFile, package);
  } catch (const std::system_error& e) {
    throw EZipError(SysError("无法写入文件", PackageFile, e.code().value()));
  }
  return true;
}

bool TMyZip::InflatePackage(std::string_view Package, const std::string& Name, std::string& Payload) {
  Payload.clear();
  if (Package.size() < 4) return false;
  if (static_cast<int64_t>(Package.size()) > kMaxPackageBytes) throw EZipError("文件过大 " + Name);
  const int64_t size = Int32At(Package, Package.size() - 4);
  if (size < 0 || size > kMaxPayloadBytes || size > static_cast<int64_t>(Package.size()) * kMaxDeflateRatio + 64)
    throw EZipError("文件不完整或错误的数据包 " + Name);

  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw EZipError("解压失败 " + Name);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Package.data()));
  zs.avail_in = static_cast<uInt>(Package.size());
  // The buffer grows with what the stream really yields (at most twice that), so
  // a false size costs nothing until the data is there.
  Payload.resize(std::min<size_t>(static_cast<size_t>(size), std::max<size_t>(Package.size() * 4, 4096)));
  size_t produced = 0;
  int rc = Z_OK;
  while (static_cast<int64_t>(produced) < size) {
    if (produced == Payload.size()) Payload.resize(std::min<size_t>(static_cast<size_t>(size), Payload.size() * 2));
    zs.next_out = reinterpret_cast<Bytef*>(Payload.data() + produced);
    zs.avail_out = static_cast<uInt>(Payload.size() - produced);
    rc = inflate(&zs, Z_NO_FLUSH);
    produced = Payload.size() - zs.avail_out;
    if (rc != Z_OK) break;
  }
  Payload.resize(produced);
  inflateEnd(&zs);
  if (rc != Z_OK && rc != Z_STREAM_END)
    throw EZipError("解压失败 " + Name + ": " + (rc == Z_BUF_ERROR ? "数据不完整" : "数据错误"));
  if (static_cast<int64_t>(Payload.size()) < size) throw EZipError("文件不完整或错误的数据包 " + Name);
  return true;
}

void TMyZip::ListMembers(std::string_view Payload, size_t MemberEnd, std::vector<TMember>& Members) const {
  // Members are the sections named 0 .. FileCount in ascending order, as the
  // header was written; iterating the sections that exist rather than every
  // number keeps a huge FileCount from turning into a long loop.
  std::map<int32_t, const TIniFile::Section*> sections;
  for (const TIniFile::Section& s : FHeader.Sections()) {
    int32_t n = 0;
    if (!TIniFile::TryStrToInt(s.Name, n) || std::to_string(n) != s.Name || n < 0 || n > FFileCount) continue;
    sections.try_emplace(n, &s);
  }
  size_t pos = 0;
  for (const auto& [n, section] : sections) {
    const std::string key = std::to_string(n);
    std::string name = FHeader.ReadString(key, "FileName", "");
    if (name.empty()) continue;
    const int size = FHeader.ReadInteger(key, "FileSize", 0);
    if (size < 0 || static_cast<size_t>(size) > MemberEnd - pos)
      throw EZipError("数据包中 " + name + " 的大小超出数据范围");
    Members.push_back({std::move(name), Payload.substr(pos, static_cast<size_t>(size))});
    pos += static_cast<size_t>(size);
  }
}

bool TMyZip::ReadMembers(std::string_view Payload, const std::string& Name, const std::string& Password,
                         std::vector<TMember>& Members) {
  Members.clear();
  FPassword = Password;
  if (Payload.size() < 4) throw EZipError("文件不完整或错误的数据包 " + Name);
  const int32_t headerLength = Int32At(Payload, Payload.size() - 4);
  if (headerLength < 0 || static_cast<size_t>(headerLength) > Payload.size() - 4)
    throw EZipError("文件不完整或错误的数据包 " + Name);
  const size_t memberEnd = Payload.size() - 4 - static_cast<size_t>(headerLength);
  try {
    if (static_cast<size_t>(headerLength) > kHeaderLimits.Bytes)
      throw EIniLimit("包头有 " + std::to_string(headerLength) + " 字节，超过上限 " +
                      std::to_string(kHeaderLimits.Bytes) + " 字节");
    FHeader = TIniFile::FromAnsi(ScrambleCopy(Payload.substr(memberEnd, headerLength)), kHeaderLimits);
  } catch (const EIniLimit& e) {
    throw EZipError("文件不完整或错误的数据包 " + Name + "（" + e.what() + "）");
  }
  // The header holds the password: it is dropped on every way out.
  struct Drop {
    TIniFile& header;
    ~Drop() { header = TIniFile(); }
  } drop{FHeader};
  if (FHeader.ReadString("List", "PassWord", "") != FPassword) return false;
  FFileCount = FHeader.ReadInteger("List", "FileCount", 0);
  ListMembers(Payload, memberEnd, Members);
  return true;
}

bool TMyZip::UnpackPackage(const fs::path& PackageFile, const fs::path& Folder, const std::string& Password) {
  FLastFailure.clear();
  std::error_code ec;
  if (!fs::is_directory(Folder, ec) && ::mkdir(Folder.c_str(), 0777) != 0)
    throw EZipError("创建目录 " + Folder.string() + " 失败：" + std::strerror(errno));
  FFolder = Folder;

  std::string package, payload;
  AppendWholeFile(PackageFile, package);
  const std::string name = PackageFile.string();
  if (!InflatePackage(package, name, payload)) {
    FLastFailure = "文件不完整或错误的数据包 " + name;
    WriteErrorLog(FLastFailure);
    return false;
  }
  package = std::string();
  WriteWholeFile(TagwrightFolder() / "ls.dat", payload);

  std::vector<TMember> members;
  if (!ReadMembers(payload, name, Password, members)) {
    FLastFailure = "文件密码错误 " + name;
    WriteErrorLog(FLastFailure);
    return false;
  }
  // A name is used only as a bare file name; the bytes of any other are passed over.
  for (const TMember& m : members)
    if (IsBareFileName(m.FileName)) WriteWholeFile(FFolder / m.FileName, m.Bytes);
  return true;
}
