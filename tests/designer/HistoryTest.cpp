// The user's work is kept: every edit of the page is undone and redone (Ctrl+Z,
// Ctrl+Y, Ctrl+Shift+Z and the 编辑 menu), the title says which template is open
// and whether it has changes not saved, the four ways out of a page ask about
// those changes, and the menu commands have their keys.
#include "MainWindowFixture.h"
#include "ModalScript.h"
#include "TFmPageSet.h"

#include <QComboBox>
#include <QMenu>
#include <QUndoStack>
#include <QWindow>

namespace {

class HistoryTest : public MainWindowTest {
 protected:
  // What saving the page writes now, file by file: the settings file and the
  // pictures' bitmaps.
  std::map<std::string, std::string> Saved() {
    form->FPage->SaveTemplate(work / "probe.Lab");
    return FilesIn(home.path() / "LabelTemp");
  }
  // A key pressed in the window, as the user presses it: the window is the
  // active one (Qt's offscreen platform gives the activation back to nobody when a
  // dialog closes).
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    if (QApplication::activeWindow() != form.get()) {
      form->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    QTest::keyClick(form.get(), static_cast<Qt::Key>(key), modifiers);
  }
  void DoubleClick(QWidget* w, QPoint p) { QTest::mouseDClick(WindowOf(w), Qt::LeftButton, {}, InWindow(w, p)); }
  // Drags the item `item` from its middle by `by`, or its bottom edge when `edge`.
  void DragItem(TViewBas* item, QPoint by, bool edge = false) {
    const QPoint from(item->width() / 2, edge ? item->height() - 2 : item->height() / 2);
    const QPoint onPage = item->mapTo(form->FPage, from);
    Press(item, from);
    MoveTo(form->FPage, onPage + by / 2);
    MoveTo(form->FPage, onPage + by);
    Release(form->FPage, onPage + by);
  }
  void ClickOnPage(QPoint at) {
    Press(form->FPage, at);
    Release(form->FPage, at);
  }
  std::string Title() const { return form->windowTitle().toStdString(); }
};

}  // namespace

