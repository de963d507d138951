// The property dialogs, driven as a user drives them: arrows clicked, keys typed,
// buttons pressed, and the real message boxes answered.
#include "DesignerTest.h"
#include "ModalWatcher.h"
#include "SongFont.h"
#include "TFmAmountAdjust.h"
#include "TFmBarWidth.h"
#include "TFmName.h"
#include "TFmPageSet.h"
#include "TFmTextSet.h"
#include "TUpDown.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QPushButton>
#include <QToolButton>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Both edit kinds come back as std::string, so checks compare against plain literals and the same
// name works through the member pointers of the case tables.
std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string Text(const QPlainTextEdit* edit) { return edit->toPlainText().toStdString(); }

// Runs `dialog`, types `value` into `edit` and presses `ok`. A validation message
// must be an error box; the dialog stays open after it and is then cancelled with
// `cancel`. Returns the message, or "" when the dialog took the value.
std::string TryValue(QDialog& dialog, QLineEdit* edit, const char* value, QPushButton* ok, QPushButton* cancel) {
  // Filled by AnswerMessage with each message box it answers, in order.
  std::vector<SeenMessage> seen;
  ModalWatcher watcher;
  // The first step runs on the dialog once exec() has shown it.
  watcher.Then([&](QWidget*) {
    Retype(edit, QString::fromLatin1(value));
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  // Runs only if the OK click brought up a message box; it answers the box and records it in
  // `seen`.
  watcher.Then(AnswerMessage(seen));
  // Back in the dialog after the box, so `w` must be the dialog itself; cancelling makes exec()
  // return.
  watcher.Then([&](QWidget* w) {
    EXPECT_EQ(w, &dialog);
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  // Blocks until one of the steps closes the dialog.
  dialog.exec();
  // No message means the OK click closed the dialog, so the box step and the cancel step never
  // ran: exactly 2 pending.
  if (seen.empty()) {
    EXPECT_EQ(watcher.Pending(), 2u);
    return "";
  }
  // All three steps ran: typed and confirmed, box answered, cancelled.
  EXPECT_EQ(watcher.Pending(), 0u);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Caption, "错误");
  EXPECT_EQ(seen[0].Icon, QMessageBox::Critical);
  return seen[0].Text;
}

}  // namespace

// QFontInfo reports the face that was actually matched, not the one asked for, so this fails when
// that family is missing.
TEST(SongFontTest, SongIsNotoSerifCjk) {
  EXPECT_EQ(QFontInfo(SongFont()).family().toStdString(), "Noto Serif CJK SC");
}

// ---- Page setup ----

TEST(PageSetTest, NewPageConfirmedUntouchedGivesTheDefaults) {
  // No owner: the dialog is a window of its own.
  TFmPageSet dialog(nullptr);
  ModalWatcher watcher;
  // The only step confirms without touching anything.
  watcher.Then([&](QWidget*) { QTest::mouseClick(dialog.Button1, Qt::LeftButton); });
  dialog.exec();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "纸张设置");
  ASSERT_TRUE(dialog.FConfirmed);
  const TLabelRec& r = dialog.FLabelRec;
  EXPECT_EQ(r.PageWidth, 110);
  EXPECT_EQ(r.LCount, 3);
  EXPECT_EQ(r.LWidthmm, 32);
  EXPECT_EQ(r.LHeightmm, 25);
  EXPECT_EQ(r.PageGap, 3);
  EXPECT_EQ(r.LRSpace, 1);
  EXPECT_EQ(r.LShape, 1);
  EXPECT_EQ(r.Direction, "F");
  EXPECT_EQ(r.PDotMM, 12);
  EXPECT_EQ(r.ControlCount, 0);
  EXPECT_TRUE(r.DotPositions);  // a new page prints across to the dot
  EXPECT_TRUE(dialog.CbDotPositions->isChecked());
}

TEST(PageSetTest, CancelLeavesItUnconfirmed) {
  // The height is changed before cancelling, so a change alone must not confirm.
  TFmPageSet dialog(nullptr);
  ModalWatcher watcher;
  watcher.Then([&](QWidget*) {
    ClickArrow(dialog.UdHeight, true);
    QTest::mouseClick(dialog.Button2, Qt::LeftButton);
  });
  dialog.exec();
  EXPECT_FALSE(dialog.FConfirmed);
}

TEST(PageSetTest, SpinnersStopAtTheirLimits) {
  // Member pointers let one loop drive each spinner and read its own edit box.
  struct Case {
    TUpDown* TFmPageSet::*UpDown;
    QLineEdit* TFmPageSet::*Edit;
    int Min, Max;
  };
  const Case cases[] = {
      {&TFmPageSet::UdPage, &TFmPageSet::Edit1, 26, 110},  {&TFmPageSet::UdLCount, &TFmPageSet::ELCount, 1, 5},
      {&TFmPageSet::UdHeight, &TFmPageSet::EHeight, 10, 100}, {&TFmPageSet::UdGap, &TFmPageSet::EGAP, 0, 4},
      {&TFmPageSet::UdLRSpace, &TFmPageSet::Edit2, 0, 4},
  };
  for (const Case& c : cases) {
    // A fresh dialog per case, so no earlier case's clicks move the starting value or a limit.
    TFmPageSet dialog(nullptr);
    dialog.show();
    // Two clicks more than the whole range reach the top from any start inside it; for the paper,
    // 26..110 gives 86 clicks, and the extra ones must change nothing.
    ClickArrow(dialog.*c.UpDown, true, c.Max - c.Min + 2);
    EXPECT_EQ(Text(dialog.*c.Edit), std::to_string(c.Max));
    // The same count down reaches the bottom from the top.
    ClickArrow(dialog.*c.UpDown, false, c.Max - c.Min + 2);
    EXPECT_EQ(Text(dialog.*c.Edit), std::to_string(c.Min));
  }
}

// Numbers are typed as well as stepped: only digits and the point go in, each
// number a spinner could show is taken at once and the preview redrawn with it,
// and one out of range (or no whole number) is said in the dialog's words when it
// is confirmed, and the dialog stays.
TEST(PageSetTest, NumbersAreTypedAndThePreviewFollowsEachOne) {
  TFmPageSet dialog(nullptr);
  dialog.show();
  // Read again on each call, so every check sees the picture as it is after the last edit.
  const auto preview = [&] { return dialog.ImgPage->pixmap().toImage(); };
  Retype(dialog.Edit1, QStringLiteral("84"));
  EXPECT_EQ(dialog.FLabelRec.PageWidth, 84);
  EXPECT_EQ(Text(dialog.EWidth), "28") << "3 a row on 84 mm: the label narrows to fit";
  Retype(dialog.ELCount, QStringLiteral("2"));
  Retype(dialog.EWidth, QStringLiteral("40"));
  Retype(dialog.EHeight, QStringLiteral("30"));
  Retype(dialog.EGAP, QStringLiteral("2"));
  Retype(dialog.Edit2, QStringLiteral("2"));
  // The preview is 481 pixels wide whatever the paper, so 84 mm gives about 5.726 pixels a mm.
  const double s = 481.0 / 84;
  QImage shown = preview();
  // Two rows of the label height plus a pixel, and one gap: (30 × 5.726 + 1) × 2 + 2 × 5.726 ≈
  // 357.
  EXPECT_EQ(shown.height(), Round((30 * s + 1) * 2 + 2 * s));
  // Two columns of 40 mm, 2 mm apart; no third.
  EXPECT_EQ(shown.pixelColor(Round(42 * s), Round(10 * s)), QColor(Qt::black));
  // The second column runs from 42 mm to 82 mm; its right edge is the last pixel of 40 mm past its
  // left edge, and both edges are drawn black.
  EXPECT_EQ(shown.pixelColor(Round(42 * s) + Round(40 * s) - 1, Round(10 * s)), QColor(Qt::black));
  // Letters and a second point stay out; a number on its way ("1" of "12") that
  // no spinner shows leaves the preview as it was.
  QTest::keyClicks(dialog.EHeight, "x");
  // The letter is refused, so the box still reads 30.
  EXPECT_EQ(Text(dialog.EHeight), "30");
  // 1 is below the height's least value of 10, so nothing is redrawn.
  Retype(dialog.EHeight, QStringLiteral("1"));
  EXPECT_EQ(preview(), shown);
  Retype(dialog.EHeight, QStringLiteral("12"));
  // 12 is in range: (12 × 5.726 + 1) × 2 + 2 × 5.726 ≈ 151.
  EXPECT_EQ(preview().height(), Round((12 * s + 1) * 2 + 2 * s));
  // Confirmed on the shown dialog, without exec(); FConfirmed and FLabelRec are set all the same.
  QTest::mouseClick(dialog.Button1, Qt::LeftButton);
  ASSERT_TRUE(dialog.FConfirmed);
  const TLabelRec& r = dialog.FLabelRec;
  // One vector, so a failure shows all six values together.
  EXPECT_EQ(std::vector<int>({r.PageWidth, r.LCount, r.LWidthmm, r.LHeightmm, r.PageGap, r.LRSpace}),
            std::vector<int>({84, 2, 40, 12, 2, 2}));
}

TEST(PageSetTest, NumbersOutOfRangeAreSaidAndTheDialogStays) {
  struct Case {
    QLineEdit* TFmPageSet::*Edit;
    const char* Typed;
    const char* Message;
  };
  // The width's top comes from paper and count: 110 / 3 gives 36, so 37 is refused. 4.5 is no
  // whole number and gets the general error, not the range one; 100 is the height's top and is
  // taken.
  const Case cases[] = {
      {&TFmPageSet::Edit1, "25", "标签纸宽为26~110"},  {&TFmPageSet::Edit1, "111", "标签纸宽为26~110"},
      {&TFmPageSet::Edit1, "", "标签纸宽错误"},        {&TFmPageSet::ELCount, "6", "每行标签为1~5"},
      {&TFmPageSet::EWidth, "37", "标签宽为10~36"},     {&TFmPageSet::EHeight, "9", "标签高为10~100"},
      {&TFmPageSet::EGAP, "4.5", "纵向间隔错误"},      {&TFmPageSet::Edit2, "5", "左右空为0~4"},
      {&TFmPageSet::EHeight, "100", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Typed << " " << c.Message);
    TFmPageSet dialog(nullptr);
    // The paper and the count arrowed once each way: the width's limit is theirs.
    ClickArrow(dialog.UdPage, false);
    ClickArrow(dialog.UdPage, true);
    EXPECT_EQ(TryValue(dialog, dialog.*c.Edit, c.Typed, dialog.Button1, dialog.Button2), c.Message);
    // Confirmed exactly when no message is expected.
    EXPECT_EQ(dialog.FConfirmed, !*c.Message);
  }
}

TEST(PageSetTest, LabelWidthFollowsPaperWidthAndLabelsPerRow) {
  TFmPageSet dialog(nullptr);
  ModalWatcher watcher;
  watcher.Then([&](QWidget*) {
    // Until the paper or the count changes, the width may go up to 100.
    ClickArrow(dialog.UdWidth, true, 5);
    // 32 + 5; nothing has yet lowered the limit.
    EXPECT_EQ(Text(dialog.EWidth), "37");
    ClickArrow(dialog.UdWidth, false, 5);
    // Ten clicks down from 110.
    ClickArrow(dialog.UdPage, false, 10);
    EXPECT_EQ(Text(dialog.Edit1), "100");
    ClickArrow(dialog.UdWidth, true, 5);
    // Now 100 / 3 gives 33, so the five clicks up from 32 stop there.
    EXPECT_EQ(Text(dialog.EWidth), "33");
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
  });
  dialog.exec();
  ASSERT_TRUE(dialog.FConfirmed);
  EXPECT_EQ(dialog.FLabelRec.PageWidth, 100);
  EXPECT_EQ(dialog.FLabelRec.LWidthmm, 33);
}

TEST(PageSetTest, MoreLabelsPerRowBringAWideLabelDownToTheNewLimit) {
  TFmPageSet dialog(nullptr);
  dialog.show();
  ClickArrow(dialog.UdLCount, true, 2);  // 5 a row on 110 mm: 22 mm at most
  EXPECT_EQ(Text(dialog.EWidth), "22");
  // One more click past the limit leaves 22.
  ClickArrow(dialog.UdWidth, true);
  EXPECT_EQ(Text(dialog.EWidth), "22");
  // Four down from 5: one label a row.
  ClickArrow(dialog.UdLCount, false, 4);  // 1 a row: the whole paper
  // A hundred clicks up from 22 run past the whole paper and stop at 110.
  ClickArrow(dialog.UdWidth, true, 100);
  EXPECT_EQ(Text(dialog.EWidth), "110");
}

TEST(PageSetTest, LoadFromRecBringsValuesToTheLimitsAndKeepsTheRest) {
  // Every shown number lies outside its spinner's range: 200 → 110, 0 → 1, 5 → 10, 150 → 100, −1 →
  // 0, 9 → 4.
  TLabelRec rec;
  rec.PageWidth = 200;
  rec.LCount = 0;
  rec.LWidthmm = 5;
  rec.LHeightmm = 150;
  rec.PageGap = -1;
  rec.LRSpace = 9;
  rec.LShape = 0;
  rec.Direction = "T";
  rec.PDotMM = 8;
  rec.ControlCount = 1;
  rec.Views.resize(1);
  rec.Views[0].Name = "Txt1-";
  TFmPageSet dialog(nullptr);
  dialog.LoadFromRec(rec);
  EXPECT_EQ(Text(dialog.Edit1), "110");
  EXPECT_EQ(Text(dialog.ELCount), "1");
  EXPECT_EQ(Text(dialog.EWidth), "10");
  EXPECT_EQ(Text(dialog.EHeight), "100");
  EXPECT_EQ(Text(dialog.EGAP), "0");
  EXPECT_EQ(Text(dialog.Edit2), "4");
  // LShape 0 is rounded corners, which checks the box; Direction "T" checks the mirror box.
  EXPECT_TRUE(dialog.CbShape->isChecked());
  EXPECT_TRUE(dialog.CbDirection->isChecked());
  ModalWatcher watcher;
  watcher.Then([&](QWidget*) { QTest::mouseClick(dialog.Button1, Qt::LeftButton); });
  dialog.exec();
  const TLabelRec& r = dialog.FLabelRec;
  EXPECT_EQ(r.PageWidth, 110);
  EXPECT_EQ(r.LCount, 1);
  EXPECT_EQ(r.LWidthmm, 10);
  EXPECT_EQ(r.LHeightmm, 100);
  EXPECT_EQ(r.PageGap, 0);
  EXPECT_EQ(r.LRSpace, 4);
  EXPECT_EQ(r.LShape, 0);
  // PDotMM, ControlCount and Views have no control in the dialog; they come back as loaded.
  EXPECT_EQ(r.Direction, "T");
  EXPECT_EQ(r.PDotMM, 8);
  EXPECT_EQ(r.ControlCount, 1);
  ASSERT_EQ(r.Views.size(), 1u);
  EXPECT_EQ(r.Views[0].Name, "Txt1-");
}

TEST(PageSetTest, PreviewDrawsTwoRowsWithTheChosenCorners) {
  TFmPageSet dialog(nullptr);
  dialog.show();
  // 110 mm on 481 pixels; two rows of 25 mm and a 3 mm gap.
  const double s = 481.0 / 110;
  const QImage square = dialog.ImgPage->pixmap().toImage();
  EXPECT_EQ(square.width(), 481);
  EXPECT_EQ(square.height(), Round((25 * s + 1) * 2 + 3 * s));
  // The last label of the second row: columns are 33 mm apart (32 wide plus 1) and rows 28 mm (25
  // high plus the 3 mm gap); with about 4.373 pixels a mm, left2 = 289 and top2 = 122.
  const int left2 = Round(33 * 2 * s), top2 = Round(28 * s);
  const int right2 = left2 + Round(32 * s) - 1, bottom2 = top2 + Round(25 * s) - 1;
  // Corners black, the pixel past the bottom-right corner and the middle white: labels are drawn
  // as outlines.
  EXPECT_EQ(square.pixelColor(left2, top2), QColor(Qt::black));
  EXPECT_EQ(square.pixelColor(right2, bottom2), QColor(Qt::black));
  EXPECT_EQ(square.pixelColor(right2 + 1, bottom2 + 1), QColor(Qt::white));
  EXPECT_EQ(square.pixelColor((left2 + right2) / 2, (top2 + bottom2) / 2), QColor(Qt::white));
  // A third column is not drawn for three labels a row.
  EXPECT_EQ(square.pixelColor(Round(33 * 3 * s) + 5, top2), QColor(Qt::white));

  // Checking the box rounds the corners: the corner pixel turns white while the top edge ten
  // pixels in stays black.
  QTest::mouseClick(dialog.CbShape, Qt::LeftButton);
  const QImage rounded = dialog.ImgPage->pixmap().toImage();
  EXPECT_EQ(rounded.pixelColor(left2, top2), QColor(Qt::white));
  EXPECT_EQ(rounded.pixelColor(left2 + 10, top2), QColor(Qt::black));
  EXPECT_EQ(dialog.FLabelRec.LShape, 0);

  // Taller labels: the preview grows with them.
  ClickArrow(dialog.UdHeight, true, 10);
  // Ten clicks up: 35 mm rows, (35 × 4.373 + 1) × 2 + 3 × 4.373 ≈ 322.
  EXPECT_EQ(dialog.ImgPage->pixmap().height(), Round((35 * s + 1) * 2 + 3 * s));
}

TEST(PageSetTest, MirrorOutputAndRoundedCornersAreRecorded) {
  TFmPageSet dialog(nullptr);
  ModalWatcher watcher;
  watcher.Then([&](QWidget*) {
    // The mirror box is ticked first, so the check below shows the click alone changes nothing in
    // the record.
    QTest::mouseClick(dialog.CbDirection, Qt::LeftButton);
    // The mirror box has no event of its own; a click on the panel reads it.
    EXPECT_EQ(dialog.FLabelRec.Direction, "F");
    QTest::mouseClick(dialog.Panel2, Qt::LeftButton, {}, QPoint(90, 300));
    EXPECT_EQ(dialog.FLabelRec.Direction, "T");
    // The corner box is read at its click, before confirming; checked means LShape 0.
    QTest::mouseClick(dialog.CbShape, Qt::LeftButton);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
  });
  dialog.exec();
  EXPECT_EQ(dialog.FLabelRec.Direction, "T");
  EXPECT_EQ(dialog.FLabelRec.LShape, 0);
}

TEST(PageSetTest, SizeAndTexts) {
  TFmPageSet dialog(nullptr);
  // Fixed sizes: layout or font changes show up here first.
  EXPECT_EQ(dialog.size(), QSize(690, 398));
  EXPECT_EQ(dialog.Panel2->width(), 185);
  EXPECT_EQ(dialog.Button1->text().toStdString(), "确认");
  EXPECT_EQ(dialog.Button2->text().toStdString(), "取消");
  EXPECT_EQ(dialog.CbShape->text().toStdString(), "园  角");
  EXPECT_EQ(dialog.CbDirection->text().toStdString(), "倒像输出");
  EXPECT_EQ(dialog.font().pixelSize(), 13);
  std::vector<std::string> captions;
  for (QLabel* l : dialog.Panel2->findChildren<QLabel*>()) captions.push_back(l->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"标签纸宽mm", "每行标签", "标签宽mm", "标签高mm", "纵向间隔mm",
                                                "左右空mm"}));
}

