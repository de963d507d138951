// The TSPL2 command lines of the Tsclib calls, written as the TSC TSPL/TSPL2
// programming manual defines each command, every line ending in CR LF.
//
// Arguments that end up inside a command line are checked strictly: a number must
// be a number and a quoted text must not close its quotes or break the line, so a
// value typed into a template can never add a command of its own to the job.
#include "TsclibJob.h"

#include "JobDelivery.h"
#include "codepage/Codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::streamoff kMaxDownloadBytes = 16 << 20;

// The message names the argument and shows its value, control bytes as '?'.
[[noreturn]] void Invalid(std::string_view name, std::string_view value, std::string_view expected) {
  std::string shown = codepage::FromAnsi(value);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  throw std::runtime_error("参数 " + std::string(name) + " 无效“" + shown + "”：" + std::string(expected));
}

bool IsDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Decimal integer: digits with an optional minus sign.
std::string_view Integer(std::string_view name, std::string_view v) {
  std::string_view digits = !v.empty() && v[0] == '-' ? v.substr(1) : v;
  if (!IsDigits(digits) || digits.size() > 9) Invalid(name, v, "应为整数");
  return v;
}

std::string_view Positive(std::string_view name, std::string_view v) {
  if (!IsDigits(v) || v.size() > 9 || v.find_first_not_of('0') == std::string_view::npos)
    Invalid(name, v, "应为正整数");
  return v;
}

// Non-negative decimal number such as 110, 2.0 or 57.5.
std::string_view Decimal(std::string_view name, std::string_view v) {
  size_t dot = v.find('.');
  bool ok = dot == std::string_view::npos ? IsDigits(v) : IsDigits(v.substr(0, dot)) && IsDigits(v.substr(dot + 1));
  if (!ok || v.size() > 12) Invalid(name, v, "应为不带符号的十进制数");
  return v;
}

std::string_view Rotation(std::string_view name, std::string_view v) {
  if (v != "0" && v != "90" && v != "180" && v != "270") Invalid(name, v, "应为 0、90、180 或 270");
  return v;
}

// Text placed between double quotes. The manual writes a double quote inside data
// as \["]; a line break cannot be expressed at all.
std::string Quoted(std::string_view name, std::string_view v, bool allowQuote) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '\r' || c == '\n' || (!allowQuote && c == '"')) Invalid(name, v, "不能含有换行或双引号");
    if (c == '"') out += "\\[\"]";
    else out += c;
  }
  return out + "\"";
}

}  // namespace

TsclibJob::TsclibJob(std::string printer) : printer_(std::move(printer)) {}

void TsclibJob::Reserve(size_t more) {
  if (!refused_.empty()) throw std::runtime_error(refused_);
  if (labelBytes_ + more > kMaxLabelBytes)
    refused_ = "标签内容太大：一张标签的打印数据超过 " + std::to_string(kMaxLabelBytes >> 20) +
               " MB（文字或图片太大），打印任务已取消，没有发送任何内容";
  else if (bytes_.size() + more > kMaxJobBytes)
    refused_ = "打印任务太大：超过 " + std::to_string(kMaxJobBytes >> 20) +
               " MB，打印任务已取消，没有发送任何内容；请分几次打印较少的标签";
  if (!refused_.empty()) {
    // The collected bytes will never be sent; they need not take the memory.
    std::string().swap(bytes_);
    throw std::runtime_error(refused_);
  }
  labelBytes_ += more;
}

void TsclibJob::AppendLine(std::string_view line) {
  Reserve(line.size() + 2);
  bytes_.append(line);
  bytes_.append("\r\n");
}

void TsclibJob::Setup(std::string_view width, std::string_view height, std::string_view speed,
                      std::string_view density, std::string_view sensor, std::string_view vertical,
                      std::string_view offset) {
  Decimal("width", width);
  Decimal("height", height);
  Decimal("speed", speed);
  if (!IsDigits(density) || density.size() > 2 || std::stoi(std::string(density)) > 15)
    Invalid("density", density, "应为 0 到 15 的整数");
  Decimal("vertical", vertical);
  Decimal("offset", offset);
  // Sensor as the vendor's setup defines it: 0 the gap (see-through) sensor,
  // 1 the black mark sensor; vertical is the gap or mark height, offset its shift.
  const char* media = sensor == "0" ? "GAP " : sensor == "1" ? "BLINE " : nullptr;
  if (!media) Invalid("sensor", sensor, "应为 0（间隙）或 1（黑标）");
  std::string out;
  out.append("SIZE ").append(width).append(" mm,").append(height).append(" mm");
  AppendLine(out);
  out.assign(media).append(vertical).append(" mm,").append(offset).append(" mm");
  AppendLine(out);
  AppendLine(std::string("SPEED ").append(speed));
  AppendLine(std::string("DENSITY ").append(density));
}

