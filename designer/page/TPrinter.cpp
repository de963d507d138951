#include "TPrinter.h"

#include <cmath>
#include <cups/cups.h>

TPrinter& TPrinter::Current() {
  static TPrinter printer;
  return printer;
}

std::vector<std::string> TPrinter::Installed() {
  std::vector<std::string> names;
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  // An instance (a queue with saved options) is the same printer again.
  for (int i = 0; i < n; ++i)
    if (!dests[i].instance) names.emplace_back(dests[i].name);
  cupsFreeDests(n, dests);
  return names;
}

std::string TPrinter::DefaultName() {
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  const cups_dest_t* dest = cupsGetDest(nullptr, nullptr, n, dests);
  std::string name = dest ? dest->name : "";
  cupsFreeDests(n, dests);
  return name;
}

void TPrinter::Select(const std::string& Name) {
  FName = Name;
  FDpiX = FDpiY = kDefaultDpi;
  FReported = false;
  // An empty name would ask CUPS for its default queue instead.
  if (Name.empty()) return;
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, Name.c_str(), nullptr);
  if (!dest) return;
  if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
    if (ipp_attribute_t* a = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
      ipp_res_t units = IPP_RES_PER_INCH;
      int y = 0;
      int x = ippGetResolution(a, 0, &y, &units);
      if (units == IPP_RES_PER_CM) {
        x = static_cast<int>(std::lround(x * 2.54));
        y = static_cast<int>(std::lround(y * 2.54));
      }
      // Anything a label printer could not have is not believed.
      if (x >= 50 && x <= 2400 && y >= 50 && y <= 2400) FDpiX = x, FDpiY = y, FReported = true;
    }
    cupsFreeDestInfo(info);
  }
  cupsFreeDests(1, dest);
}
