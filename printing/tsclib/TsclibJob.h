// One print job from openport to closeport: the TSPL2 command lines that the
// Tsclib calls stand for, collected in memory and delivered as one piece.
#pragma once

#include "TextRasterizer.h"

#include <string>
#include <string_view>

class TsclibJob {
 public:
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

  // Sends the collected bytes to the printer; throws on failure.
  void Deliver() const;

  const std::string& bytes() const { return bytes_; }

 private:
  void AppendLine(std::string_view line);

  std::string printer_;
  std::string bytes_;
};
