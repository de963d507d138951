#include "LabelFile.h"

#include "folder/AtomicFile.h"
#include "folder/WholeFile.h"

#include <string>
#include <system_error>

namespace {
constexpr const char* kLabelRec = "LabelRec";

std::string ViewSection(int32_t n) { return "ViewRec" + std::to_string(n); }

// The n of a section that ViewSection(n) names, as the ini file matches names
// (without regard to case); false for any other section.
bool ViewNumber(std::string_view name, int32_t& n) {
  constexpr std::string_view kPrefix = "viewrec";
  if (name.size() <= kPrefix.size()) return false;
  for (size_t i = 0; i < kPrefix.size(); ++i)
    if ((name[i] | 0x20) != kPrefix[i]) return false;
  const std::string_view digits = name.substr(kPrefix.size());
  return TIniFile::TryStrToInt(digits, n) && n >= 0 && std::to_string(n) == digits;
}

// A text that reading would change (a barcode value of blanks, a text shown in
// quotes) is written so that it reads back as it is.
std::string Text(const std::string& value) { return TIniFile::QuoteForReading(value); }

bool HasLineBreak(const std::string& value) { return value.find_first_of("\r\n") != std::string::npos; }

// Under LineBreaks=1 a value is one line of the file: "\n" a line break, "\\" a
// backslash. A CR LF or a lone CR is a line break too.
std::string EncodeLineBreaks(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\') out += "\\\\";
    else if (c == '\n' || c == '\r') {
      out += "\\n";
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else out += c;
  }
  return out;
}

// Any other backslash stays as it is, so a value written by hand loses nothing.
std::string DecodeLineBreaks(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && (value[i + 1] == 'n' || value[i + 1] == '\\')) {
      out += value[++i] == 'n' ? '\n' : '\\';
    } else {
      out += value[i];
    }
  }
  return out;
}

// "C" and "R" centre and right-align; any other text asks for a width of one's
// own, aligned left.
std::string AlignRead(const std::string& text) {
  if (text.empty()) return text;
  const char c = static_cast<char>(text[0] & ~0x20);
  return c == 'C' ? "C" : c == 'R' ? "R" : "L";
}

// A barcode item's keys of its symbology, after the keys every record has and
// only those its symbology takes: a Code 128 item writes none, so a template
// without other symbologies is written byte for byte as it always was.
void WriteSymbology(TIniFile& ini, const std::string& s, const TViewRec& v) {
  if (v.ViewType != "TCodeView" || v.CodeType.empty()) return;
  ini.WriteString(s, "CodeType", Text(v.CodeType));
  const TSymbology* symbology = TSymbology::Find(v.CodeType);
  if (!symbology) return;
  if (symbology->Ratio) ini.WriteInteger(s, "WideRatio", v.WideRatio);
  if (symbology->Check && v.CheckDigit) ini.WriteBool(s, "CheckDigit", true);
  if (symbology->Levels && !v.QrLevel.empty() && v.QrLevel != "M") ini.WriteString(s, "QrLevel", Text(v.QrLevel));
}

void ReadSymbology(const TIniFile& ini, const std::string& s, TViewRec& v) {
  v.CodeType = ini.ReadString(s, "CodeType", "");
  v.WideRatio = ini.ReadInteger(s, "WideRatio", TSymbology::kDefaultWideRatio);
  v.CheckDigit = ini.ReadBool(s, "CheckDigit", false);
  v.QrLevel = ini.ReadString(s, "QrLevel", "");
}
}  // namespace

