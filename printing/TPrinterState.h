// Whether a printer can print now, and if not why: a socket:// printer answers
// <ESC>!? with one status byte (TSPL), a CUPS queue's state and reasons come from
// the scheduler. Many compatible printers never answer: no answer, or one that
// is no status byte, is "unknown", which stops nothing.
#pragma once

#include <string>
#include <vector>

class TPrinterState {
 public:
  enum class EKind { Ready, NotReady, Unknown };

  // How long a printer has to answer <ESC>!?, and to take the connection.
  static constexpr int kAnswerMs = 2000;

  EKind Kind = EKind::Unknown;
  // What the printer said, by the names of its status bits ("paper-empty",
  // "head-open", ...; a CUPS reason we have no name for as CUPS says it).
  std::vector<std::string> Reasons;
  // For the user, in Chinese: "就绪", "未就绪：缺纸、打印头打开", "状态未知：…".
  std::string Text;
  int StatusByte = -1;  // as the printer sent it; -1 when none came

  // Asks Destination now: socket:// by <ESC>!?, a CUPS queue through the
  // scheduler; a file: has no state (unknown).
  static TPrinterState Ask(const std::string& Destination);
  // The state a TSPL status byte says; several bits at once are all said.
  static TPrinterState FromStatusByte(unsigned char Byte);
  // A CUPS queue's printer-state (3 idle, 4 processing, 5 stopped), whether it
  // accepts jobs, and its printer-state-reasons (comma-separated, "none").
  static TPrinterState FromCups(int State, bool Accepting, const std::string& CupsReasons);
  static TPrinterState Unknown(const std::string& Why);

  // tagwright-cli status's exit status: 0 ready, 1 not ready, 3 unknown.
  int ExitStatus() const;
  // One JSON object for scripts.
  std::string Json(const std::string& Destination) const;
};