TEST(DialogsTest, CentredOnTheScreenNotOverTheirOwner) {
  QWidget owner;
  // The owner sits in the screen's top-left corner, so being centred on it and being centred on
  // the screen give different places.
  owner.setGeometry(0, 0, 200, 100);
  owner.show();
  TFmTextSet dialog(&owner, QStringLiteral("a"), 8);
  dialog.show();
  const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
  // Up to 2 pixels allowed for halving odd sizes.
  EXPECT_LE((dialog.frameGeometry().center() - screenCentre).manhattanLength(), 2);
}

// ---- Text ----

TEST(TextSetTest, CharacterSizes) {
  struct Case {
    const char* Size;
    const char* Message;  // "": accepted
  };
  // Non-numbers, a lone point and a number past int all get the general message; whole numbers
  // outside 2..64 get the range one.
  const Case cases[] = {{"4.5", "字符大小错误"}, {"", "字符大小错误"},      {".", "字符大小错误"},
                        {"1", "字符大小为2~64"}, {"65", "字符大小为2~64"},  {"99999999999", "字符大小错误"},
                        {"2", ""},               {"64", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    // The blanks around the text go when it is confirmed, leaving "书名".
    TFmTextSet dialog(nullptr, QStringLiteral("  书名  "), 8);
    EXPECT_EQ(TryValue(dialog, dialog.EFontSize, c.Size, dialog.Button1, dialog.Button2), c.Message);
    EXPECT_EQ(dialog.FConfirmed, !*c.Message);
    if (dialog.FConfirmed) {
      // Only reached for accepted cases, whose sizes are plain digits.
      EXPECT_EQ(dialog.FFontSize, std::stoi(c.Size));
      EXPECT_EQ(dialog.FText.toStdString(), "书名");
    }
  }
}

TEST(TextSetTest, BlankTextIsRefusedAndTheDialogStaysOpen) {
  TFmTextSet dialog(nullptr, QStringLiteral("输入要显示的文本"), 8);
  EXPECT_EQ(Text(dialog.EText), "输入要显示的文本");
  EXPECT_EQ(Text(dialog.EFontSize), "8");
  std::vector<SeenMessage> seen;
  ModalWatcher watcher;
  watcher.Then([&](QWidget*) {
    // Three ASCII spaces count as no text.
    Retype(dialog.EText, QStringLiteral("   "));
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
  });
  watcher.Then(AnswerMessage(seen));
  watcher.Then([&](QWidget*) {
    // A full-width space is text, not a blank. Enter starts a line, an empty
    // last one is none; Ctrl+Enter confirms.
    Retype(dialog.EText, QStringLiteral(" 　图书馆 "));
    QTest::keyClick(dialog.EText, Qt::Key_Return);
    // Return added a line; the dialog is still open.
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(dialog.EText, Qt::Key_Return, Qt::ControlModifier);
  });
  dialog.exec();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Text, "没有输入要显示的文本");
  EXPECT_TRUE(dialog.FConfirmed);
  // The ASCII spaces and the empty last line are dropped; the full-width space stays at the front.
  EXPECT_EQ(dialog.FText.toStdString(), "　图书馆");
  EXPECT_EQ(dialog.FFontSize, 8);
}