std::string LabelFileText(const TLabelRec& rec) {
  TIniFile ini;
  ini.WriteInteger(kLabelRec, "PageWidth", rec.PageWidth);
  ini.WriteInteger(kLabelRec, "PageGap", rec.PageGap);
  ini.WriteInteger(kLabelRec, "LWidthmm", rec.LWidthmm);
  ini.WriteInteger(kLabelRec, "LHeightmm", rec.LHeightmm);
  ini.WriteInteger(kLabelRec, "LCount", rec.LCount);
  ini.WriteInteger(kLabelRec, "LRSpace", rec.LRSpace);
  ini.WriteInteger(kLabelRec, "LShape", rec.LShape);
  ini.WriteInteger(kLabelRec, "ControlCount", rec.ControlCount);
  ini.WriteString(kLabelRec, "Direction", Text(rec.Direction));
  ini.WriteInteger(kLabelRec, "PDotMM", rec.PDotMM);
  // Only when set: every template without it is written as it always was.
  if (rec.DotPositions) ini.WriteInteger(kLabelRec, "DotPositions", 1);
  for (int32_t n = 0; n < rec.ControlCount; ++n) {
    // A record missing from Views is written as an empty one, so the file always
    // holds ControlCount sections.
    static const TViewRec kEmpty;
    const TViewRec& v = static_cast<size_t>(n) < rec.Views.size() ? rec.Views[n] : kEmpty;
    const std::string s = ViewSection(n);
    ini.WriteFloat(s, "Topmm", v.Topmm);
    ini.WriteFloat(s, "Leftmm", v.Leftmm);
    ini.WriteFloat(s, "Rightmm", v.Rightmm);
    ini.WriteFloat(s, "Bottommm", v.Bottommm);
    ini.WriteString(s, "ViewType", Text(v.ViewType));
    ini.WriteString(s, "Name", Text(v.Name));
    ini.WriteString(s, "PicFile", Text(v.PicFile));
    ini.WriteInteger(s, "FontSize", v.FontSize);
    ini.WriteInteger(s, "BarWidth", v.BarWidth);
    ini.WriteBool(s, "HaveCode", v.HaveCode);
    ini.WriteInteger(s, "Rotation", v.Rotation);
    const bool lineBreaks = v.LineBreaks || HasLineBreak(v.Value);
    ini.WriteString(s, "Value", Text(lineBreaks ? EncodeLineBreaks(v.Value) : v.Value));
    // The keys a text item added later: only when used, so that a template using
    // none of them stays byte for byte what it was.
    if (lineBreaks) ini.WriteBool(s, "LineBreaks", true);
    if (!v.Align.empty()) ini.WriteString(s, "Align", Text(v.Align));
    if (v.FitWidth) ini.WriteBool(s, "FitWidth", true);
    if (!v.FontName.empty()) ini.WriteString(s, "FontName", Text(v.FontName));
    if (v.Bold) ini.WriteBool(s, "Bold", true);
    if (!v.CallNumber.empty()) ini.WriteString(s, "CallNumber", Text(v.CallNumber));
    WriteSymbology(ini, s, v);
  }
  return ini.ToAnsi();
}

void WriteLabelFile(const std::filesystem::path& file, const TLabelRec& rec) { WriteLabelText(file, LabelFileText(rec)); }

void WriteLabelText(const std::filesystem::path& file, std::string_view text) { WriteFileAtomically(file, text); }

std::string LabelFileRefusal(const TLabelRec& rec, std::string_view text) {
  // Within kMaxControlCount records the file holds far fewer sections and keys
  // than kLabelFileLimits allows; its bytes are bound by the texts in it.
  if (rec.ControlCount > kMaxControlCount)
    return "标签有 " + std::to_string(rec.ControlCount) + " 个组件和线条，模板最多 " +
           std::to_string(kMaxControlCount) + " 个";
  if (text.size() > kLabelFileLimits.Bytes)
    return "设置文件 Label 有 " + std::to_string(text.size()) + " 字节，模板最多 " +
           std::to_string(kLabelFileLimits.Bytes) + " 字节（文字太多）";
  return {};
}

