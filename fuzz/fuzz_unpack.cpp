// Fuzzes unpacking a .Lab package. The first byte picks how the rest is used:
// odd, as the package file itself; even, as a payload (members, then a header
// text whose length is in the next two bytes) that the harness scrambles and
// compresses as the packer would, so the fuzzer reaches the header and member
// handling instead of stopping at zlib.
#include "TMyZip.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Int32Bytes(int32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
  return s;
}

const fs::path& Home() {
  static const fs::path home = [] {
    fs::path h = fs::absolute("fuzz-unpack-home");
    fs::create_directories(h);
    setenv("TAGWRIGHT_HOME", h.c_str(), 1);
    return h;
  }();
  return home;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const fs::path& home = Home();
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string package;
  if (data[0] & 1) {
    package = input;
  } else {
    const size_t headerLength = std::min<size_t>((static_cast<uint8_t>(input[0]) << 8) | static_cast<uint8_t>(input[1]),
                                                 input.size() - 2);
    const std::string body = input.substr(2);
    const std::string members = body.substr(0, body.size() - headerLength);
    const std::string header = TMyZip().ScrambleCopy(body.substr(body.size() - headerLength));
    package = TMyZip::DeflateToFile(members + header + Int32Bytes(static_cast<int32_t>(header.size())), 3);
  }
  const fs::path file = home / "in.Lab";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << package;
  const fs::path out = home / "out";
  try {
    TMyZip().UnpackPackage(file, out, "pw");
  } catch (const EZipError&) {
  }
  std::error_code ec;
  fs::remove_all(out, ec);
  return 0;
}
