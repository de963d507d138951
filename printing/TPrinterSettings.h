// What tagwright knows of one printer, kept per user and per destination (a CUPS
// queue, socket://host[:port], file:PATH) in the user's configuration folder,
// never in a template: the resolution, darkness, speed, where labels land, and
// whether to ask the printer for its state. A value not set leaves the job as it
// always was (speed "2.0", density "5", the printer's own origin).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class TPrinterSettings {
 public:
  // The ranges every reader and writer keeps to: the dialog's boxes, the shell's
  // options and the settings file alike.
  static constexpr int32_t kMinDensity = 0, kMaxDensity = 15;
  static constexpr double kMinSpeed = 1.0, kMaxSpeed = 12.0;  // inches a second
  static constexpr double kMaxOffsetMm = 10.0;                // either way

  std::optional<int32_t> Dpi;      // 200 or 300
  std::optional<int32_t> Density;  // TSPL DENSITY
  std::optional<double> Speed;     // TSPL SPEED, to a tenth
  std::optional<double> OffsetXmm, OffsetYmm;
  // Whether to ask the printer for its state before and during a job; unset, a
  // CUPS queue is asked (the scheduler answers at once) and a socket:// printer
  // is not (many never answer, and each job would wait for it).
  std::optional<bool> StatusQuery;

  bool operator==(const TPrinterSettings&) const = default;

  // Sets one setting from its text as a user gives it ("dpi" "200", "density" "8",
  // "speed" "3", "offset-x" "0.5", "offset-y" "-0.25", "status-query" "on"); "auto"
  // unsets a value. Raises std::invalid_argument saying the range, leaving the
  // setting as it was.
  void Set(const std::string& Name, const std::string& Text);
  // Every setting as a user reads it, one "name: value" a line.
  std::string Describe() const;

  // The dots per millimetre the printer prints at: the setting, else what a CUPS
  // queue reports (200 or 300 dpi), else 0 (not known).
  int32_t KnownDotMM(const std::string& Destination) const;
  bool QueriesState(const std::string& Destination) const;
  // "模板为 300 Dpi，打印机为 200 Dpi：…" when a page of PageDotMM dots a millimetre
  // would print at another size on a printer of PrinterDotMM; empty when they
  // agree or either is not known.
  static std::string ResolutionMismatch(int32_t PageDotMM, int32_t PrinterDotMM);
  // What the job sends for speed and density.
  std::string SpeedText() const;
  std::string DensityText() const;

  // The settings file: $XDG_CONFIG_HOME/tagwright/printers.json.
  static std::filesystem::path File();
  // The name a destination is kept under: a file: path made absolute against the
  // current folder, a scheme in lower case, a CUPS queue as it is.
  static std::string Key(const std::string& Destination);
  // The settings of Destination; none set when the file does not name it. Raises
  // std::runtime_error naming the file when it cannot be read or holds a value
  // out of range (it was edited by hand): guessing would print wrongly.
  static TPrinterSettings Read(const std::string& Destination);
  // Replaces Destination's settings whole, writing the file atomically; all
  // unset removes the destination. Other destinations stay as they were.
  static void Write(const std::string& Destination, const TPrinterSettings& Settings);

  // The resolution a CUPS queue reports by default (dots per inch), 0 when it
  // names none (a raw queue) or cannot be asked.
  static int32_t CupsDpi(const std::string& Queue);
  // Whether the destination is a CUPS queue rather than socket:// or file:.
  static bool IsCupsQueue(const std::string& Destination);
};