TEST(TextSetTest, SizeBoxTakesOnlyDigitsAndThePoint) {
  TFmTextSet dialog(nullptr, QStringLiteral("a"), 8);
  dialog.show();
  // Letters, the minus and the space are dropped as typed.
  Retype(dialog.EFontSize, QStringLiteral("1a-2 .5"));
  EXPECT_EQ(Text(dialog.EFontSize), "12.5");
  // Backspace takes the last character, leaving a point with nothing after it.
  QTest::keyClick(dialog.EFontSize, Qt::Key_Backspace);
  EXPECT_EQ(Text(dialog.EFontSize), "12.");
}

TEST(TextSetTest, EscInTheTextClosesUnconfirmed) {
  TFmTextSet dialog(nullptr, QStringLiteral("a"), 8);
  ModalWatcher watcher;
  // Esc in the multi-line text box closes the dialog; the text box keeps it from nothing.
  watcher.Then([&](QWidget*) { QTest::keyClick(dialog.EText, Qt::Key_Escape); });
  dialog.exec();
  EXPECT_EQ(watcher.Pending(), 0u);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.FConfirmed);
}

TEST(TextSetTest, SizeAndTexts) {
  TFmTextSet dialog(nullptr, QStringLiteral("a"), 8);
  EXPECT_EQ(dialog.size(), QSize(292, 262));
  // The text dialog has no title, unlike the page and name dialogs.
  EXPECT_TRUE(dialog.windowTitle().isEmpty());
  EXPECT_EQ(dialog.Button1->text().toStdString(), "确定");
  EXPECT_EQ(dialog.Button2->text().toStdString(), "取消");
}