TEST_F(HistoryTest, EveryEditIsUndoneAndRedoneAsItWasSaved) {
  TForm1& w = Window();
  ChooseFilePrinter();
  OfferPicture();
  TMyPage* page = Create();
  ASSERT_NE(page, nullptr);
  const auto item = [&](int i) { return page->Items().at(i); };
  struct Step {
    const char* Name;
    std::function<void()> Do;
  };
  const std::vector<Step> steps = {
      {"放置条码", [&] { DragToPage(w.ImgCode, {60, 60}); }},
      {"放置文本", [&] { DragToPage(w.ImgText, {100, 400}); }},
      {"放置图片", [&] { DragToPage(w.ImgPic, {600, 300}); }},
      {"移动", [&] { DragItem(item(0), {30, 20}); }},
      {"调整大小", [&] { DragItem(item(0), {0, 40}, true); }},
      {"旋转", [&] { RotateByMenu(item(1)); }},
      {"命名", [&] { RenameByMenu(item(0), QStringLiteral("索书号")); }},
      {"文本属性", [&] { EditText(item(1), QStringLiteral("图书馆")); }},
      {"条码属性", [&] { EditBarcode(item(0), QStringLiteral("TW0042"), 2, false); }},
      {"条码属性", [&] { EditSymbology(item(0), "QR 码", QStringLiteral("https://opac.example/书目")); }},
      {"粘贴",
       [&] {
         // The copy is a QR code too.
         Press(item(0), {5, 5});
         Release(item(0), {5, 5});
         Key(Qt::Key_C);
         Key(Qt::Key_V);
         auto* pasted = qobject_cast<TCodeView*>(page->Items().back());
         ASSERT_NE(pasted, nullptr);
         EXPECT_EQ(pasted->FCode.CodeType, "QR");
         EXPECT_EQ(pasted->FCodeValue.toStdString(), "https://opac.example/书目");
       }},
      {"画线",
       [&] {
         ClickBox(w.CheckBox1);
         DrawLine({100, 600}, {500, 600});
         ClickBox(w.CheckBox1);
       }},
      {"移动线条",
       [&] {
         Press(page, {300, 600});
         MoveTo(page, {300, 610});
         MoveTo(page, {300, 620});
         Release(page, {300, 620});
       }},
      {"删除线条",
       [&] {
         ClickOnPage({300, 620});
         QTest::keyClick(page, Qt::Key_Delete);
       }},
      {"删除",
       [&] {
         TViewBas* picture = item(2);
         Press(picture, {50, 50});
         Release(picture, {50, 50});
         QTest::keyClick(picture, Qt::Key_Delete);
       }},
      {"纸张设置",
       [&] {
         ModalWatcher watcher;
         watcher.Then([](QWidget* d) {
           auto* dialog = qobject_cast<TFmPageSet*>(d);
           ASSERT_NE(dialog, nullptr);
           ClickArrow(dialog->UdHeight, true, 5);
           QTest::mouseClick(dialog->Button1, Qt::LeftButton);
         });
         DoubleClick(page, {page->width() - 20, 20});
         EXPECT_EQ(watcher.Pending(), 0u);
       }},
      {"分辨率", [&] { QTest::keyClick(w.CbDip, Qt::Key_Down); }},
  };

  std::vector<std::map<std::string, std::string>> saved = {Saved()};
  EXPECT_FALSE(w.miUndo->isEnabled());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Do();
    EXPECT_EQ(w.miUndo->text().toStdString(), std::string("撤销 ") + step.Name);
    saved.push_back(Saved());
    EXPECT_NE(saved.back(), saved[saved.size() - 2]) << "the step changed nothing that is saved";
  }
  EXPECT_EQ(page->FLabelRec.LHeightmm, 30);
  EXPECT_EQ(page->FLabelRec.PDotMM, 8);

  // Back to the empty page, a step at a time, each undo giving what was saved
  // before that step; the 编辑 menu names the step to redo.
  for (size_t k = steps.size(); k-- > 0;) {
    SCOPED_TRACE(std::string("undo ") + steps[k].Name);
    Key(Qt::Key_Z);
    EXPECT_EQ(Saved(), saved[k]);
    EXPECT_EQ(w.miRedo->text().toStdString(), std::string("重做 ") + steps[k].Name);
  }
  EXPECT_FALSE(w.miUndo->isEnabled());
  EXPECT_EQ(w.FPage, page);
  EXPECT_TRUE(page->Items().isEmpty());
  EXPECT_EQ(w.CbDip->currentIndex(), 0);  // the list follows the page's resolution

  // And forward again, by both keys of redo.
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(std::string("redo ") + steps[k].Name);
    if (k % 2) Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    else Key(Qt::Key_Y);
    EXPECT_EQ(Saved(), saved[k + 1]);
  }
  EXPECT_EQ(w.CbDip->currentIndex(), 1);

  // The menu's own entries do the same.
  ASSERT_EQ(w.miEdit->title().toStdString(), "编辑");
  w.miUndo->trigger();
  EXPECT_EQ(Saved(), saved[steps.size() - 1]);
  w.miRedo->trigger();
  EXPECT_EQ(Saved(), saved.back());
}

TEST_F(HistoryTest, CreateAndOpenStartANewHistory) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  DragToPage(w.ImgText, {100, 100});
  toSave = Q(work / "a.Lab");
  Key(Qt::Key_S);
  EXPECT_TRUE(w.miUndo->isEnabled());  // saving keeps the history
  Open(work / "a.Lab");
  EXPECT_FALSE(w.miUndo->isEnabled());
  EXPECT_FALSE(w.miRedo->isEnabled());
  Create();
  EXPECT_FALSE(w.miUndo->isEnabled());
}

