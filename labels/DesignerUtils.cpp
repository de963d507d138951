#include "DesignerUtils.h"

#include "LabelFile.h"
#include "PackageSettings.h"
#include "TMyZip.h"
#include "codepage/Codepage.h"
#include "folder/ProgramFolder.h"
#include "ini/TIniFile.h"

#include <QDateTime>
#include <QLocale>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cups/cups.h>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path TagwrightFolder() { return ProgramFolder(TagwrightFolders); }

bool ReadPrinterInfo(const std::string& PrinterName) {
  // An empty name would ask CUPS for the default destination instead.
  if (PrinterName.empty()) return false;
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, PrinterName.c_str(), nullptr);
  if (!dest) return false;
  cupsFreeDests(1, dest);
  return true;
}

bool ClearFolder(const fs::path& Folder) {
  // The folder is emptied through its path; the process's current folder stays as
  // it was, so a relative path the user gave (a package, a print file) keeps
  // naming the same file for the whole run.
  DIR* dir = ::opendir(Folder.c_str());
  if (!dir) throw std::system_error(errno, std::generic_category(), "无法进入目录 " + Folder.string());
  bool result = true;
  const int fd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    struct stat st {};
    // A read-only file is kept, as Windows keeps it, so that a file the user
    // protected is not lost with the working files.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode) ||
        (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) || ::unlinkat(fd, e->d_name, 0) != 0)
      result = false;
  }
  if (::closedir(dir) != 0) result = false;
  return result;
}

bool ResetFolder(const fs::path& Folder) {
  std::error_code ec;
  if (fs::is_directory(Folder, ec)) {
    ClearFolder(Folder);
    return true;
  }
  return ::mkdir(Folder.c_str(), 0777) == 0;
}

void RotateCanvas(const QImage& Source, QPoint SourceCentre, QImage& Target, long double Angle, QPoint TargetCentre) {
  const long double a = Angle / 180.0L * 3.14159265358979323846264338327950288L;
  // An indexed target (a one-bit bitmap) takes colour indices: the source's own
  // when both share a colour table, else the target's nearest colour.
  const bool sameIndexed = Source.colorCount() > 0 && Source.format() == Target.format() &&
                           Source.colorTable() == Target.colorTable();
  const QList<QRgb> targetColours = Target.colorTable();
  const auto nearestIndex = [&](QRgb c) {
    uint best = 0;
    int bestDistance = INT_MAX;
    for (int k = 0; k < targetColours.size(); ++k) {
      const QRgb t = targetColours[k];
      const int d = std::abs(qRed(t) - qRed(c)) + std::abs(qGreen(t) - qGreen(c)) + std::abs(qBlue(t) - qBlue(c));
      if (d < bestDistance) bestDistance = d, best = static_cast<uint>(k);
    }
    return best;
  };
  const auto round = [](long double v) { return static_cast<long long>(std::nearbyint(v)); };
  for (int i = 0; i < Source.width(); ++i) {
    for (int j = 0; j < Source.height(); ++j) {
      const long long dx = i - SourceCentre.x();
      const long long dy = SourceCentre.y() - j;
      const long double theta = std::atan2(static_cast<long double>(dy), static_cast<long double>(dx));
      const long double r = static_cast<long double>(round(std::sqrt(static_cast<long double>(dx * dx + dy * dy))));
      const long long x = TargetCentre.x() + round(r * std::cos(theta + a));
      const long long y = TargetCentre.y() - round(r * std::sin(theta + a));
      if (x < 0 || y < 0 || x >= Target.width() || y >= Target.height()) continue;
      if (sameIndexed)
        Target.setPixel(static_cast<int>(x), static_cast<int>(y), static_cast<uint>(Source.pixelIndex(i, j)));
      else if (!targetColours.isEmpty())
        Target.setPixel(static_cast<int>(x), static_cast<int>(y), nearestIndex(Source.pixel(i, j)));
      else
        Target.setPixelColor(static_cast<int>(x), static_cast<int>(y), Source.pixelColor(i, j));
    }
  }
}

bool IsBareFileName(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." &&
         Name.find_first_of(std::string_view("\\/:\0", 4)) == std::string::npos;
}

TLabelRec ReadTemplatePackage(const fs::path& PackageFile) {
  const fs::path folder = TagwrightFolder() / "printLabel";
  // Said as what it is, a settings file that cannot be read, not a damaged template.
  const std::string password = ReadPackagePassword();
  try {
    // A folder that cannot be made is reported by the unpack, which creates it.
    ResetFolder(folder);
    TMyZip zip;
    if (!zip.UnpackPackage(PackageFile, folder, password)) throw TemplateError(zip.LastFailure());
  } catch (const EZipError& e) {
    throw TemplateError(e.what());
  } catch (const std::system_error& e) {
    throw TemplateError(e.what());
  }
  // A package without its settings file is no template; taken for one, it would
  // print labels of 0 x 0 mm.
  std::error_code ec;
  if (!fs::exists(folder / "Label", ec)) throw TemplateError("数据包 " + PackageFile.string() + " 中没有设置文件 Label，不是标签模版");
  return ReadLabelFile(folder / "Label");
}

std::string ReadPackagePassword() {
  const fs::path ini = TagwrightFolder() / "Systemini.ini";
  std::error_code ec;
  if (!fs::exists(ini, ec)) return kDefaultPackagePassword;
  try {
    return TIniFile(ini).ReadString("Zip", "Pw", kDefaultPackagePassword);
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("无法读取设置文件 ") + e.what());
  }
}

bool ReadFullViewMode() {
  const fs::path ini = TagwrightFolder() / "Systemini.ini";
  std::error_code ec;
  if (!fs::exists(ini, ec)) return false;
  try {
    return TIniFile(ini).ReadString("Temple", "ViewMode", "F") == "All";
  } catch (const std::exception&) {
    return false;
  }
}

void WriteFullViewMode(bool Full) {
  const fs::path file = TagwrightFolder() / "Systemini.ini";
  try {
    TIniFile ini(file);
    ini.WriteString("Temple", "ViewMode", Full ? "All" : "F");
    ini.UpdateFile();
  } catch (const std::exception& e) {
    throw std::runtime_error("无法保存视图设置到 " + file.string() + "：" + e.what());
  }
}

namespace {

// The regional short date and long time, without a time zone; the time is left
// out at exactly midnight, as the log has always been written.
std::string LogTimestamp() {
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale = QLocale::system();
  QString text = locale.toString(now.date(), QLocale::ShortFormat);
  if (now.time() != QTime(0, 0)) {
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    text += QLatin1Char(' ') + now.time().toString(timeFormat.trimmed());
  }
  return text.toStdString();
}

}  // namespace

void WriteErrorLog(const std::string& Message) {
  const fs::path path = TagwrightFolder() / "TranErrLog.Log";
  struct stat st {};
  const bool fresh = ::stat(path.c_str(), &st) != 0 || st.st_size > 102400;
  std::ofstream out(path, std::ios::binary | (fresh ? std::ios::trunc : std::ios::app));
  if (!out) throw std::system_error(errno ? errno : EIO, std::generic_category(), "无法写入 " + path.string());
  out << codepage::ToAnsi(LogTimestamp() + " " + Message) << "\r\n";
  out.close();
  if (!out) throw std::system_error(EIO, std::generic_category(), "无法写入 " + path.string());
}
