// Qt's own texts in the programs' language: once the translation is installed, a
// message box's buttons and a file dialog's speak Chinese.
#include "WidgetTest.h"
#include "forms/QtTranslations.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

TEST(QtTranslations, StandardButtonsSpeakChinese) {
  EnsureApplication();
  QMessageBox before(QMessageBox::Information, QStringLiteral("系统提示"), QStringLiteral("x"),
                     QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(before.button(QMessageBox::Cancel)->text().toStdString(), "Cancel");

  ASSERT_TRUE(InstallQtTranslations());
  EXPECT_TRUE(InstallQtTranslations());  // once is enough; a second call changes nothing
  QMessageBox box(QMessageBox::Information, QStringLiteral("系统提示"), QStringLiteral("x"),
                  QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text().toStdString(), "确定");
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), "取消");
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  std::vector<std::string> labels;
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) labels.push_back(b->text().toStdString());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "取消"), labels.end());
}
