// The designer's widgets need one application object for the whole test program.
// Without a platform named, it is the offscreen one: CTest's listing of the tests
// runs the program without the environment the tests get.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>

namespace {

// A modal window that no step of a test answers would wait for a person for
// ever: after half a minute it fails the test it came up in and is closed.
void CloseForgottenModalWindows() {
  static QPointer<QWidget> waiting;
  static auto since = std::chrono::steady_clock::now();
  QWidget* w = QApplication::activeModalWidget();
  if (w != waiting) {
    waiting = w;
    since = std::chrono::steady_clock::now();
  } else if (w && std::chrono::steady_clock::now() - since > std::chrono::seconds(30)) {
    ADD_FAILURE() << "a modal window that no step answered: " << w->metaObject()->className() << " \""
                  << w->windowTitle().toStdString() << "\"";
    w->close();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, &CloseForgottenModalWindows);
  watchdog.start(500);
  return RUN_ALL_TESTS();
}
