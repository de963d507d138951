// One print job from openport to closeport: the TSPL2 command lines that the
// Tsclib calls stand for, collected in memory and delivered as one piece.
#pragma once

#include "JobDelivery.h"
#include "TextRasterizer.h"

#include <string>
#include <string_view>

class TsclibJob {
 public:
  // Bounds on what a job may hold in memory, so a damaged or hostile template
  // cannot make a job of gigabytes: one printed label (the bytes between two PRINT
  // commands: its texts, pictures and commands) and the whole job. Past either,
  // the job is refused: every later call fails with the same message and
  // Deliver sends nothing.
  static constexpr size_t kMaxLabelBytes = 16u << 20;
  static constexpr size_t kMaxJobBytes = 256u << 20;

  // printer: where the job goes at Deliver (UTF-8; see DeliverJob).
  explicit TsclibJob(std::string printer);

  // Every call checks its arguments first and appends nothing when it throws
  // std::runtime_error with the user's message. Text arguments are CP936.
  void Setup(std::string_view width, std::string_view height, std::string_view speed, std::string_view density,
             std::string_view sensor, std::string_view vertical, std::string_view offset);
  void ClearBuffer();
  void SendCommand(std::string_view cmd);
  void WindowsFont(TextRasterizer& rasterizer, int x, int y, int fontheight, int rotation, int fontstyle,
                   int fontunderline, std::string_view faceName, std::string_view content);
  void Barcode(std::string_view x, std::string_view y, std::string_view type, std::string_view height,
               std::string_view readable, std::string_view rotation, std::string_view narrow, std::string_view wide,
               std::string_view code);
  void DownloadPcx(const std::string& filename, std::string_view imageName);
  void PrintLabel(std::string_view set, std::string_view copy);

  // Sends the collected bytes to the printer, waiting as `wait` says; throws on
  // failure and for a refused job.
  void Deliver(const tsclib::TDeliveryWait& wait = {}) const;

  // Why the job was refused; empty while it is within its bounds.
  const std::string& refused() const { return refused_; }

  const std::string& bytes() const { return bytes_; }

 private:
  void AppendLine(std::string_view line);
  // One BITMAP of a rasterised text anchored at (x, y).
  void AppendBitmap(long x, long y, const TextRasterizer::Dots& t);
  // Makes room for `more` bytes of the current label, or refuses the job.
  void Reserve(size_t more);

  std::string printer_;
  std::string bytes_;
  size_t labelBytes_ = 0;  // since the last PRINT
  std::string refused_;
};