// A rule of the library's own is checked when the dialog closes: one that does
// not compile is refused naming the error, and the dialog stays; the schemes of
// the list need none.
TEST(TextSetTest, CallNumberRuleIsCheckedOnClosing) {
  struct Case {
    const char* Rule;
    const char* Said;  // "": accepted
  };
  const Case cases[] = {{"(", "索书号规则的正则表达式有误："},
                        {"[a-", "索书号规则的正则表达式有误："},
                        {"", "索书号规则的正则表达式为空"},
                        {"[^ /]+", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rule);
    TFmTextSet dialog(nullptr, QStringLiteral("I247.5/123"), 8);
    // The rule box is off until the last scheme of the list is chosen.
    EXPECT_FALSE(dialog.ECallRule->isEnabled());
    // End on the combo box picks its last entry.
    QTest::keyClick(dialog.CbCallNumber, Qt::Key_End);
    EXPECT_EQ(dialog.CbCallNumber->currentText().toStdString(), "自定义");
    EXPECT_TRUE(dialog.ECallRule->isEnabled());
    const std::string said = TryValue(dialog, dialog.ECallRule, c.Rule, dialog.Button1, dialog.Button2);
    // Only the start is compared: a refused rule's message goes on to name the error.
    EXPECT_EQ(said.substr(0, std::strlen(c.Said)), c.Said) << said;
    EXPECT_EQ(dialog.FConfirmed, !*c.Said);
    // A typed rule is stored behind the "RE:" prefix.
    if (dialog.FConfirmed) EXPECT_EQ(dialog.FStyle.CallNumber, std::string("RE:") + c.Rule);
  }
}

