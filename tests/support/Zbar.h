// What zbarimg reads from a picture, one symbol per line.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// zbarimg reads Code 39 and Codabar only when asked; a QR code's bytes are given
// as they are printed, where zbarimg would guess a text encoding for each of its
// segments (and take a short UTF-8 Chinese one for Shift JIS).
inline constexpr const char* kEverySymbology = "-Scode39.enable -Scodabar.enable -Sqrcode.binary";

inline std::string ZbarimgOutput(const std::string& arguments, const std::vector<std::filesystem::path>& pngs) {
  // The paths are TempDir paths: letters, digits, '/', '-' and '.' only.
  // No D-Bus: zbarimg would try the system bus for every picture.
  std::string command = "zbarimg --nodbus -q " + arguments;
  for (const std::filesystem::path& png : pngs) command += " '" + png.string() + "'";
  command += " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return "popen failed";
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

// Pictures are read in the order given, so one run reads a whole batch in order.
inline std::string Zbarimg(const std::vector<std::filesystem::path>& pngs, const std::string& options = "") {
  return ZbarimgOutput("--raw " + options, pngs);
}

inline std::string Zbarimg(const std::filesystem::path& png, const std::string& options = "") {
  return Zbarimg(std::vector<std::filesystem::path>{png}, options);
}

// Every picture's symbols as "TYPE:data" (CODE-39, Codabar, EAN-13, ...), by
// picture, from one run: zbarimg's XML names the picture of each symbol. For
// ASCII data only: zbarimg writes other bytes of its XML wrongly. Symbologies,
// zbarimg's options that choose them: a batch of a thousand pictures is read in
// half the time by only the decoders it needs ("-Sdisable -Scodabar.enable ...").
inline std::map<std::filesystem::path, std::vector<std::string>> ZbarimgByPicture(
    const std::vector<std::filesystem::path>& pngs, const std::string& Symbologies = kEverySymbology) {
  const std::string xml = ZbarimgOutput("--xml " + Symbologies, pngs);
  std::map<std::filesystem::path, std::vector<std::string>> found;
  const std::string source = "<source href='", symbol = "<symbol type='", data = "<![CDATA[";
  for (size_t at = xml.find(source); at != std::string::npos;) {
    const size_t hrefEnd = xml.find('\'', at + source.size());
    std::vector<std::string>& symbols = found[xml.substr(at + source.size(), hrefEnd - at - source.size())];
    const size_t next = xml.find(source, hrefEnd);
    for (size_t s = xml.find(symbol, hrefEnd); s < next; s = xml.find(symbol, s + 1)) {
      const size_t typeEnd = xml.find('\'', s + symbol.size());
      const size_t d = xml.find(data, typeEnd) + data.size();
      symbols.push_back(xml.substr(s + symbol.size(), typeEnd - s - symbol.size()) + ":" +
                        xml.substr(d, xml.find("]]>", d) - d));
    }
    at = next;
  }
  return found;
}
