// What the designer's tests share: a program folder with the sample barcode
// picture, a label record, a stand-in for the label page, mouse events sent
// through the window as the platform sends them, and the check that a printed
// label shows a page's items where the page shows them.
#pragma once

#include "DesignerUtils.h"
#include "ModalWatcher.h"
#include "TCodeView.h"
#include "TFmBarWidth.h"
#include "TFmName.h"
#include "TFmTextSet.h"
#include "TMyPage.h"
#include "TUpDown.h"
#include "TViewBas.h"
#include "TViewHost.h"
#include "TMyZip.h"
#include "TempDir.h"

#include <QBuffer>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <filesystem>
#include <map>
#include <gtest/gtest.h>

// A fresh program folder holding code.jpg, as TAGWRIGHT_HOME.
class DesignerHome {
 public:
  DesignerHome() {
    std::filesystem::copy_file(std::filesystem::path(TEST_BIN_DIR) / "code.jpg", dir_ / "code.jpg");
  }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  ScopedEnv home_{"TAGWRIGHT_HOME", dir_.path().string()};
};

// A label of W x H mm, 3 a row on 110 mm paper, square corners, 300 dpi, placed
// across to the dot as a new page is: items are shown where their boxes are.
inline TLabelRec Label(int W, int H) {
  TLabelRec rec;
  rec.PageWidth = 110;
  rec.PageGap = 3;
  rec.LRSpace = 1;
  rec.LWidthmm = W;
  rec.LHeightmm = H;
  rec.LCount = 3;
  rec.LShape = 1;
  rec.Direction = "F";
  rec.PDotMM = 12;
  rec.DotPositions = true;
  return rec;
}

// The part of the label page that items rely on: a template record on a white
// page. A 32 x 25 mm label shown 758 x 592 pixels (23.68 pixels per mm).
class TestPage : public QWidget, public TViewHost {
 public:
  TestPage() {
    FLabelRec.PDotMM = 12;
    FLabelRec.LWidthmm = 32;
    FLabelRec.LHeightmm = 25;
    resize(758, 592);
  }
  const TLabelRec& HostLabelRec() const override { return FLabelRec; }
  QSizeF HostPageSize() const override { return size(); }
  TLabelRec FLabelRec;
  // Mouse presses and releases that reached the page itself.
  int FPageMouseEvents = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++FPageMouseEvents; }
  void mouseReleaseEvent(QMouseEvent*) override { ++FPageMouseEvents; }
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::white); }
};

// Mouse events through the top-level window, so that Qt delivers them as it does
// the platform's: to the widget under the mouse, then to the one that has the
// mouse while a button is held; double clicks and context menus included.
inline QWindow* WindowOf(QWidget* w) { return w->window()->windowHandle(); }
inline QPoint InWindow(QWidget* w, QPoint p) { return w->mapTo(w->window(), p); }
inline void Press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
  QTest::mousePress(WindowOf(w), b, {}, InWindow(w, p));
}
inline void Release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
  QTest::mouseRelease(WindowOf(w), b, {}, InWindow(w, p));
}
inline void MoveTo(QWidget* w, QPoint p) { QTest::mouseMove(WindowOf(w), InWindow(w, p)); }

// Types `text` into `edit` as a user does: ASCII on the keyboard, Chinese through
// the input method, which hands the edit box the finished characters.
inline void TypeText(QWidget* edit, const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() < 0x80) {
      QTest::keyClick(edit, c.toLatin1());
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(QString(c));
      QCoreApplication::sendEvent(edit, &commit);
    }
  }
}

// Selects everything in `edit`, deletes it and types `text`.
inline void Retype(QWidget* edit, const QString& text) {
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Backspace);
  TypeText(edit, text);
}

// Clicks an arrow of a spinner `times` times.
inline void ClickArrow(TUpDown* ud, bool up, int times = 1) {
  auto* button = ud->findChild<QToolButton*>(up ? QStringLiteral("Up") : QStringLiteral("Down"));
  ASSERT_NE(button, nullptr);
  for (int i = 0; i < times; ++i) QTest::mouseClick(button, Qt::LeftButton);
}

