// The main window as the tests drive it: the window on a screen-sized area with
// no CUPS to ask, its menu commands clicked, the page setup answered, palette
// drags dropped on the page, lines drawn, Test print's count typed, a picture
// offered to the file choice, and Test print going to a file.
#pragma once

#include "CupsServer.h"
#include "DesignerTest.h"
#include "DesignerUtils.h"
#include "LabelFile.h"
#include "TFmAmountAdjust.h"
#include "TFmBatchPrint.h"
#include "TFmPageSet.h"
#include "TForm1.h"
#include "TMyZip.h"
#include "TPicView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QDrag>
#include <QScrollArea>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <cups/cups.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

// Points the CUPS client at a scheduler that is not there: the printer list is
// empty, and a queue name reaches nothing.
class NoCups {
 public:
  explicit NoCups(const fs::path& socket) : env_("CUPS_SERVER", socket.string()) { cupsSetServer(socket.c_str()); }
  ~NoCups() { cupsSetServer(nullptr); }

 private:
  ScopedEnv env_;
};

inline int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Clicks a check box on its square, where a user does.
inline void ClickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2)); }

// A step that types Count into the label count dialog and presses Enter.
inline ModalWatcher::Step TypeCount(const QString& Count) {
  return [Count](QWidget* w) {
    auto* dialog = qobject_cast<TFmAmountAdjust*>(w);
    ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
    Retype(dialog->Eamount, Count);
    QTest::keyClick(dialog->Eamount, Qt::Key_Return);
  };
}

// A step that confirms (or cancels) the page setup dialog as it stands.
inline ModalWatcher::Step PageSetupButton(bool Confirm) {
  return [Confirm](QWidget* w) {
    auto* dialog = qobject_cast<TFmPageSet*>(w);
    ASSERT_NE(dialog, nullptr) << w->metaObject()->className();
    QTest::mouseClick(Confirm ? dialog->Button1 : dialog->Button2, Qt::LeftButton);
  };
}

// A step that answers "标签模板“…”已修改，是否保存？" with 不保存.
inline ModalWatcher::Step DontSave() {
  return [](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr) << w->metaObject()->className();
    EXPECT_NE(box->text().indexOf(QStringLiteral("已修改，是否保存？")), -1) << box->text().toStdString();
    QTest::mouseClick(box->button(QMessageBox::Discard), Qt::LeftButton);
  };
}