TEST_F(HistoryTest, TheTitleNamesTheTemplateAndMarksChangesNotSaved) {
  TForm1& w = Window();
  ChooseFilePrinter();
  EXPECT_EQ(Title(), "标签模板编制工具");
  Create();
  // A new page's setup is not saved anywhere yet.
  EXPECT_EQ(Title(), "标签模板编制工具 - 未命名 *");
  DragToPage(w.ImgText, {100, 100});
  EXPECT_EQ(Title(), "标签模板编制工具 - 未命名 *");
  toSave = Q(work / "spine");  // the extension is added
  Key(Qt::Key_S);
  EXPECT_EQ(Title(), "标签模板编制工具 - spine.Lab");
  DragItem(w.FPage->Items().at(0), {40, 0});
  EXPECT_EQ(Title(), "标签模板编制工具 - spine.Lab *");
  Key(Qt::Key_Z);  // back to what was saved
  EXPECT_EQ(Title(), "标签模板编制工具 - spine.Lab");
  Key(Qt::Key_Y);
  // 另存为 proposes the page's own file, and a save under another name is the
  // page's file from then on.
  toSave = Q(work / "copy.Lab");
  Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(Title(), "标签模板编制工具 - copy.Lab");
  EXPECT_EQ(proposedNames, (std::vector<QString>{QString(), Q(work / "spine.Lab")}));
  PackTemplate(work / "other.Lab", 12);
  Open(work / "other.Lab");
  EXPECT_EQ(Title(), "标签模板编制工具 - other.Lab");
  // Test print writes its own package: the page is not saved by it.
  DragToPage(w.ImgText, {100, 100});
  PrintLabels(w.N5, "1");
  EXPECT_EQ(Title(), "标签模板编制工具 - other.Lab *");
}

TEST_F(HistoryTest, EachWayOutAsksAboutChangesNotSaved) {
  enum Way { kCreate, kOpen, kExit, kCloseBox };
  const char* ways[] = {"创建", "打开", "退出", "the close box"};
  PackTemplate(work / "other.Lab", 12);
  for (Way way : {kCreate, kOpen, kExit, kCloseBox})
    for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Discard, QMessageBox::Save}) {
      SCOPED_TRACE(testing::Message() << ways[way] << ", answered " << answer);
      fs::remove(work / "kept.Lab");
      TForm1& w = Window();
      ChooseFilePrinter();
      TMyPage* page = Create();
      DragToPage(w.ImgText, {100, 100});
      toSave = Q(work / "kept.Lab");
      toOpen = Q(work / "other.Lab");
      {
        ModalScript script;
        script.Box("系统提示|标签模板“未命名”已修改，是否保存？|warning", answer);
        if (answer != QMessageBox::Cancel && way == kCreate) script.On("TFmPageSet", PageSetupButton(true));
        switch (way) {
          case kCreate: Command(w.N1); break;
          case kOpen: Command(w.N2); break;
          case kExit: Command(w.N4); break;
          case kCloseBox: w.windowHandle()->close(); break;
        }
      }
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(fs::exists(work / "kept.Lab"), answer == QMessageBox::Save);
      if (answer == QMessageBox::Save) {
        EXPECT_NE(Members(work / "kept.Lab").at("Label").find("TTextView"), std::string::npos);
      }
      if (answer == QMessageBox::Cancel) {
        // Everything as it was: the page, its changes, the window.
        EXPECT_EQ(w.FPage, page);
        EXPECT_EQ(page->Items().size(), 1);
        EXPECT_EQ(Title(), "标签模板编制工具 - 未命名 *");
        EXPECT_TRUE(w.isVisible());
        continue;
      }
      if (way == kExit || way == kCloseBox) {
        EXPECT_FALSE(w.isVisible());
      } else {
        EXPECT_TRUE(w.isVisible());
        EXPECT_NE(w.FPage, page);
        EXPECT_EQ(Title(), way == kCreate ? "标签模板编制工具 - 未命名 *" : "标签模板编制工具 - other.Lab");
      }
    }
}

