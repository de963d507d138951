/*
 * Lists the label stocks the page setup offers: a fixed table of built-in rolls, followed by the
 * user's own stocks, read from a JSON array in the user configuration. Save and Remove each read
 * the user list afresh, change it in memory and write the whole array back, so the file is the
 * only state they share. Any entry a read skips as unusable is dropped by the next write.
 */
#include "TLabelStock.h"

#include "TUserConfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFile = "label-stock.json";
constexpr size_t kMaxNameBytes = 200;

// Rolls libraries buy for spine and barcode labels: 3, 2 and 1 across.
TLabelStock Stock(const char* name, int32_t paper, int32_t count, int32_t w, int32_t h, int32_t gap, int32_t space) {
  // Every stock made here is marked built-in; stocks read back from the file keep the default
  // false.
  TLabelStock s;
  s.Name = name;
  s.PageWidth = paper, s.LCount = count, s.LWidthmm = w, s.LHeightmm = h, s.PageGap = gap, s.LRSpace = space;
  s.BuiltIn = true;
  return s;
}

// The limits of the page setup's own fields; a stored stock outside them is no
// stock the dialog could show.
bool InRange(const TLabelStock& s) {
  // Width example: three 32 mm labels need 96 mm, which fits a 110 mm paper. The gap and the side
  // space are not added to that sum.
  return s.PageWidth >= 26 && s.PageWidth <= 110 && s.LCount >= 1 && s.LCount <= 5 && s.LWidthmm >= 10 &&
         s.LWidthmm <= 100 && s.LWidthmm * s.LCount <= s.PageWidth && s.LHeightmm >= 10 && s.LHeightmm <= 100 &&
         s.PageGap >= 0 && s.PageGap <= 4 && s.LRSpace >= 0 && s.LRSpace <= 4;
}

std::vector<TLabelStock> ReadUsers() {
  const std::string bytes = TUserConfig::Read(kFile, "标签纸列表");
  // An empty read gives no user stocks, so only the built-ins are listed.
  if (bytes.empty()) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!doc.isArray())
    throw std::runtime_error("标签纸列表 " + TLabelStock::File().string() + " 已损坏（可删除它）");
  std::vector<TLabelStock> stocks;
  for (const QJsonValue& v : doc.array()) {
    // A member that is not an object reads as an empty one, and a missing key reads as 0, so such
    // an entry fails the name or range check below.
    const QJsonObject o = v.toObject();
    TLabelStock s;
    s.Name = o.value("name").toString().toStdString();
    s.PageWidth = o.value("paper-width").toInt(), s.LCount = o.value("per-row").toInt();
    s.LWidthmm = o.value("width").toInt(), s.LHeightmm = o.value("height").toInt();
    s.PageGap = o.value("gap").toInt(), s.LRSpace = o.value("space").toInt();
    // One entry edited wrongly by hand is left out, the others stay usable.
    if (!s.Name.empty() && InRange(s)) stocks.push_back(s);
  }
  return stocks;
}

void WriteUsers(const std::vector<TLabelStock>& stocks) {
  // The keys must match the ones ReadUsers looks up; BuiltIn is not stored.
  QJsonArray all;
  for (const TLabelStock& s : stocks)
    all.append(QJsonObject{{"name", QString::fromStdString(s.Name)}, {"paper-width", s.PageWidth},
                           {"per-row", s.LCount}, {"width", s.LWidthmm}, {"height", s.LHeightmm},
                           {"gap", s.PageGap}, {"space", s.LRSpace}});
  const QByteArray bytes = QJsonDocument(all).toJson(QJsonDocument::Indented);
  TUserConfig::Write(kFile, "标签纸列表", std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

}  // namespace

fs::path TLabelStock::File() { return TUserConfig::File(kFile); }

std::vector<TLabelStock> TLabelStock::BuiltIns() {
  return {
      Stock("三排 32×25 mm（书标）", 110, 3, 32, 25, 3, 1),
      Stock("三排 32×19 mm（条码）", 110, 3, 32, 19, 2, 2),
      Stock("双排 50×30 mm", 104, 2, 50, 30, 3, 2),
      Stock("单排 60×40 mm", 62, 1, 60, 40, 3, 0),
      Stock("单排 100×50 mm（送书单）", 104, 1, 100, 50, 3, 0),
  };
}

std::vector<TLabelStock> TLabelStock::All() {
  std::vector<TLabelStock> all = BuiltIns();
  // A user stock named like a built-in, or like an earlier user stock, is skipped, so the first
  // stock of each name wins.
  for (const TLabelStock& s : ReadUsers())
    if (std::none_of(all.begin(), all.end(), [&](const TLabelStock& a) { return a.Name == s.Name; })) all.push_back(s);
  return all;
}

void TLabelStock::Save(const TLabelStock& Stock) {
  // Every check runs before the file is read, so a refused stock leaves the file untouched. The
  // length limit counts bytes, not characters.
  if (Stock.Name.empty()) throw std::invalid_argument("请输入标签纸的名称");
  if (Stock.Name.size() > kMaxNameBytes) throw std::invalid_argument("标签纸的名称太长");
  if (std::any_of(Stock.Name.begin(), Stock.Name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    throw std::invalid_argument("标签纸的名称不能含控制字符");
  for (const TLabelStock& b : BuiltIns())
    if (b.Name == Stock.Name) throw std::invalid_argument("“" + Stock.Name + "”是内置的标签纸，请换一个名称");
  if (!InRange(Stock)) throw std::invalid_argument("标签纸尺寸超出纸张设置的范围");
  std::vector<TLabelStock> users = ReadUsers();
  TLabelStock kept = Stock;
  kept.BuiltIn = false;
  const auto same = std::find_if(users.begin(), users.end(), [&](const TLabelStock& s) { return s.Name == Stock.Name; });
  // A stock of the same name is replaced where it stands and keeps its place in the list.
  if (same != users.end()) *same = kept;
  else users.push_back(kept);
  WriteUsers(users);
}

void TLabelStock::Remove(const std::string& Name) {
  std::vector<TLabelStock> users = ReadUsers();
  const auto end = std::remove_if(users.begin(), users.end(), [&](const TLabelStock& s) { return s.Name == Name; });
  // When nothing matched, the file is not rewritten; a built-in name gives the same result, as
  // built-ins are never in this list.
  if (end == users.end()) return;
  users.erase(end, users.end());
  WriteUsers(users);
}