void TsclibJob::ClearBuffer() { AppendLine("CLS"); }

void TsclibJob::SendCommand(std::string_view cmd) {
  // One call is one command line; a line break inside it would smuggle in more.
  if (cmd.find_first_of("\r\n") != std::string_view::npos) Invalid("cmd", cmd, "一次只能发送一行命令，不能含有换行");
  AppendLine(cmd);
}

namespace {

// What BITMAP sends of a text whose top-left dot lands at (left, top): only the
// part on the label, since BITMAP takes no negative position.
struct TClipped {
  int skipX = 0, skipY = 0, w = 0, h = 0, rowBytes = 0;
  long x = 0, y = 0;
  std::string header;  // "BITMAP x,y,widthbytes,height,1,"
  size_t Bytes() const { return w > 0 && h > 0 ? header.size() + static_cast<size_t>(rowBytes) * h + 2 : 0; }
};

TClipped Clip(long left, long top, int width, int height) {
  TClipped c;
  c.skipX = left < 0 ? static_cast<int>(std::min<long>(-left, width)) : 0;
  c.skipY = top < 0 ? static_cast<int>(std::min<long>(-top, height)) : 0;
  c.w = width - c.skipX, c.h = height - c.skipY;
  c.rowBytes = (c.w + 7) / 8;
  c.x = left + c.skipX, c.y = top + c.skipY;
  c.header = "BITMAP " + std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.rowBytes) + "," +
             std::to_string(c.h) + ",1,";
  return c;
}

// The box of a line `width` x `height` dots drawn upright, once turned the way
// TextRasterizer turns it: its size and its top-left dot from the anchor.
void TurnedBox(int width, int height, int rotation, long& left, long& top, int& w, int& h) {
  const int turn = (rotation % 360 + 360) % 360;
  w = turn == 90 || turn == 270 ? height : width;
  h = turn == 90 || turn == 270 ? width : height;
  left = turn == 180 || turn == 270 ? -static_cast<long>(w) : 0;
  top = turn == 90 || turn == 180 ? -static_cast<long>(h) : 0;
}

}  // namespace

void TsclibJob::WindowsFont(TextRasterizer& rasterizer, int x, int y, int fontheight, int rotation, int fontstyle,
                            int fontunderline, std::string_view faceName, std::string_view content) {
  if (content.empty()) return;
  const std::string face = codepage::FromAnsi(faceName), text = codepage::FromAnsi(content);
  TextRasterizer::CheckArguments(fontheight, rotation, fontstyle, text);
  if (text.find('\n') == std::string::npos) {
    AppendBitmap(x, y, rasterizer.Render(face, fontheight, rotation, fontstyle, fontunderline != 0, text));
    return;
  }
  // Several lines: a BITMAP a line, or one for the block, whichever sends fewer
  // bytes (lines of one width send less as a block, which spares the headers; a
  // short line under a long one sends less on its own). Either way every dot
  // lands where the block would put it.
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const int lineStyle = fontstyle & (TextRasterizer::kItalic | TextRasterizer::kBold);
  const TextRasterizer::LineBox box = rasterizer.Box(face, fontheight, lineStyle);
  std::vector<int> widths;
  int blockWidth = 0;
  for (const std::string& line : lines) {
    widths.push_back(rasterizer.Width(face, fontheight, lineStyle, line));
    blockWidth = std::max(blockWidth, widths.back());
  }
  struct TLine {
    long x, y;
  };
  std::vector<TLine> anchors;
  size_t lineBytes = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    long dx = 0, dy = 0, left = 0, top = 0;
    int w = 0, h = 0;
    TextRasterizer::Turned(TextRasterizer::LineLeft(fontstyle, blockWidth, widths[i]), static_cast<int>(i) * box.pitch,
                           rotation, dx, dy);
    anchors.push_back({x + dx, y + dy});
    TurnedBox(widths[i], box.height, rotation, left, top, w, h);
    lineBytes += Clip(anchors.back().x + left, anchors.back().y + top, w, h).Bytes();
  }
  long left = 0, top = 0;
  int w = 0, h = 0;
  TurnedBox(blockWidth, static_cast<int>(lines.size() - 1) * box.pitch + box.height, rotation, left, top, w, h);
  if (Clip(x + left, y + top, w, h).Bytes() <= lineBytes) {
    AppendBitmap(x, y, rasterizer.Render(face, fontheight, rotation, fontstyle, fontunderline != 0, text));
    return;
  }
  for (size_t i = 0; i < lines.size(); ++i)
    if (widths[i] > 0)
      AppendBitmap(anchors[i].x, anchors[i].y,
                   rasterizer.Render(face, fontheight, rotation, lineStyle, fontunderline != 0, lines[i]));
}

