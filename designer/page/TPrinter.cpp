#include "TPrinter.h"

#include "TPrinterSettings.h"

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
  const int32_t dpi = TPrinterSettings::CupsDpi(Name);
  FReported = dpi > 0;
  FDpiX = FDpiY = FReported ? dpi : kDefaultDpi;
}
