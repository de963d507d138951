// The exported Tsclib calls: each one is traced, checked and turned into TSPL2
// by the one open job, under one lock, and reports its failure through
// tsclib_lasterror instead of an exception, which must not cross a C boundary.
#include "tsclib.h"

#include "CallTrace.h"
#include "TextRasterizer.h"
#include "TsclibJob.h"
#include "codepage/Codepage.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::mutex gMutex;
std::optional<TsclibJob> gJob;
// Lives across jobs, so that the thousandth label of the next job still finds its
// text rasterised.
std::unique_ptr<TextRasterizer> gRasterizer;
std::string gLastError;
// Who hears what closeport waits for.
void (*gProgress)(const char*, void*) = nullptr;
void* gProgressContext = nullptr;

// Converted only for a trace: a text can be tens of megabytes, and a copy of it
// made for nothing counts against the job's memory.
std::optional<std::string> TraceText(const char* s) {
  if (!s) return std::nullopt;
  if (!tsclib::TraceWanted()) return std::string();
  return codepage::FromAnsi(s);
}

std::optional<std::string> TraceNumber(int n) { return std::to_string(n); }

// The argument, or an exception naming it when the caller passed a null pointer.
std::string_view Arg(const char* value, const char* name) {
  if (!value) throw std::runtime_error(std::string("参数 ") + name + " 为空指针");
  return value;
}

enum class Port { MustBeOpen, MustBeClosed };

template <typename Body>
int Call(const char* call, const std::vector<std::optional<std::string>>& traceArgs, Port port, Body body) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLastError.clear();
  try {
    const std::string traceFailure = tsclib::AppendTrace(call, traceArgs);
    // A trace asked for and not kept would be a trace of half a job: the job is not
    // started. Once it runs, it is not lost for a trace line.
    if (!traceFailure.empty() && port == Port::MustBeClosed) throw std::runtime_error(traceFailure);
    if (port == Port::MustBeOpen && !gJob)
      throw std::runtime_error(std::string("打印端口没有打开：") + call + " 之前必须先调用 openport");
    if (port == Port::MustBeClosed && gJob)
      throw std::runtime_error("打印端口已经打开：再次调用 openport 之前必须先调用 closeport");
    // A refused job does no more work (no text is drawn for it); closeport ends it
    // with the same message and sends nothing.
    if (gJob && !gJob->refused().empty() && std::string_view(call) != "closeport")
      throw std::runtime_error(gJob->refused());
    body();
    return 1;
  } catch (const std::exception& e) {
    gLastError = e.what();
  } catch (...) {
    gLastError = std::string("内部错误：") + call;
  }
  return 0;
}

}  // namespace

extern "C" {

int openport(const char* printer) {
  return Call("openport", {TraceText(printer)}, Port::MustBeClosed, [&] {
    std::string_view name = Arg(printer, "printer");
    if (name.empty()) throw std::runtime_error("打印机名称为空");
    gJob.emplace(codepage::FromAnsi(name));
  });
}

int setup(const char* width, const char* height, const char* speed, const char* density, const char* sensor,
          const char* vertical, const char* offset) {
  return Call("setup",
              {TraceText(width), TraceText(height), TraceText(speed), TraceText(density), TraceText(sensor),
               TraceText(vertical), TraceText(offset)},
              Port::MustBeOpen, [&] {
                gJob->Setup(Arg(width, "width"), Arg(height, "height"), Arg(speed, "speed"), Arg(density, "density"),
                            Arg(sensor, "sensor"), Arg(vertical, "vertical"), Arg(offset, "offset"));
              });
}

int clearbuffer(void) {
  return Call("clearbuffer", {}, Port::MustBeOpen, [&] { gJob->ClearBuffer(); });
}

int sendcommand(const char* cmd) {
  return Call("sendcommand", {TraceText(cmd)}, Port::MustBeOpen, [&] { gJob->SendCommand(Arg(cmd, "cmd")); });
}

int windowsfont(int x, int y, int fontheight, int rotation, int fontstyle, int fontunderline, const char* szFaceName,
                const char* content) {
  return Call("windowsfont",
              {TraceNumber(x), TraceNumber(y), TraceNumber(fontheight), TraceNumber(rotation), TraceNumber(fontstyle),
               TraceNumber(fontunderline), TraceText(szFaceName), TraceText(content)},
              Port::MustBeOpen, [&] {
                std::string_view face = Arg(szFaceName, "szFaceName"), text = Arg(content, "content");
                if (!gRasterizer) gRasterizer = std::make_unique<TextRasterizer>();
                gJob->WindowsFont(*gRasterizer, x, y, fontheight, rotation, fontstyle, fontunderline, face, text);
              });
}

int barcode(const char* x, const char* y, const char* type, const char* height, const char* readable,
            const char* rotation, const char* narrow, const char* wide, const char* code) {
  return Call("barcode",
              {TraceText(x), TraceText(y), TraceText(type), TraceText(height), TraceText(readable),
               TraceText(rotation), TraceText(narrow), TraceText(wide), TraceText(code)},
              Port::MustBeOpen, [&] {
                gJob->Barcode(Arg(x, "x"), Arg(y, "y"), Arg(type, "type"), Arg(height, "height"),
                              Arg(readable, "readable"), Arg(rotation, "rotation"), Arg(narrow, "narrow"),
                              Arg(wide, "wide"), Arg(code, "code"));
              });
}

int downloadpcx(const char* filename, const char* image_name) {
  return Call("downloadpcx", {TraceText(filename), TraceText(image_name)}, Port::MustBeOpen, [&] {
    gJob->DownloadPcx(std::string(Arg(filename, "filename")), Arg(image_name, "image_name"));
  });
}

int printlabel(const char* set, const char* copy) {
  return Call("printlabel", {TraceText(set), TraceText(copy)}, Port::MustBeOpen,
              [&] { gJob->PrintLabel(Arg(set, "set"), Arg(copy, "copy")); });
}

int closeport(void) {
  return Call("closeport", {}, Port::MustBeOpen, [&] {
    // The port is closed whether or not the printer takes the job, as a closed
    // connection cannot be retried; the caller learns of the failure instead.
    TsclibJob finished = std::move(*gJob);
    gJob.reset();
    tsclib::TDeliveryWait wait;
    if (gProgress)
      wait.Progress = [progress = gProgress, context = gProgressContext](const std::string& text) {
        progress(text.c_str(), context);
      };
    finished.Deliver(wait);
  });
}

int tsclib_cancelport(void) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLastError.clear();
  tsclib::AppendTrace("tsclib_cancelport", {});
  gJob.reset();
  return 1;
}

int tsclib_setprogress(void (*progress)(const char* text, void* context), void* context) {
  std::lock_guard<std::mutex> lock(gMutex);
  gProgress = progress;
  gProgressContext = context;
  return 1;
}

const char* tsclib_lasterror(void) {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLastError.c_str();
}

}  // extern "C"