TLabelRec ReadLabelRec(const TIniFile& ini) {
  // Every writer writes this section first; a file without it holds no template,
  // and read with the defaults it would print a label of 0 x 0 mm.
  if (!ini.SectionExists(kLabelRec)) throw TemplateError("设置文件 Label 中没有 [LabelRec]，不是标签模版");
  TLabelRec rec;
  // The keys as the print job has always asked for them ("LrSpace", "name"); they
  // match the written "LRSpace" and "Name" because keys ignore case.
  rec.PageWidth = ini.ReadInteger(kLabelRec, "PageWidth", 0);
  rec.LWidthmm = ini.ReadInteger(kLabelRec, "LWidthmm", 0);
  rec.LHeightmm = ini.ReadInteger(kLabelRec, "LHeightmm", 0);
  rec.LCount = ini.ReadInteger(kLabelRec, "LCount", 0);
  rec.PageGap = ini.ReadInteger(kLabelRec, "PageGap", 0);
  rec.LRSpace = ini.ReadInteger(kLabelRec, "LrSpace", 0);
  rec.LShape = ini.ReadInteger(kLabelRec, "LShape", 0);
  rec.ControlCount = ini.ReadInteger(kLabelRec, "ControlCount", 0);
  rec.Direction = ini.ReadString(kLabelRec, "Direction", "T");
  rec.PDotMM = ini.ReadInteger(kLabelRec, "PDotMM", 12);
  rec.DotPositions = ini.ReadInteger(kLabelRec, "DotPositions", 0) != 0;
  if (rec.ControlCount > kMaxControlCount)
    throw TemplateError("设置文件 Label 有 " + std::to_string(rec.ControlCount) + " 个项目，超出上限 " +
                        std::to_string(kMaxControlCount));
  if (rec.ControlCount < 0) rec.ControlCount = 0;
  // The record every key's default gives, which a record without its section
  // reads as. Only the sections the file holds are read key by key, so a count of
  // 10000 over a short file costs no 120000 lookups.
  TViewRec none;
  none.FontSize = 8;
  none.BarWidth = 2;
  none.HaveCode = true;
  rec.Views.assign(static_cast<size_t>(rec.ControlCount), none);
  for (const TIniFile::Section& section : ini.Sections()) {
    int32_t n = 0;
    if (!ViewNumber(section.Name, n) || n >= rec.ControlCount) continue;
    const std::string s = ViewSection(n);
    TViewRec& v = rec.Views[n];
    v.Topmm = ini.ReadFloat(s, "Topmm", none.Topmm);
    v.Leftmm = ini.ReadFloat(s, "Leftmm", none.Leftmm);
    v.Rightmm = ini.ReadFloat(s, "Rightmm", none.Rightmm);
    v.Bottommm = ini.ReadFloat(s, "Bottommm", none.Bottommm);
    v.ViewType = ini.ReadString(s, "ViewType", none.ViewType);
    v.Name = ini.ReadString(s, "name", none.Name);
    v.PicFile = ini.ReadString(s, "PicFile", none.PicFile);
    v.FontSize = ini.ReadInteger(s, "FontSize", none.FontSize);
    v.BarWidth = ini.ReadInteger(s, "BarWidth", none.BarWidth);
    v.HaveCode = ini.ReadBool(s, "HaveCode", none.HaveCode);
    v.Rotation = ini.ReadInteger(s, "Rotation", none.Rotation);
    v.LineBreaks = ini.ReadBool(s, "LineBreaks", false);
    v.Value = ini.ReadString(s, "Value", none.Value);
    if (v.LineBreaks) v.Value = DecodeLineBreaks(v.Value);
    v.ValueCopy = v.Value;
    v.Align = AlignRead(ini.ReadString(s, "Align", ""));
    v.FitWidth = ini.ReadBool(s, "FitWidth", false);
    v.FontName = ini.ReadString(s, "FontName", "");
    v.Bold = ini.ReadBool(s, "Bold", false);
    v.CallNumber = ini.ReadString(s, "CallNumber", "");
    ReadSymbology(ini, s, v);
  }
  return rec;
}

TLabelRec ReadLabelText(std::string_view bytes) {
  TIniFile ini;
  try {
    ini = TIniFile::FromAnsi(bytes, kLabelFileLimits);
  } catch (const EIniLimit& e) {
    throw TemplateError("设置文件 Label 太大，不是标签模版（" + std::string(e.what()) + "）");
  }
  return ReadLabelRec(ini);
}

TLabelRec ReadLabelFile(const std::filesystem::path& file) {
  std::string bytes;
  try {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) throw TemplateError("没有设置文件 Label，不是标签模版");
    if (!ReadWholeFile(file, kLabelFileLimits.Bytes, bytes))
      throw TemplateError("设置文件 Label 太大，不是标签模版（超过 " + std::to_string(kLabelFileLimits.Bytes) + " 字节）");
  } catch (const std::system_error& e) {
    throw TemplateError("无法读取设置文件 " + std::string(e.what()));
  }
  return ReadLabelText(bytes);
}