// A template of the 32 x 25 mm label, 3 a row, without items, at the given
// resolution, packed at Package as Save packs one.
inline void PackTemplate(const fs::path& Package, int PDotMM) {
  TLabelRec rec = Label(32, 25);
  rec.PDotMM = PDotMM;
  TempDir folder;
  WriteLabelFile(folder / "Label", rec);
  ASSERT_TRUE(TMyZip().PackFolder(folder.path(), Package, ReadPackagePassword()));
}

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_symlink(TEST_BIN_DIR "/libtsclib.so", home.path() / "libtsclib.so");
    // The full view: the picture palette entry and the resolution list are shown.
    WriteBytes(home.path() / "Systemini.ini", "[Temple]\r\nViewMode=All\r\n");
    TForm1::ChooseOpenFile = [this](QWidget*, const QString& folder) {
      openFolders.push_back(folder);
      return toOpen;
    };
    TForm1::ChooseSaveFile = [this](QWidget*, const QString& proposed) {
      proposedNames.push_back(proposed);
      return toSave;
    };
  }
  void TearDown() override {
    form.reset();
    TForm1::ChooseOpenFile = nullptr;
    TForm1::ChooseSaveFile = nullptr;
    TForm1::ExecDrag = nullptr;
    TPicView::ChooseFile = nullptr;
    TFmBatchPrint::ChooseDataFile = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The window as the program opens it, on a screen-sized area.
  TForm1& Window() {
    form = std::make_unique<TForm1>();
    form->resize(1300, 800);
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    return *form;
  }

  // Clicks a menu command, as the user does.
  void Command(QAction* action) {
    QMenuBar* bar = form->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(action).center());
  }

  // The window active, as it is under the user's hands.
  void Activate() {
    if (QApplication::activeWindow() == form.get()) return;
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    Activate();
    QTest::keyClick(to, key, modifiers);
  }
  // A click on the middle of an item, scrolled into view: it alone is selected.
  void Select(TViewBas* item, Qt::KeyboardModifiers modifiers = {}) {
    form->ScrollBox1->ensureWidgetVisible(item);
    const QPoint middle(item->width() / 2, item->height() / 2);
    QTest::mousePress(WindowOf(item), Qt::LeftButton, modifiers, InWindow(item, middle));
    QTest::mouseRelease(WindowOf(item), Qt::LeftButton, modifiers, InWindow(item, middle));
  }
  // A value typed into a box of 位置和大小, then Enter.
  void Type(QDoubleSpinBox* box, const QString& value) {
    Activate();
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    TypeText(box, value);
    QTest::keyClick(box, Qt::Key_Return);
  }

  // Create, the page setup confirmed as it opens; Asked: the page open has work
  // not saved, which is not kept.
  TMyPage* Create(bool Asked = false) {
    ModalWatcher watcher;
    if (Asked) watcher.Then(DontSave());
    watcher.Then(PageSetupButton(true));
    Command(form->N1);
    EXPECT_EQ(watcher.Pending(), 0u);
    return form->FPage;
  }

  // Open of File, chosen in the open dialog; Asked as for Create.
  void Open(const fs::path& File, bool Asked = false) {
    toOpen = Q(File);
    ModalWatcher watcher;
    if (Asked) watcher.Then(DontSave());
    Command(form->N2);
    EXPECT_EQ(watcher.Pending(), 0u);
  }

  // Test print (or the preview) of Count labels; Then answers what comes after the
  // count dialog.
  void PrintLabels(QAction* command, const QString& Count, std::vector<ModalWatcher::Step> then = {}) {
    ModalWatcher watcher;
    watcher.Then(TypeCount(Count));
    for (auto& step : then) watcher.Then(std::move(step));
    Command(command);
    EXPECT_EQ(watcher.Pending(), 0u);
  }

  // Presses the palette control Source and lets go over the page at At (page
  // pixels): the palette's own drag, dropped where the mouse is.
  void DragToPage(QWidget* Source, QPoint At) {
    bool dropped = false;
    TForm1::ExecDrag = [&](QDrag* drag) {
      const QPoint inWindow = form->FPage->mapTo(form.get(), At);
      QWidget* target = form->childAt(inWindow);
      while (target && !target->acceptDrops()) target = target->parentWidget();
      ASSERT_NE(target, nullptr);
      const QPoint local = target->mapFrom(form.get(), inWindow);
      QDragEnterEvent enter(local, Qt::CopyAction, drag->mimeData(), Qt::LeftButton, {});
      QCoreApplication::sendEvent(target, &enter);
      ASSERT_TRUE(enter.isAccepted());
      QDragMoveEvent move(local, Qt::CopyAction, drag->mimeData(), Qt::LeftButton, {});
      QCoreApplication::sendEvent(target, &move);
      QDropEvent drop(QPointF(local), Qt::CopyAction, drag->mimeData(), Qt::LeftButton, {});
      QCoreApplication::sendEvent(target, &drop);
      dropped = drop.isAccepted();
    };
    const QPoint middle(Source->width() / 2, Source->height() / 2);
    Press(Source, middle);
    Release(Source, middle);
    TForm1::ExecDrag = nullptr;
    EXPECT_TRUE(dropped);
  }

  // A line drawn with the mouse while the box "画线" is ticked.
  void DrawLine(QPoint From, QPoint To) {
    TMyPage* page = form->FPage;
    Press(page, From);
    MoveTo(page, (From + To) / 2);
    MoveTo(page, To);
    Release(page, To);
  }

  // A picture the picture choice offers: black in its left half.
  void OfferPicture() {
    WriteBytes(work / "pic.bmp", Bytes(Marked({80, 80}, {40, 80}), "BMP"));
    TPicView::ChooseFile = [file = Q(work / "pic.bmp")](QWidget*, const QString&) { return file; };
  }

  // Test print goes to this file.
  fs::path PrinterFile() const { return work / "printer.prn"; }
  void ChooseFilePrinter() { form->SelectPrinter(Q("file:" + PrinterFile().string())); }

  DesignerHome home;
  TempDir work;
  NoCups cups{work / "no-cups.sock"};
  std::unique_ptr<TForm1> form;
  QString toOpen, toSave;
  std::vector<QString> openFolders, proposedNames;
};