// The dialog opens on the item's settings and gives back what is chosen; a face
// this machine lacks stays the item's.
TEST(TextSetTest, OpensOnTheItemsSettings) {
  TViewRec style;
  // Comma operators set all five fields in one statement.
  style.Align = "R", style.FitWidth = true, style.FontName = "NoSuchFace", style.Bold = true, style.CallNumber = "LC";
  // The face list given holds only 黑体; NoSuchFace is in it nowhere.
  TFmTextSet dialog(nullptr, QStringLiteral("HE8700.7 .P6T44"), 9, style, {QStringLiteral("黑体")});
  EXPECT_EQ(dialog.CbAlign->currentText().toStdString(), "右对齐");
  EXPECT_TRUE(dialog.CbFitWidth->isChecked());
  EXPECT_EQ(dialog.CbFontName->currentText().toStdString(), "NoSuchFace");
  // The first entry is 宋体 though it was not in the list given.
  EXPECT_EQ(dialog.CbFontName->itemText(0).toStdString(), "宋体");
  EXPECT_TRUE(dialog.CbBold->isChecked());
  EXPECT_EQ(dialog.CbCallNumber->currentText().toStdString(), "LC");
  ModalWatcher watcher;
  watcher.Then([&](QWidget*) {
    // Focus put in the text box so Ctrl+Enter reaches it.
    dialog.EText->setFocus();
    QTest::keyClick(dialog.EText, Qt::Key_Return, Qt::ControlModifier);
  });
  dialog.exec();
  ASSERT_TRUE(dialog.FConfirmed);
  // The whole style comes back equal, unknown face included.
  EXPECT_EQ(dialog.FStyle, style);
  EXPECT_EQ(dialog.FText.toStdString(), "HE8700.7 .P6T44");
}

