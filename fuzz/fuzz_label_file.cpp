// Fuzzes reading the settings file "Label" through the reader and writer that
// ReadLabelFile and WriteLabelFile use, in memory: any bytes read without a crash,
// and a record once written, read back and written again gives the same file. The
// round trip is checked on templates of up to kRoundTripViews records: every
// record goes through the same code, and one of the largest (10000 records) takes
// about a second of this build to write and read twice. Every text's value is
// also split as a call number by each scheme: no crash, and no line that is
// empty or longer than the value.
#include "LabelFile.h"
#include "TCallNumber.h"
#include "TTextLayout.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {
constexpr size_t kRoundTripViews = 8;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TLabelRec first;
  try {
    first = ReadLabelText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const TemplateError&) {
    return 0;
  }
  if (first.Views.size() > kRoundTripViews) return 0;
  for (const TViewRec& v : first.Views) {
    TTextLayout::ValueLines(v, v.Value);
    for (const char* scheme : {"CLC", "DDC", "LC"})
      for (const std::string& line : TCallNumber::Split(scheme, v.Value))
        if (line.empty() || line.size() > v.Value.size()) std::abort();
  }
  // Saved, read back and saved again, a record gives the same file: text equal
  // means records equal, and it takes one reading fewer than comparing records.
  const std::string text = LabelFileText(first);
  if (LabelFileText(ReadLabelText(text)) != text) std::abort();
  return 0;
}