// A page just made is its page setup, saved nowhere: 退出 asks first.
TEST_F(HistoryTest, AFreshPageIsAskedAboutBeforeItGoes) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  ASSERT_FALSE(w.FPage->FUndo->isClean());
  {
    ModalScript script;
    script.Box("系统提示|标签模板“未命名”已修改，是否保存？|warning", QMessageBox::Cancel);
    Command(w.N4);
  }
  EXPECT_TRUE(w.isVisible());
  toSave = Q(work / "setup.Lab");
  Key(Qt::Key_S);
  EXPECT_EQ(Title(), "标签模板编制工具 - setup.Lab");
  Command(w.N4);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(HistoryTest, ASaveThatDoesNotHappenKeepsThePage) {
  TForm1& w = Window();
  ChooseFilePrinter();
  TMyPage* page = Create();
  DragToPage(w.ImgText, {100, 100});
  // 保存, then the save dialog cancelled: nothing is thrown away.
  toSave.clear();
  {
    ModalScript script;
    script.Box("系统提示|标签模板“未命名”已修改，是否保存？|warning", QMessageBox::Save);
    Command(w.N4);
  }
  EXPECT_TRUE(w.isVisible());
  EXPECT_EQ(w.FPage, page);
  // 保存 into a folder that is not there: the error is said, and the page stays.
  toSave = Q(work / "no-such-folder" / "t.Lab");
  {
    ModalScript script;
    script.Box("系统提示|标签模板“未命名”已修改，是否保存？|warning", QMessageBox::Save);
    script.On("QMessageBox", [](QWidget* box) {
      EXPECT_NE(ModalScript::Describe(box).find("no-such-folder"), std::string::npos) << ModalScript::Describe(box);
      QTest::keyClick(box, Qt::Key_Return);
    });
    Command(w.N1);
  }
  EXPECT_EQ(w.FPage, page);
  EXPECT_EQ(Title(), "标签模板编制工具 - 未命名 *");
  // An unchanged page goes without a question.
  toSave = Q(work / "t.Lab");
  Key(Qt::Key_S);
  Command(w.N4);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(HistoryTest, TheMenuCommandsHaveTheirKeys) {
  TForm1& w = Window();
  ChooseFilePrinter();
  {
    ModalScript script;
    script.On("TFmPageSet", PageSetupButton(true));
    Key(Qt::Key_N);
  }
  ASSERT_NE(w.FPage, nullptr);
  toSave = Q(work / "keys.Lab");
  Key(Qt::Key_S);
  EXPECT_TRUE(fs::exists(work / "keys.Lab"));
  toOpen = Q(work / "keys.Lab");
  Key(Qt::Key_O);
  EXPECT_EQ(openFolders, (std::vector<QString>{QString()}));  // nothing opened before
  EXPECT_EQ(w.FTemplateFile, Q(work / "keys.Lab"));
  {
    ModalScript script;
    script.On("TFmAmountAdjust", TypeCount(QStringLiteral("1")));
    Key(Qt::Key_P);
  }
  EXPECT_TRUE(fs::exists(PrinterFile()));
  const std::vector<std::pair<QAction*, const char*>> keys = {
      {w.N1, "Ctrl+N"}, {w.N2, "Ctrl+O"}, {w.N3, "Ctrl+S"}, {w.N8, "Ctrl+Shift+S"}, {w.N5, "Ctrl+P"},
      {w.miUndo, "Ctrl+Z"}};
  for (const auto& [action, key] : keys) EXPECT_EQ(action->shortcut().toString().toStdString(), key);
  EXPECT_EQ(w.miRedo->shortcuts(), (QList<QKeySequence>{QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}));
}
