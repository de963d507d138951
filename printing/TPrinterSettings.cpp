/*
 * Keeps one printer's settings as optional values and stores them in printers.json as one JSON
 * object per destination, keyed by Key(Destination). Every value passes through Set, whether a
 * user types it or it is read back from the file. Read and Write each load the whole file through
 * ReadAll, so Write replaces one destination's entry and writes the others back as read. An unset
 * value falls back to the job's fixed text (SpeedText, DensityText). For the resolution, an unset
 * value falls back to what a CUPS queue reports through CupsDpi.
 */
#include "TPrinterSettings.h"

#include "TUserConfig.h"
#include "text/AsciiText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <charconv>
#include <cmath>
#include <cups/cups.h>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFile = "printers.json";

// Accepts only a text that is wholly one finite number, since from_chars must stop at the text's
// end: "3" and "-0.25" pass, while "3x", "" and "inf" fail.
bool ParseNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end && std::isfinite(value);
}

// One decimal for the speed and two for the offsets, as the printer and a
// caliper take them; more would only look precise.
std::string Fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Allows a margin on each side, so 203 gives 8 and 300 gives 12; anything else gives 0, including
// the 0 of a queue that reported nothing.
int32_t DotMMOfDpi(int32_t dpi) {
  // 203 dpi is 8 dots a millimetre, 300 is 12; the page knows no other.
  if (dpi >= 180 && dpi <= 220) return 8;
  if (dpi >= 280 && dpi <= 320) return 12;
  return 0;
}

}  // namespace

void TPrinterSettings::Set(const std::string& Name, const std::string& Text) {
  const bool unset = Text == "auto";
  double v = 0;
  // Leaves the number in v or raises with the range. The low end prints without decimals when it
  // is whole, so speed says "1 到 12" and an offset "-10 到 10".
  const auto number = [&](double lo, double hi, const char* what, const char* unit) {
    if (!ParseNumber(Text, v) || v < lo || v > hi)
      throw std::invalid_argument(std::string(what) + "应为 " + Fixed(lo, lo == std::floor(lo) ? 0 : 1) + " 到 " +
                                  Fixed(hi, 0) + unit + "：" + Text);
  };
  if (Name == "dpi") {
    if (unset) return Dpi.reset();
    // Only the exact texts "200" and "300" pass. A number read back from the file reaches here as
    // "200" through FromJson's formatting.
    if (Text != "200" && Text != "300") throw std::invalid_argument("分辨率应为 200 或 300（Dpi）：" + Text);
    Dpi = Text == "200" ? 200 : 300;
  } else if (Name == "density") {
    if (unset) return Density.reset();
    number(kMinDensity, kMaxDensity, "浓度", " 的整数");
    // The range check alone would let 7.5 through, so a whole number is checked apart.
    if (v != std::floor(v)) throw std::invalid_argument("浓度应为 0 到 15 的整数：" + Text);
    Density = static_cast<int32_t>(v);
  } else if (Name == "speed") {
    if (unset) return Speed.reset();
    number(kMinSpeed, kMaxSpeed, "速度", " 英寸/秒");
    // Kept to a tenth, so "3.14" is stored as 3.1, the one decimal Describe and SpeedText print.
    Speed = std::round(v * 10) / 10;
  } else if (Name == "offset-x" || Name == "offset-y") {
    std::optional<double>& offset = Name == "offset-x" ? OffsetXmm : OffsetYmm;
    if (unset) return offset.reset();
    number(-kMaxOffsetMm, kMaxOffsetMm, Name == "offset-x" ? "水平偏移" : "垂直偏移", " mm");
    // Kept to hundredths, so "0.257" becomes 0.26.
    offset = std::round(v * 100) / 100;
  } else if (Name == "status-query") {
    if (unset) return StatusQuery.reset();
    if (Text != "on" && Text != "off") throw std::invalid_argument("状态查询应为 on 或 off：" + Text);
    StatusQuery = Text == "on";
  } else {
    throw std::invalid_argument("没有这个打印机设置：" + Name);
  }
}

std::string TPrinterSettings::Describe() const {
  const std::string none = "auto";
  std::string out;
  out += "dpi: " + (Dpi ? std::to_string(*Dpi) : none) + "\n";
  out += "density: " + (Density ? std::to_string(*Density) : none) + "\n";
  out += "speed: " + (Speed ? Fixed(*Speed, 1) : none) + "\n";
  out += "offset-x: " + (OffsetXmm ? Fixed(*OffsetXmm, 2) : none) + "\n";
  out += "offset-y: " + (OffsetYmm ? Fixed(*OffsetYmm, 2) : none) + "\n";
  out += std::string("status-query: ") + (!StatusQuery ? "auto" : *StatusQuery ? "on" : "off") + "\n";
  return out;
}

int32_t TPrinterSettings::KnownDotMM(const std::string& Destination) const {
  if (Dpi) return DotMMOfDpi(*Dpi);
  return IsCupsQueue(Destination) ? DotMMOfDpi(CupsDpi(Destination)) : 0;
}

bool TPrinterSettings::QueriesState(const std::string& Destination) const {
  if (asciitext::StartsWithText(Destination, "file:")) return false;
  // A file: destination is never asked, whatever StatusQuery says. Otherwise, when StatusQuery is
  // unset, only a CUPS queue is asked.
  return StatusQuery.value_or(IsCupsQueue(Destination));
}

