// The page setup's label stocks: a built-in one chosen fills the numbers; the
// numbers typed are kept under a name of the user's, listed again, and deleted.
#include "DesignerTest.h"
#include "TFmPageSet.h"
#include "TLabelStock.h"

#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(PageStockTest, ChosenSavedAndDeletedFromTheDialog) {
  TempDir config;
  // Points the configuration folder at an empty temporary one, so the stocks the dialog keeps are
  // stored there and the test starts with none of the user's.
  ScopedEnv env("XDG_CONFIG_HOME", config.path().string());
  // Read before the dialog opens, so the check after the deletion can compare the stored stocks
  // with the built-ins alone.
  const std::vector<TLabelStock> builtIns = TLabelStock::BuiltIns();
  TFmPageSet dialog(nullptr);
  // Reads the six fields in the order PageWidth, LCount, LWidthmm, LHeightmm, PageGap, LRSpace,
  // which is the order the checks below expect.
  const auto numbers = [&dialog] {
    std::vector<std::string> n;
    for (QLineEdit* e : {dialog.Edit1, dialog.ELCount, dialog.EWidth, dialog.EHeight, dialog.EGAP, dialog.Edit2})
      n.push_back(e->text().toStdString());
    return n;
  };
  std::vector<std::string> chosen, typedBack;
  QString listed;
  ModalWatcher watcher;
  // Runs once exec below shows the dialog; the second step answers the name dialog that the save
  // click opens from inside this one.
  watcher.Then([&](QWidget*) {
    EXPECT_FALSE(dialog.BtStockDelete->isEnabled());
    dialog.CbStock->setFocus();
    QTest::keyClick(dialog.CbStock, Qt::Key_Down);  // the first built-in stock
    QTest::keyClick(dialog.CbStock, Qt::Key_Down);  // the second
    chosen = numbers();
    EXPECT_FALSE(dialog.BtStockDelete->isEnabled()) << "a built-in stock stays";
    // These are the numbers that must come back unchanged when the user's stock is chosen again.
    for (auto [edit, value] : {std::pair{dialog.Edit1, "84"}, {dialog.ELCount, "2"}, {dialog.EWidth, "40"},
                               {dialog.EHeight, "30"}, {dialog.EGAP, "2"}, {dialog.Edit2, "2"}})
      Retype(edit, QLatin1String(value));
    QTest::mouseClick(dialog.BtStockSave, Qt::LeftButton);  // the name is asked next
    listed = dialog.CbStock->currentText();
    EXPECT_TRUE(dialog.BtStockDelete->isEnabled());
    // Another stock, then the user's again: the numbers come back as kept.
    QTest::keyClick(dialog.CbStock, Qt::Key_Home);
    QTest::keyClick(dialog.CbStock, Qt::Key_Down);
    QTest::keyClick(dialog.CbStock, Qt::Key_End);
    typedBack = numbers();
    QTest::mouseClick(dialog.BtStockDelete, Qt::LeftButton);
    // Closes the dialog with its second button, which ends exec; the deletion was already stored.
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
  });
  watcher.Then([](QWidget* w) {
    auto* ask = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(ask, nullptr) << w->metaObject()->className();
    QLineEdit* name = ask->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    TypeText(name, QStringLiteral("分馆书标"));
    QTest::keyClick(name, Qt::Key_Return);
  });
  dialog.exec();
  // Zero left means both steps ran, the name dialog included.
  EXPECT_EQ(watcher.Pending(), 0u);

  const TLabelStock& second = builtIns[1];
  EXPECT_EQ(chosen, (std::vector<std::string>{std::to_string(second.PageWidth), std::to_string(second.LCount),
                                              std::to_string(second.LWidthmm), std::to_string(second.LHeightmm),
                                              std::to_string(second.PageGap), std::to_string(second.LRSpace)}));
  EXPECT_EQ(listed.toStdString(), "分馆书标（自存）");
  EXPECT_EQ(typedBack, (std::vector<std::string>{"84", "2", "40", "30", "2", "2"}));
  EXPECT_EQ(TLabelStock::All(), builtIns) << "deleted";
  // With the user's stock deleted, the list holds the built-ins plus the one entry that the first
  // Down key moves off.
  EXPECT_EQ(dialog.CbStock->count(), static_cast<int>(builtIns.size()) + 1);
}
