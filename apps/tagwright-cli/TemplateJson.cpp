#include "TemplateJson.h"

#include "TTextLayout.h"
#include "json/JsonString.h"

#include <charconv>

namespace {

void Str(std::string& out, const std::string& s) { AppendJsonString(out, s); }

void Num(std::string& out, double v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ec == std::errc() ? end : buf);
}

void Key(std::string& out, const char* key, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

// A barcode item's symbology as the settings file stores it, with the values it
// takes in effect (the ratio, the check character, the level); nothing for a
// Code 128 item, whose object stays as it always was.
void Symbology(std::string& out, const TViewRec& v) {
  if (v.ViewType != "TCodeView" || v.CodeType.empty()) return;
  Key(out, "CodeType"), Str(out, v.CodeType);
  const TSymbology* s = TSymbology::Find(v.CodeType);
  if (!s) return;
  if (s->Ratio) Key(out, "WideRatio"), out += std::to_string(v.WideRatio);
  if (s->Check) Key(out, "CheckDigit"), out += v.CheckDigit ? "true" : "false";
  if (s->Levels) Key(out, "QrLevel"), Str(out, std::string(1, TSymbology::Level(v)));
}

}  // namespace

std::string TemplateJson(const TLabelRec& rec) {
  std::string out = "{";
  Key(out, "PageWidth", true), out += std::to_string(rec.PageWidth);
  Key(out, "PageGap"), out += std::to_string(rec.PageGap);
  Key(out, "LRSpace"), out += std::to_string(rec.LRSpace);
  Key(out, "LWidthmm"), out += std::to_string(rec.LWidthmm);
  Key(out, "LHeightmm"), out += std::to_string(rec.LHeightmm);
  Key(out, "LCount"), out += std::to_string(rec.LCount);
  Key(out, "LShape"), out += std::to_string(rec.LShape);
  Key(out, "Direction"), Str(out, rec.Direction);
  Key(out, "PDotMM"), out += std::to_string(rec.PDotMM);
  // As in the settings file: only a template that asks for it says so.
  if (rec.DotPositions) Key(out, "DotPositions"), out += "true";
  Key(out, "Dpi1"), out += std::to_string(rec.Dpi1);
  Key(out, "Dpi2"), out += std::to_string(rec.Dpi2);
  Key(out, "ControlCount"), out += std::to_string(rec.ControlCount);
  Key(out, "Views"), out += '[';
  for (size_t i = 0; i < rec.Views.size(); ++i) {
    const TViewRec& v = rec.Views[i];
    if (i) out += ',';
    out += '{';
    Key(out, "Topmm", true), Num(out, v.Topmm);
    Key(out, "Leftmm"), Num(out, v.Leftmm);
    Key(out, "Rightmm"), Num(out, v.Rightmm);
    Key(out, "Bottommm"), Num(out, v.Bottommm);
    Key(out, "ViewType"), Str(out, v.ViewType);
    Key(out, "Name"), Str(out, v.Name);
    Key(out, "PicFile"), Str(out, v.PicFile);
    Key(out, "FontSize"), out += std::to_string(v.FontSize);
    Key(out, "BarWidth"), out += std::to_string(v.BarWidth);
    Key(out, "Rotation"), out += std::to_string(v.Rotation);
    Key(out, "HaveCode"), out += v.HaveCode ? "true" : "false";
    Key(out, "Value"), Str(out, v.Value);
    Key(out, "ValueCopy"), Str(out, v.ValueCopy);
    if (v.ViewType == "TTextView") {
      // A text's later keys, and the lines the value prints as: its line breaks
      // and its call-number split. Other items' objects are as they always were.
      Key(out, "LineBreaks"), out += v.LineBreaks ? "true" : "false";
      Key(out, "Align"), Str(out, v.Align);
      Key(out, "FitWidth"), out += v.FitWidth ? "true" : "false";
      Key(out, "FontName"), Str(out, v.FontName);
      Key(out, "Bold"), out += v.Bold ? "true" : "false";
      Key(out, "CallNumber"), Str(out, v.CallNumber);
      Key(out, "Lines"), out += '[';
      const std::vector<std::string> lines = TTextLayout::ValueLines(v, v.Value);
      for (size_t k = 0; k < lines.size(); ++k) (k ? out += ',' : out), Str(out, lines[k]);
      out += ']';
    }
    Symbology(out, v);
    out += '}';
  }
  out += "]}";
  return out;
}