// A step that picks the entry `text` of a pop-up menu with the mouse.
inline ModalWatcher::Step PickMenuEntry(const QString& text) {
  return [text](QWidget* w) {
    auto* menu = qobject_cast<QMenu*>(w);
    ASSERT_NE(menu, nullptr) << w->metaObject()->className();
    for (QAction* a : menu->actions())
      if (a->text() == text) return QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    menu->close();
  };
}

// Renames `item` as the user does: "命名" from its context menu, the name typed
// into the dialog, Enter.
inline void RenameByMenu(TViewBas* item, const QString& name) {
  ModalWatcher watcher;
  watcher.Then(PickMenuEntry(QStringLiteral("命名")));
  watcher.Then([name](QWidget* w) {
    auto* dialog = qobject_cast<TFmName*>(w);
    ASSERT_NE(dialog, nullptr);
    Retype(dialog->EName, name);
    QTest::keyClick(dialog->EName, Qt::Key_Return);
  });
  Press(item, {item->width() / 2, item->height() / 2}, Qt::RightButton);
  Release(item, {item->width() / 2, item->height() / 2}, Qt::RightButton);
  EXPECT_EQ(watcher.Pending(), 0u);
}

// Turns `item` a quarter as the user does: "旋转" from its context menu.
inline void RotateByMenu(TViewBas* item) {
  ModalWatcher watcher;
  watcher.Then(PickMenuEntry(QStringLiteral("旋转")));
  Press(item, {item->width() / 2, item->height() / 2}, Qt::RightButton);
  Release(item, {item->width() / 2, item->height() / 2}, Qt::RightButton);
  EXPECT_EQ(watcher.Pending(), 0u);
}

// Sets a barcode item's value, bar width and readable line in its dialog, as the
// user does: a double click, the values typed, 确定.
inline void EditBarcode(TViewBas* code, const QString& value, int width, bool readable) {
  ModalWatcher watcher;
  watcher.Then([&](QWidget* w) {
    auto* dialog = qobject_cast<TFmBarWidth*>(w);
    ASSERT_NE(dialog, nullptr);
    Retype(dialog->EWidth, QString::number(width));
    if (dialog->CbHaveCode->isChecked() != readable) QTest::mouseClick(dialog->CbHaveCode, Qt::LeftButton);
    Retype(dialog->ECodeValue, value);
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
  });
  const QPoint middle(code->width() / 2, code->height() / 2);
  QTest::mouseDClick(WindowOf(code), Qt::LeftButton, {}, InWindow(code, middle));
  EXPECT_EQ(watcher.Pending(), 0u);
}

// Clicks the row of the barcode dialog's 码制 list that reads Name.
inline void PickSymbology(TFmBarWidth* Dialog, const char* Name) {
  const QList<QListWidgetItem*> rows = Dialog->LbCodeType->findItems(QString::fromUtf8(Name), Qt::MatchExactly);
  ASSERT_EQ(rows.size(), 1) << Name;
  QListWidget* list = Dialog->LbCodeType;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows[0]).center());
}

// Makes a barcode item of the symbology Name in its dialog, its value typed.
inline void EditSymbology(TViewBas* code, const char* Name, const QString& value) {
  ModalWatcher watcher;
  watcher.Then([&](QWidget* w) {
    auto* dialog = qobject_cast<TFmBarWidth*>(w);
    ASSERT_NE(dialog, nullptr);
    PickSymbology(dialog, Name);
    Retype(dialog->ECodeValue, value);
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
  });
  const QPoint middle(code->width() / 2, code->height() / 2);
  QTest::mouseDClick(WindowOf(code), Qt::LeftButton, {}, InWindow(code, middle));
  EXPECT_EQ(watcher.Pending(), 0u);
}

// Sets a text item's text in its dialog: a double click near its left end (a
// long text may run past the page), the text typed, 确定.
inline void EditText(TViewBas* text, const QString& value) {
  ModalWatcher watcher;
  watcher.Then([&](QWidget* w) {
    auto* dialog = qobject_cast<TFmTextSet*>(w);
    ASSERT_NE(dialog, nullptr);
    Retype(dialog->EText, value);
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
  });
  QTest::mouseDClick(WindowOf(text), Qt::LeftButton, {}, InWindow(text, QPoint(10, text->height() / 2)));
  EXPECT_EQ(watcher.Pending(), 0u);
}

