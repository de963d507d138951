// The designer's tests that need a real X server: Xvfb is started before the
// application object, which then runs on it (Qt's xcb platform).
#include "XvfbTray.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  // CTest lists the tests without a display to give.
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  std::unique_ptr<XvfbTray> display;
  if (!listing) display = std::make_unique<XvfbTray>();
  else qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
