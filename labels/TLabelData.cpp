#include "TLabelData.h"

#include "codepage/Codepage.h"
#include "text/AsciiText.h"

#include <algorithm>
#include <set>

namespace {

// The symbology of a barcode item, null for other items and an unknown CodeType.
const TSymbology* BarcodeSymbology(const TViewRec& v) {
  return v.ViewType == "TCodeView" ? TSymbology::Find(v.CodeType) : nullptr;
}

bool Bindable(const TViewRec& v) {
  return (v.ViewType == "TCodeView" || v.ViewType == "TTextView") && !v.Name.empty();
}

std::string Listed(const std::vector<std::string>& names) {
  if (names.empty()) return "模板中没有命名的条码或文本组件";
  std::string s = "模板中可绑定的组件：";
  for (size_t i = 0; i < names.size(); ++i) s += (i ? "、" : "") + names[i];
  return s;
}

std::string Shown(const std::string& value) {
  std::string s = value.size() > 40 ? value.substr(0, 40) + "…" : value;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return "“" + s + "”";
}

}  // namespace

std::vector<std::string> TLabelData::BindableNames(const TLabelRec& Template) {
  std::vector<std::string> names;
  for (const TViewRec& v : Template.Views)
    if (Bindable(v) && std::find(names.begin(), names.end(), v.Name) == names.end()) names.push_back(v.Name);
  return names;
}

std::string TLabelData::CannotCarry(const TViewRec& Item, const std::string& Value) {
  if (Item.ViewType == "TCodeView") {
    // The template's own value would be printed for blanks (the print job's rule
    // for a stored template), which is never what a row of data means.
    if (asciitext::Trim(Value).empty()) return "条码的值不能为空";
    return TSymbology::CannotCarry(Item, Value);
  }
  // A text prints its lines one under another; a tab or another control
  // character would silently vanish from it.
  for (size_t i = 0; i < Value.size(); ++i) {
    const char c = Value[i];
    const bool lineBreak = c == '\n' || (c == '\r' && i + 1 < Value.size() && Value[i + 1] == '\n');
    if (static_cast<unsigned char>(c) < 0x20 && !lineBreak)
      return "文字不能含制表符等控制字符（换行可以）：" + Shown(Value);
  }
  if (!codepage::FitsAnsi(Value)) return "文字中有 GBK（CP936）无法表示、打印机打印不出的字符：" + Shown(Value);
  return {};
}

std::vector<size_t> TLabelData::Items(const TLabelRec& Template, const std::string& Name, const std::string& Where) {
  std::vector<size_t> items;
  for (size_t i = 0; i < Template.Views.size(); ++i)
    if (Template.Views[i].Name == Name) items.push_back(i);
  if (items.empty())
    throw EBinding(Where + "：模板中没有名为“" + Name + "”的组件（" + Listed(BindableNames(Template)) + "）");
  for (size_t i : items)
    if (!Bindable(Template.Views[i]))
      throw EBinding(Where + "：组件“" + Name + "”不是条码或文本，不能绑定数据");
  return items;
}

namespace {

// Why Item cannot print Value: what no item of its kind can carry, then what it
// cannot lay out.
std::string Refused(const TLabelRec& Template, size_t Item, const std::string& Value, const TLabelData::TFits& Fits) {
  std::string why = TLabelData::CannotCarry(Template.Views[Item], Value);
  if (why.empty() && Fits) why = Fits(Item, Value);
  return why;
}

}  // namespace

TLabelData TLabelData::FromCsv(const TLabelRec& Template, TCsvTable Table, int64_t Copies, const TFits& Fits) {
  TLabelData data;
  std::set<std::string> seen;
  for (size_t f = 0; f < Table.Columns(); ++f) {
    // Names were trimmed when they were given; a blank after a comma is not part of one.
    const std::string name(asciitext::Trim(Table.Field(Table.Header, f)));
    const std::string where = Table.Where(Table.Header, f);
    if (name.empty()) throw EBinding(where + "：标题为空，应为组件名称");
    if (!seen.insert(name).second) throw EBinding(where + "：组件“" + name + "”在标题行中出现了两次");
    data.FBindings.push_back({Items(Template, name, where), f});
  }
  if (Table.Rows.empty())
    throw TCsvTable::EData("数据文件“" + Table.Name + "”只有标题行，没有要打印的数据（第 " + std::to_string(Table.Header.Line + 1) +
                           " 行起）");
  for (const TCsvTable::Row& row : Table.Rows)
    for (const Binding& b : data.FBindings)
      for (size_t item : b.Items)
        if (const std::string why = Refused(Template, item, std::string(Table.Field(row, b.Source)), Fits); !why.empty())
          throw EBinding(Table.Where(row, b.Source) + "：" + why);
  data.FCopies = std::max<int64_t>(0, Copies);
  data.FCount = static_cast<int64_t>(Table.Rows.size()) * data.FCopies;
  data.FTable = std::move(Table);
  return data;
}

TLabelData TLabelData::FromSerials(const TLabelRec& Template, const std::vector<TSerialNumber>& Serials,
                                   int64_t Count, const TFits& Fits) {
  TLabelData data;
  std::set<std::string> seen;
  for (size_t s = 0; s < Serials.size(); ++s) {
    const TSerialNumber& serial = Serials[s];
    const std::string where = "流水号 " + serial.Name() + "=" + serial.Start();
    if (!seen.insert(serial.Name()).second) throw EBinding(where + "：组件“" + serial.Name() + "”有两个流水号");
    Binding binding{Items(Template, serial.Name(), where), s};
    data.FSerials.push_back(serial);
    // A symbology whose last digit is a check digit (EAN-13) counts on the digits
    // before it, and every label gets its own check digit.
    for (size_t item : binding.Items)
      if (const TSymbology* symbology = BarcodeSymbology(Template.Views[item]); symbology && symbology->SerialStart) {
        std::string why;
        const std::string start = symbology->SerialStart(serial.Start(), why);
        if (!why.empty()) throw EBinding(where + "：" + why);
        data.FSerials.back() = serial.WithStart(start);
        binding.Completed = symbology->Completed;
        break;
      }
    data.FBindings.push_back(binding);
    // Only the digits change from label to label, and they are ASCII: the first
    // and the last value say whether every value can be printed.
    for (const int64_t label : {int64_t{0}, std::max<int64_t>(0, Count - 1)}) {
      const std::string value = data.Value(data.FBindings.back(), label);
      for (size_t item : data.FBindings.back().Items)
        if (const std::string why = Refused(Template, item, value, Fits); !why.empty())
          throw EBinding(where + "：" + why);
    }
  }
  data.FCount = std::max<int64_t>(0, Count);
  return data;
}

std::string TLabelData::Value(const Binding& b, int64_t Index) const {
  if (FSerials.empty()) return std::string(FTable.Field(FTable.Rows[static_cast<size_t>(Index / FCopies)], b.Source));
  const std::string counted = FSerials[b.Source].Value(Index);
  return b.Completed ? b.Completed(counted) : counted;
}

std::vector<std::pair<size_t, std::string>> TLabelData::Values(int64_t Index) const {
  std::vector<std::pair<size_t, std::string>> values;
  for (const Binding& b : FBindings) {
    const std::string value = Value(b, Index);
    for (size_t item : b.Items) values.emplace_back(item, value);
  }
  return values;
}