// ---- Barcode ----

TEST(BarWidthTest, Widths) {
  struct Case {
    const char* Width;
    const char* Message;  // "": accepted
  };
  const Case cases[] = {{"0", "宽度单位大小为1~10"}, {"11", "宽度单位大小为1~10"}, {"", "宽度单位错误"},
                        {"1.5", "宽度单位错误"},       {"1", ""},                     {"10", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Width);
    // Width 2, a ten-digit value, no readable line.
    TFmBarWidth dialog(nullptr, 2, QStringLiteral("1234567890"), false);
    EXPECT_EQ(TryValue(dialog, dialog.EWidth, c.Width, dialog.Button1, dialog.Button2), c.Message);
    EXPECT_EQ(dialog.FConfirmed, !*c.Message);
    if (dialog.FConfirmed) {
      EXPECT_EQ(dialog.FBarWidth, std::stoi(c.Width));
    }
  }
}

TEST(BarWidthTest, EmptyCodeValueAndTheReadableLine) {
  TFmBarWidth dialog(nullptr, 3, QStringLiteral("987"), false);
  EXPECT_EQ(Text(dialog.EWidth), "3");
  EXPECT_EQ(Text(dialog.ECodeValue), "987");
  EXPECT_FALSE(dialog.CbHaveCode->isChecked());
  ModalWatcher watcher;
  watcher.Then([&](QWidget*) {
    // Unlike text and names, a blank value is taken, and stored empty.
    Retype(dialog.ECodeValue, QStringLiteral("   "));
    // Toggles the readable line on, since it was opened off.
    QTest::mouseClick(dialog.CbHaveCode, Qt::LeftButton);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
  });
  dialog.exec();
  ASSERT_TRUE(dialog.FConfirmed);
  EXPECT_EQ(dialog.FCodeValue.toStdString(), "");
  EXPECT_TRUE(dialog.FHaveCode);
  EXPECT_EQ(dialog.FBarWidth, 3);
  EXPECT_EQ(dialog.FFontSize, 4);
}

