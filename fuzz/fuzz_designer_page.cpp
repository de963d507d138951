// Fuzzes a template opened in the designer: the settings file "Label" read as the
// designer reads it, its items and lines built on a label page (offscreen), the
// page painted, everything selected, copied and pasted once, and the page saved.
// Whatever the record held, the page must build without a crash, and what it saves
// must be a template the reader opens again with every item and line.
#include "LabelFile.h"
#include "TMyPage.h"

#include <QApplication>
#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace {
// Every record goes through the same code; a page of thousands of items takes
// seconds to build and paint and tells the fuzzer nothing more (the hostile-input
// tests open the largest).
constexpr size_t kMaxViews = 64;

QWidget* gArea = nullptr;
std::filesystem::path gHome;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The page saves into LabelTemp/ of the program folder: a folder of the run's own.
  char home[] = "/tmp/fuzz-designer-page-XXXXXX";
  if (!mkdtemp(home)) std::abort();
  gHome = home;
  setenv("TAGWRIGHT_HOME", home, 1);
  static QApplication app(*argc, *argv);
  // The page's parent stands for the main window's scroll area.
  gArea = new QWidget;
  gArea->resize(600, 400);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TLabelRec rec;
  try {
    rec = ReadLabelText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const TemplateError&) {
    return 0;
  }
  if (rec.Views.size() > kMaxViews) return 0;
  TMyPage page(gArea);
  try {
    page.LoadFromRecord(rec);
  } catch (const std::runtime_error&) {
    return 0;  // a label without a size, or an item that cannot be built: refused, said
  }
  page.grab();
  page.SelectAll();
  page.Paste(page.CopySelection(), QStringLiteral("粘贴"), std::nullopt, 2.0);
  page.grab();
  const size_t shown = static_cast<size_t>(page.Items().size()) + page.FLines.size();
  try {
    page.SaveTemplate(gHome / "saved.Lab");
  } catch (const std::runtime_error&) {
    return 0;  // refused before it was written (a name that is no file name), said
  }
  const TLabelRec saved = ReadLabelFile(gHome / "LabelTemp" / "Label");
  if (saved.Views.size() != shown) std::abort();
  return 0;
}
