// Fuzzes unpacking a .Lab package through the two steps UnpackPackage takes in
// memory (InflatePackage, ReadMembers), without the disk. The first byte picks how
// the rest is used: odd, as the package file itself; even, as a payload (members,
// then a header text whose length is in the next two bytes) that the harness
// scrambles and wraps in a zlib stream, so the fuzzer reaches the header and
// member handling instead of stopping at zlib.
#include "TMyZip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Int32Bytes(int32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
  return s;
}

// A zlib stream of stored blocks, as the packer's level 1 writes it, built by hand:
// deflate's own set-up (a quarter of a megabyte cleared for every call) cost most
// of an execution, and the compressed forms are reached through the odd inputs.
std::string StoredZlib(const std::string& data) {
  std::string out = "\x78\x01";
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(data.size() - at, 65535);
    out.push_back(at + n == data.size() ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(data, at, n);
    at += n;
  } while (at < data.size());
  const uLong sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                            static_cast<uInt>(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((sum >> shift) & 0xFF));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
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
    const std::string payload = members + header + Int32Bytes(static_cast<int32_t>(header.size()));
    package = StoredZlib(payload) + Int32Bytes(static_cast<int32_t>(payload.size()));
  }
  TMyZip zip;
  std::string payload;
  std::vector<TMyZip::TMember> members;
  try {
    if (zip.InflatePackage(package, "fuzz.Lab", payload) && zip.ReadMembers(payload, "fuzz.Lab", "pw", members)) {
      // Every member is a view into the payload.
      for (const TMyZip::TMember& m : members)
        if (m.Bytes.data() < payload.data() || m.Bytes.data() + m.Bytes.size() > payload.data() + payload.size())
          std::abort();
    }
  } catch (const EZipError&) {
  }
  return 0;
}