TEST(BarWidthTest, SizeAndTexts) {
  // An empty value with the readable line on.
  TFmBarWidth dialog(nullptr, 2, QString(), true);
  // The bar width, readable line and value with the 码制 list beside them and the
  // symbologies' settings below.
  EXPECT_EQ(dialog.size(), QSize(343, 229));
  EXPECT_TRUE(dialog.CbHaveCode->isChecked());
  EXPECT_EQ(dialog.CbHaveCode->text().toStdString(), "输出码值");
  // Right to left puts the box after its text.
  EXPECT_EQ(dialog.CbHaveCode->layoutDirection(), Qt::RightToLeft);
}

// ---- Name ----

TEST(NameTest, BlankNameIsRefusedANameWithBlanksIsKeptAsTyped) {
  TFmName dialog(nullptr);
  // A name already there, to be replaced.
  dialog.EName->setText(QStringLiteral("Cod1-"));
  std::vector<SeenMessage> seen;
  ModalWatcher watcher;
  watcher.Then([&](QWidget*) {
    Retype(dialog.EName, QStringLiteral("    "));
    // Return confirms the blank name, which brings the message.
    QTest::keyClick(dialog.EName, Qt::Key_Return);
  });
  watcher.Then(AnswerMessage(seen));
  watcher.Then([&](QWidget*) {
    // Inner and outer blanks are kept as typed.
    Retype(dialog.EName, QStringLiteral(" 书 号 "));
    // The keypad Enter confirms as Return does.
    QTest::keyClick(dialog.EName, Qt::Key_Enter);
  });
  dialog.exec();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "组件名称");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Text, "名称不能为空");
  EXPECT_EQ(seen[0].Caption, "错误");
  EXPECT_TRUE(dialog.FConfirmed);
  EXPECT_EQ(Text(dialog.EName), " 书 号 ");
}

TEST(NameTest, EscClosesUnconfirmed) {
  TFmName dialog(nullptr);
  ModalWatcher watcher;
  watcher.Then([&](QWidget*) {
    // Typing first shows that an edited name is still dropped by Esc.
    QTest::keyClicks(dialog.EName, "x");
    QTest::keyClick(dialog.EName, Qt::Key_Escape);
  });
  dialog.exec();
  EXPECT_EQ(watcher.Pending(), 0u);
  EXPECT_FALSE(dialog.FConfirmed);
}

// ---- Label count ----

struct AmountRun {
  // Copied out before the dialog goes with its owner.
  bool Confirmed = false;
  int Amount = 0;
};

// Opens the label count dialog, owned by a window as the main window owns it; it
// runs while it is being created, answered by the watcher's steps.
AmountRun RunAmount(ModalWatcher& watcher) {
  // On the stack: the dialog, its child, is deleted with it when this returns, after its fields
  // are copied.
  QWidget owner;
  // The constructor itself runs the dialog, so the steps have all run by the time it returns.
  auto* dialog = new TFmAmountAdjust(&owner);
  EXPECT_EQ(watcher.Pending(), 0u);
  return {dialog->FConfirmed, dialog->FAmount};
}

