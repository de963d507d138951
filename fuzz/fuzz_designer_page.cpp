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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// fontconfig keeps its configuration, loaded when Qt first asks for a font, until
// the process ends, and never frees some of it: that is not the page's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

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
  // A page of every kind, built and painted once before fuzzing: fontconfig and
  // Qt keep what they load on first use for the whole run, which the leak check
  // would otherwise take for a leak of the first input.
  static const char kWarmUp[] =
      "[LabelRec]\nLWidthmm=40\nLHeightmm=30\nControlCount=4\nPDotMM=12\n"
      "[ViewRec0]\nRightmm=20\nBottommm=8\nViewType=TCodeView\nBarWidth=2\nValue=A1\n"
      "[ViewRec1]\nTopmm=10\nRightmm=20\nBottommm=14\nViewType=TTextView\nFontSize=9\nValue=图书 Ab\n"
      "[ViewRec2]\nTopmm=16\nRightmm=10\nBottommm=26\nViewType=TPicView\nName=p\n"
      "[ViewRec3]\nTopmm=28\nRightmm=30\nBottommm=28\nViewType=TLineImage\n";
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(kWarmUp), sizeof kWarmUp - 1);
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
  try {
    page.Paste(page.CopySelection(), QStringLiteral("粘贴"), std::nullopt, 2.0);
  } catch (const std::runtime_error&) {
    // past what a template holds: nothing pasted, said
  }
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
