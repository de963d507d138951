// Fuzzes reading the designer's clipboard copies (LabelClipboard): any bytes read
// without a crash or a bound passed, and a copy once written, read back and
// written again gives the same bytes.
#include "LabelClipboard.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<TLabelClipboard> first =
      ReadLabelClipboard(QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  if (!first) return 0;
  const QByteArray bytes = LabelClipboardBytes(*first);
  const std::optional<TLabelClipboard> again = ReadLabelClipboard(bytes);
  if (!again || LabelClipboardBytes(*again) != bytes) std::abort();
  return 0;
}