std::string TPrinterSettings::ResolutionMismatch(int32_t PageDotMM, int32_t PrinterDotMM) {
  const auto dpi = [](int32_t dotMM) { return dotMM == 8 ? 200 : 300; };
  // Any value other than 8 or 12, such as 0 for not known, gives no message. Example: page 12 and
  // printer 8 give "模板为 300 Dpi，打印机为 200 Dpi：…1.5 倍", since 12 dots a millimetre printed at 8 grow
  // by 12/8.
  const bool known = (PageDotMM == 8 || PageDotMM == 12) && (PrinterDotMM == 8 || PrinterDotMM == 12);
  if (!known || PageDotMM == PrinterDotMM) return {};
  return "模板为 " + std::to_string(dpi(PageDotMM)) + " Dpi，打印机为 " + std::to_string(dpi(PrinterDotMM)) +
         " Dpi：标签会印成设计大小的" + (PageDotMM > PrinterDotMM ? " 1.5 倍" : "三分之二");
}

// The job's fixed values stay exactly as they were when nothing is set.
std::string TPrinterSettings::SpeedText() const { return Speed ? Fixed(*Speed, 1) : "2.0"; }
std::string TPrinterSettings::DensityText() const { return Density ? std::to_string(*Density) : "5"; }

fs::path TPrinterSettings::File() { return TUserConfig::File(kFile); }

bool TPrinterSettings::IsCupsQueue(const std::string& Destination) {
  return !asciitext::StartsWithText(Destination, "file:") && !asciitext::StartsWithText(Destination, "socket://");
}

std::string TPrinterSettings::Key(const std::string& Destination) {
  if (asciitext::StartsWithText(Destination, "socket://")) return "socket://" + Destination.substr(9);
  if (!asciitext::StartsWithText(Destination, "file:")) return Destination;
  const std::string path = Destination.substr(5);
  // An empty path, one starting with "//" or an absolute one stays as given. "file:out.prn"
  // becomes "file:" followed by the current folder joined with out.prn.
  if (path.empty() || path.rfind("//", 0) == 0 || path.front() == '/') return "file:" + path;
  return "file:" + fs::absolute(path).string();
}

namespace {

QJsonObject ReadAll() {
  const std::string bytes = TUserConfig::Read(kFile, "打印机设置文件");
  // No bytes gives an empty object, so every destination reads as unset.
  if (bytes.empty()) return {};
  const fs::path file = TPrinterSettings::File();
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())), &error);
  if (!doc.isObject())
    throw std::runtime_error("打印机设置文件 " + file.string() + " 已损坏：" + error.errorString().toStdString() +
                             "（可删除它，再重新设置）");
  return doc.object();
}

// A value read back goes through the same checks as one typed.
TPrinterSettings FromJson(const QJsonObject& o) {
  TPrinterSettings s;
  const auto text = [](const QJsonValue& v) {
    // Numbers come back as text with 17 significant digits, so a stored 200 becomes "200" and 0.25
    // becomes "0.25", which Set then checks as if typed.
    return v.isDouble() ? QString::number(v.toDouble(), 'g', 17).toStdString() : v.toString().toStdString();
  };
  static const char* const kNames[] = {"dpi", "density", "speed", "offset-x", "offset-y", "status-query"};
  // Keys other than these six are ignored. One bad value raises out of Set, and no settings are
  // returned.
  for (const char* name : kNames)
    if (o.contains(QLatin1String(name))) s.Set(name, text(o.value(QLatin1String(name))));
  return s;
}

QJsonObject ToJson(const TPrinterSettings& s) {
  QJsonObject o;
  if (s.Dpi) o.insert("dpi", *s.Dpi);
  if (s.Density) o.insert("density", *s.Density);
  if (s.Speed) o.insert("speed", *s.Speed);
  if (s.OffsetXmm) o.insert("offset-x", *s.OffsetXmm);
  if (s.OffsetYmm) o.insert("offset-y", *s.OffsetYmm);
  if (s.StatusQuery) o.insert("status-query", *s.StatusQuery ? "on" : "off");
  return o;
}

}  // namespace

TPrinterSettings TPrinterSettings::Read(const std::string& Destination) {
  const QJsonObject all = ReadAll();
  const QString key = QString::fromStdString(Key(Destination));
  if (!all.contains(key)) return {};
  try {
    // Set's invalid_argument is raised again as runtime_error, naming the file and the
    // destination's key.
    return FromJson(all.value(key).toObject());
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error("打印机设置文件 " + File().string() + " 中 " + key.toStdString() + " 的设置有误：" + e.what());
  }
}

void TPrinterSettings::Write(const std::string& Destination, const TPrinterSettings& Settings) {
  QJsonObject all = ReadAll();
  const QString key = QString::fromStdString(Key(Destination));
  // Settings equal to the default (all unset) remove the entry rather than leave an empty object.
  if (Settings == TPrinterSettings()) all.remove(key);
  else all.insert(key, ToJson(Settings));
  const QByteArray bytes = QJsonDocument(all).toJson(QJsonDocument::Indented);
  TUserConfig::Write(kFile, "打印机设置到", std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

int32_t TPrinterSettings::CupsDpi(const std::string& Queue) {
  // An empty name would ask CUPS for its default queue instead.
  if (Queue.empty()) return 0;
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, Queue.c_str(), nullptr);
  if (!dest) return 0;
  int32_t dpi = 0;
  if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
    if (ipp_attribute_t* a = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
      ipp_res_t units = IPP_RES_PER_INCH;
      int y = 0;
      int x = ippGetResolution(a, 0, &y, &units);
      // Dots a centimetre become dots an inch: 118 becomes lround(299.72) = 300.
      if (units == IPP_RES_PER_CM) x = static_cast<int>(std::lround(x * 2.54));
      // Anything a label printer could not have is not believed.
      if (x >= 50 && x <= 2400) dpi = x;
    }
    cupsFreeDestInfo(info);
  }
  // The destination is freed on every path once it was found; info is freed only when it was
  // copied.
  cupsFreeDests(1, dest);
  return dpi;
}