TEST(AmountAdjustTest, Counts) {
  struct Case {
    const char* Typed;
    bool Confirmed;
    int Amount;
  };
  // Typing is only digits; 25 is accepted although the arrows stop at 10.
  const Case cases[] = {{"0", true, 0}, {"25", true, 25}, {"1x2", true, 12}, {"007", true, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    ModalWatcher watcher;
    watcher.Then([&](QWidget* w) {
      // The steps get the dialog only as a widget, so its edit box is found by object name.
      auto* edit = w->findChild<QLineEdit*>(QStringLiteral("Eamount"));
      // The count starts at 1.
      EXPECT_EQ(Text(edit), "1");
      Retype(edit, QString::fromLatin1(c.Typed));
      QTest::keyClick(edit, Qt::Key_Return);
    });
    const AmountRun run = RunAmount(watcher);
    EXPECT_EQ(run.Confirmed, c.Confirmed);
    EXPECT_EQ(run.Amount, c.Amount);
  }
}

TEST(AmountAdjustTest, ArrowsStopAtTen) {
  ModalWatcher watcher;
  watcher.Then([&](QWidget* w) {
    // The modal widget here is the label count dialog, so the cast holds.
    auto* dialog = static_cast<TFmAmountAdjust*>(w);
    // Fifteen up from 1 stops at 10; fifteen down then stops at 0.
    ClickArrow(dialog->UpDown1, true, 15);
    EXPECT_EQ(Text(dialog->Eamount), "10");
    ClickArrow(dialog->UpDown1, false, 15);
    EXPECT_EQ(Text(dialog->Eamount), "0");
    // Three up from 0.
    ClickArrow(dialog->UpDown1, true, 3);
    QTest::mouseClick(dialog->BtOk, Qt::LeftButton);
  });
  const AmountRun run = RunAmount(watcher);
  EXPECT_TRUE(run.Confirmed);
  EXPECT_EQ(run.Amount, 3);
}

TEST(AmountAdjustTest, EmptyAndPastedNonNumbersAreRefusedAndTheDialogStaysOpen) {
  std::vector<SeenMessage> seen;
  ModalWatcher watcher;
  // Set by the first step and used by the later ones.
  QLineEdit* edit = nullptr;
  watcher.Then([&](QWidget* w) {
    edit = w->findChild<QLineEdit*>(QStringLiteral("Eamount"));
    // An empty count brings the first message.
    Retype(edit, QString());
    QTest::keyClick(edit, Qt::Key_Return);
  });
  watcher.Then(AnswerMessage(seen));
  watcher.Then([&](QWidget*) {
    // Pasting gets past the digit filter that typing meets.
    QGuiApplication::clipboard()->setText(QStringLiteral("三张"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Return);
  });
  watcher.Then(AnswerMessage(seen));
  watcher.Then([&](QWidget*) {
    Retype(edit, QString());
    // Digits only, but past int, so refused like the pasted letters.
    QGuiApplication::clipboard()->setText(QStringLiteral("99999999999"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    // The OK button gives the same check as Return.
    QTest::mouseClick(static_cast<TFmAmountAdjust*>(edit->window())->BtOk, Qt::LeftButton);
  });
  watcher.Then(AnswerMessage(seen));
  watcher.Then([&](QWidget*) {
    Retype(edit, QStringLiteral("4"));
    // A valid count confirms; the three messages came before it.
    QTest::keyClick(edit, Qt::Key_Enter);
  });
  const AmountRun run = RunAmount(watcher);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Text, "输入数量错误");
  EXPECT_EQ(seen[1].Text, "“三张”不是有效的整数值");
  EXPECT_EQ(seen[2].Text, "“99999999999”不是有效的整数值");
  for (const SeenMessage& m : seen) EXPECT_EQ(m.Caption, "错误");
  EXPECT_TRUE(run.Confirmed);
  EXPECT_EQ(run.Amount, 4);
}

TEST(AmountAdjustTest, CancelAndEsc) {
  // Cancel button and Esc each close unconfirmed.
  for (bool esc : {false, true}) {
    ModalWatcher watcher;
    watcher.Then([&](QWidget* w) {
      auto* dialog = static_cast<TFmAmountAdjust*>(w);
      EXPECT_EQ(dialog->windowTitle().toStdString(), "标签数量");
      EXPECT_EQ(dialog->size(), QSize(236, 111));
      // The & marks the letter for the Alt shortcut.
      EXPECT_EQ(dialog->BtOk->text().toStdString(), "确认(&Y)");
      EXPECT_EQ(dialog->BitBtn2->text().toStdString(), "取消(&Q)");
      if (esc) QTest::keyClick(dialog->Eamount, Qt::Key_Escape);
      else QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    const AmountRun run = RunAmount(watcher);
    EXPECT_FALSE(run.Confirmed);
  }
}
