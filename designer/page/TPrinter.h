// The printer that text items measure their text on, standing in for the
// toolkit's printer object: the CUPS queue chosen in the main window and its
// resolution.
#pragma once

#include <string>
#include <vector>

class TPrinter {
 public:
  // TSC's 300 dpi models; a new template prints at 12 dots per mm too.
  static constexpr int kDefaultDpi = 300;

  // The one current printer of the program.
  static TPrinter& Current();

  // The printers installed on the machine, as CUPS lists them (its queues and
  // the ones it found on the network), in that order; empty when no CUPS
  // scheduler answers.
  static std::vector<std::string> Installed();
  // CUPS's default printer (lpoptions -d, $PRINTER, the scheduler's default);
  // empty when there is none.
  static std::string DefaultName();

  // Makes the queue current and takes its default resolution, or 300 dpi (not
  // reported) when the queue names none (a raw queue) or cannot be asked.
  void Select(const std::string& Name);

  const std::string& Name() const { return FName; }
  // Whether the printer said its resolution: a CUPS queue may, a file or a
  // network printer named by its address never does.
  bool Reported() const { return FReported; }
  int DpiX() const { return FDpiX; }
  int DpiY() const { return FDpiY; }

 private:
  std::string FName;
  int FDpiX = kDefaultDpi;
  int FDpiY = kDefaultDpi;
  bool FReported = false;
};
