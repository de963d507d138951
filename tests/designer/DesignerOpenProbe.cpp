// Opens a template in the designer's main window as the user does, paints it, and
// ends: designer_open_probe PACKAGE. What the window says in its message boxes is
// written to standard output, one line each, and the boxes are answered. The
// hostile-input tests run it under bounds on its memory and processor time.
#include "TForm1.h"
#include "TMyPage.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: designer_open_probe PACKAGE\n");
    return 2;
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::printf("%s\n", box->text().toUtf8().constData());
      std::fflush(stdout);
      box->accept();
    }
  });
  answer.start(20);
  TForm1 form;
  form.resize(1280, 800);
  form.show();
  form.OpenTemplate(QString::fromLocal8Bit(argv[1]));
  if (!form.FPage) return 1;
  // Everything on the page painted, as the screen shows it.
  form.FPage->grab();
  std::printf("opened %lld items\n", static_cast<long long>(form.FPage->Items().size()));
  return 0;
}
