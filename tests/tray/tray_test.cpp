// The tray icon under a real X server with a real tray (Xvfb and trayer, started
// by each test), clicked with xdotool as a person clicks it.
#include "SampleLibrary.h"
#include "ShelfsyncHome.h"
#include "TDs.h"
#include "TFmServerMain.h"
#include "XvfbTray.h"
#include "forms/LeakCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMenu>
#include <QTimer>

using ::testing::ElementsAre;

namespace {

// This process's leak check runs once every test's QApplication is gone, before Qt
// ends its D-Bus thread at exit (forms/LeakCheck.h says why).
class LeakCheckBeforeQtExit : public ::testing::Environment {
  void TearDown() override { CheckLeaksBeforeQtExit(); }
};
[[maybe_unused]] const ::testing::Environment* const kLeakCheck =
    ::testing::AddGlobalTestEnvironment(new LeakCheckBeforeQtExit);

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSampleLibrary(home_ / "library.db", {1, 0, 0, 0, 0, 0});
    WriteSqliteDataSetIni(home_.path(), "library.db");
    static int argc = 1;
    static char name[] = "tray_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    app_->setQuitOnLastWindowClosed(false);
  }

  // Waits until the icon sits in a tray and has stopped moving (the tray lays out
  // its icons as they come), and returns its centre.
  static QPoint PlacedIcon(TFmServerMain& form) {
    QRect last;
    int still = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const QRect now = form.TrayIcon.geometry();
          still = now.isValid() && now == last ? still + 1 : 0;
          last = now;
          return still >= 10;
        },
        10000));
    return last.center();
  }
  bool ClickAt(QPoint at, int button) {
    return x_.Xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click",
                       std::to_string(button)});
  }

  ShelfsyncHome home_;
  XvfbTray x_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace

TEST_F(TrayTest, RightButtonOpensTheMenuLeftButtonDoesNot) {
  x_.StartTray();
  TDs ds;
  TFmServerMain form;
  form.InitWindow(false);
  const QPoint icon = PlacedIcon(form);
  ASSERT_TRUE(ClickAt(icon, 1));
  QTest::qWait(300);
  EXPECT_FALSE(form.PopupMenu.isVisible());
  ASSERT_TRUE(ClickAt(icon, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.PopupMenu.isVisible(); }, 5000)) << icon.x() << "," << icon.y();
  std::vector<std::string> items;
  for (QAction* a : form.PopupMenu.actions())
    if (a->isVisible()) items.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  EXPECT_THAT(items, ElementsAre("集群中心设置", "-", "数据库配置", "-", "退出(&Q)"));

  // 退出 ends the loop, and with it the program.
  bool quit = false;
  QObject::connect(app_.get(), &QCoreApplication::aboutToQuit, [&] { quit = true; });
  QTimer::singleShot(0, [&] {
    const QPoint exit = form.PopupMenu.mapToGlobal(form.PopupMenu.actionGeometry(form.miClose).center());
    ClickAt(exit, 1);
  });
  QTimer::singleShot(10000, [] { QCoreApplication::exit(2); });  // a menu that never answered
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(quit);
  EXPECT_TRUE(form.UploadThreadEnded());
}

TEST_F(TrayTest, IconComesWhenATrayAppearsLater) {
  TDs ds;
  TFmServerMain form;
  form.InitWindow(false);  // no tray yet: the program goes on without the icon
  QTest::qWait(200);
  EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_FALSE(form.TrayIcon.geometry().isValid());
  x_.StartTray();
  PlacedIcon(form);
  EXPECT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
}
