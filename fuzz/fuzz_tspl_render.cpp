// Fuzz target: any bytes as a TSPL stream. The renderer must give images,
// warnings or a std::runtime_error naming the line; a crash, a sanitizer report
// or an unbounded allocation is a bug.
#include "TsplRenderer.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One renderer for every input: each Render starts its stream afresh but keeps
  // the canvas's memory, whose allocation was most of the work of an input that
  // asks for a large label.
  static TsplRenderer renderer;
  try {
    renderer.Render(std::string_view(reinterpret_cast<const char*>(data), size), 8);
  } catch (const std::runtime_error&) {
  }
  // An empty stream lets go of what this one downloaded and warned, and keeps the
  // canvas. libFuzzer runs an input a second time, looking for a leak, whenever
  // it allocated more than it freed, which the renderer's state did for one input
  // in two.
  renderer.Render({}, 8);
  return 0;
}
