// tagwright: the label template designer.
//   tagwright [--printer DEST] [FILE.Lab]
// DEST is a CUPS queue, socket://host[:port] or file:PATH; it is added to the
// printer list and selected. FILE is opened at start as Open opens it, with DEST,
// or else CUPS's default printer, selected.
#include "TForm1.h"
#include "folder/TRuntimeFolder.h"
#include "forms/LeakCheck.h"
#include "forms/MessageBox.h"
#include "forms/QtTranslations.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = "Usage: tagwright [--printer DEST] [FILE.Lab]\n";

struct Arguments {
  QString Printer, File;
};

// Nothing on a wrong command line: the usage is printed and the program ends.
std::optional<Arguments> Parse(const std::vector<std::string>& args) {
  Arguments a;
  bool file = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--printer" && i + 1 < args.size() && !args[i + 1].empty()) {
      a.Printer = QString::fromStdString(args[++i]);
    } else if (arg.rfind("--printer=", 0) == 0 && arg.size() > 10) {
      a.Printer = QString::fromStdString(arg.substr(10));
    } else if (arg == "--") {
      if (i + 2 != args.size() || file) return std::nullopt;
      a.File = QString::fromStdString(args[++i]);
      file = true;
    } else if (!arg.empty() && arg[0] != '-' && !file) {
      a.File = QString::fromStdString(arg);
      file = true;
    } else {
      return std::nullopt;
    }
  }
  return a;
}

// Qt holds every text as UTF-8 whatever the locale, but Xlib converts the window's
// name for WM_NAME, which window lists and xdotool read, from the C library's
// character set: under the C locale (LANG unset, as su - leaves it) the UTF-8
// bytes were taken for Latin-1 and the Chinese name came out garbled. Only the
// character set changes (the messages, numbers and sorting stay the user's), and
// after the application object, whose own setlocale would undo it.
void UseUtf8Characters() {
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The designer's window until it is closed.
int RunDesigner(int argc, char** argv, const Arguments& arguments) {
  // Made before the application and removed after it: a run without one (su, sudo)
  // leaves no /tmp/runtime-USER behind.
  TRuntimeFolder runtime;
  runtime.RemoveOnSignals();
  QApplication app(argc, argv);
  UseUtf8Characters();
  app.setWindowIcon(QIcon(QStringLiteral(":/tagwright.png")));
  InstallQtTranslations();
  TForm1 form;
  // Filling the screen without a window manager too; one maximises it anyway.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) form.setGeometry(screen->availableGeometry());
  form.showMaximized();
  RunHandler(&form, [&] {
    if (!arguments.Printer.isEmpty()) form.SelectPrinter(arguments.Printer);
    if (!arguments.File.isEmpty()) {
      if (arguments.Printer.isEmpty()) form.SelectDefaultPrinter();
      form.OpenTemplate(arguments.File);
    }
  });
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage
                << "\nThe label template designer. DEST is a CUPS queue, socket://host[:port] or file:PATH;\n"
                   "it is added to the printer list and selected. FILE is opened at start, with DEST or\n"
                   "else the CUPS default printer selected. The program folder is $TAGWRIGHT_HOME;\n"
                   "installed, ~/.local/share/tagwright; else the folder of the executable.\n";
      return 0;
    }
  const std::optional<Arguments> arguments = Parse(args);
  if (!arguments) {
    std::cerr << kUsage;
    return 2;
  }
  // Qt ends a program it cannot give a window with a core dump; say why instead.
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    std::cerr << "tagwright: 没有图形界面（DISPLAY 与 WAYLAND_DISPLAY 都没有设置），无法打开标签模板编制工具\n";
    return 1;
  }

  const int rc = RunDesigner(argc, argv, *arguments);
  CheckLeaksBeforeQtExit();
  return rc;
}