void TsclibJob::AppendBitmap(long x, long y, const TextRasterizer::Dots& t) {
  const TClipped c = Clip(x + t.left, y + t.top, t.width, t.height);
  if (c.w <= 0 || c.h <= 0) return;
  Reserve(64 + static_cast<size_t>(c.rowBytes) * c.h);
  // Mode 1 (OR) adds the text's dots to the buffer, so the blank part of the
  // text's box does not wipe out a line or barcode placed under it.
  bytes_.append(c.header);
  // BITMAP data: rows top to bottom, the leftmost dot in the high bit, and a 0 bit
  // prints a dot (the manual's BITMAP example draws its arrow with 0 bits on a
  // field of 1 bits). Padding bits stay 1, blank. Written in place, eight dots a
  // byte: a batch whose texts all differ sends a new bitmap for every label.
  const size_t at = bytes_.size();
  bytes_.resize(at + static_cast<size_t>(c.rowBytes) * c.h);
  for (int r = 0; r < c.h; ++r) {
    const uint8_t* src = t.dots.data() + static_cast<size_t>(r + c.skipY) * t.width + c.skipX;
    char* dst = bytes_.data() + at + static_cast<size_t>(r) * c.rowBytes;
    for (int b = 0; b < c.rowBytes; ++b) {
      const int n = std::min(8, c.w - b * 8);
      unsigned bits = 0;
      for (int k = 0; k < n; ++k) bits |= static_cast<unsigned>(src[b * 8 + k]) << (7 - k);
      dst[b] = static_cast<char>(~bits & 0xff);
    }
  }
  bytes_.append("\r\n");
}

void TsclibJob::Barcode(std::string_view x, std::string_view y, std::string_view type, std::string_view height,
                        std::string_view readable, std::string_view rotation, std::string_view narrow,
                        std::string_view wide, std::string_view code) {
  if (type.empty()) Invalid("type", type, "条码类型不能为空");
  if (readable != "0" && readable != "1" && readable != "2" && readable != "3")
    Invalid("readable", readable, "应为 0 到 3");
  std::string out = "BARCODE ";
  out.append(Integer("x", x)).append(",").append(Integer("y", y)).append(",");
  out.append(Quoted("type", type, false)).append(",").append(Positive("height", height)).append(",");
  out.append(readable).append(",").append(Rotation("rotation", rotation)).append(",");
  out.append(Positive("narrow", narrow)).append(",").append(Positive("wide", wide)).append(",");
  out.append(Quoted("code", code, true));
  AppendLine(out);
}

void TsclibJob::DownloadPcx(const std::string& filename, std::string_view imageName) {
  if (imageName.empty()) Invalid("image_name", imageName, "名称不能为空");
  std::string name = Quoted("image_name", imageName, false);
  std::string path = codepage::FromAnsi(filename);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("无法读取图片文件“" + path + "”：" + std::strerror(errno));
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxDownloadBytes)
    throw std::runtime_error("图片文件“" + path + "”太大或无法读取：最多 " + std::to_string(kMaxDownloadBytes) +
                             " 字节");
  Reserve(64 + name.size() + static_cast<size_t>(size));
  std::string data(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(data.data(), size)) throw std::runtime_error("无法读取图片文件“" + path + "”：读取中断");
  bytes_.append("DOWNLOAD ").append(name).append(",").append(std::to_string(size)).append(",");
  bytes_.append(data);
  bytes_.append("\r\n");
}

void TsclibJob::PrintLabel(std::string_view set, std::string_view copy) {
  std::string out = "PRINT ";
  out.append(Positive("set", set)).append(",").append(Positive("copy", copy));
  AppendLine(out);
  labelBytes_ = 0;
}

void TsclibJob::Deliver(const tsclib::TDeliveryWait& wait) const {
  if (!refused_.empty()) throw std::runtime_error(refused_);
  tsclib::DeliverJob(printer_, bytes_, wait);
}