// The files of a folder, name -> bytes.
inline std::map<std::string, std::string> FilesIn(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file()) files[e.path().filename().string()] = ReadBytes(e.path());
  return files;
}

// The members of a package, name -> bytes.
inline std::map<std::string, std::string> Members(const std::filesystem::path& package) {
  TempDir out;
  EXPECT_TRUE(TMyZip().UnpackPackage(package, out.path(), ReadPackagePassword()));
  return FilesIn(out.path());
}

// A picture, 40 x 30 unless said: black in its top left 10 x 5 pixels (or `black`),
// white elsewhere.
inline QImage Marked(QSize size = {40, 30}, QSize black = {10, 5}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < black.height(); ++y)
    for (int x = 0; x < black.width(); ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  return image;
}

// The bytes of `image` in a file of `format`.
inline std::string Bytes(const QImage& image, const char* format) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return data.toStdString();
}

inline QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// The box around the black pixels of `image` inside `area`, and how many there are.
inline std::pair<QRect, int> BlackIn(const QImage& image, const QRect& area) {
  QRect box;
  int count = 0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        box = box.united(QRect(x, y, 1, 1));
        ++count;
      }
  return {box, count};
}

// Whether `label`, one label as the printer prints it at 12 dots a mm, shows every
// item and line of `page` where `shown` (the page as painted, no line selected)
// shows it, and nothing else. The printer places items across on whole
// millimetres: within 7 dots across, 3 down. A line prints as a bar 3 dots thick.
inline void ExpectPrintedWhereShown(const TMyPage& page, const QImage& shown, const QImage& label) {
  const double dots = 12 / page.FScale;
  const auto inDots = [dots](const QRect& r) {
    return QRectF(r.x() * dots, r.y() * dots, r.width() * dots, r.height() * dots);
  };
  std::vector<QRect> windows;  // where each item and line may print
  const auto printedNear = [&](const QRectF& want) {
    windows.push_back(want.toAlignedRect().adjusted(-8, -4, 8, 4));
    return BlackIn(label, windows.back());
  };
  for (TViewBas* item : page.Items()) {
    SCOPED_TRACE(item->FViewName.toStdString());
    const QRectF seen = inDots(BlackIn(shown, item->geometry()).first);
    ASSERT_FALSE(seen.isEmpty());
    const auto [printed, count] = printedNear(seen);
    EXPECT_GT(count, 300);
    EXPECT_NEAR(printed.left(), seen.left(), 7);
    EXPECT_NEAR(printed.right() + 1, seen.right(), 7);
    EXPECT_NEAR(printed.top(), seen.top(), 3);
    EXPECT_NEAR(printed.bottom() + 1, seen.bottom(), 3);
  }
  for (const auto& line : page.FLines) {
    const QRect band =
        QRect(line->FPoints[0].toPoint(), line->FPoints[1].toPoint()).normalized().adjusted(-2, -2, 2, 2);
    const QRectF seen = inDots(BlackIn(shown, band).first);
    const auto [printed, count] = printedNear(seen);
    SCOPED_TRACE(testing::Message() << "line at " << printed.x() << "," << printed.y());
    EXPECT_NEAR(printed.left(), seen.left(), 7);
    EXPECT_NEAR(printed.top(), seen.top(), 3);
    EXPECT_NEAR(std::max(printed.width(), printed.height()), std::max(seen.width(), seen.height()), 3);
    EXPECT_EQ(std::min(printed.width(), printed.height()), 3);
    EXPECT_EQ(count, printed.width() * printed.height());
  }
  int stray = 0;
  for (int y = 0; y < label.height(); ++y)
    for (int x = 0; x < label.width(); ++x)
      stray += qGray(label.pixel(x, y)) < 128 &&
               std::none_of(windows.begin(), windows.end(), [&](const QRect& w) { return w.contains(x, y); });
  EXPECT_EQ(stray, 0) << "dots printed outside every item and line";
}
