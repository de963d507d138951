// What the designer will not take from the user's hands or the clipboard: a page
// past what a template holds (pasted, duplicated, drawn, then saved), a text past
// what the print job draws, places that are no numbers; the full view kept from the
// 视图 menu; and the progress window saying what a slow printer makes it wait for.
#include "LabelClipboard.h"
#include "MainWindowFixture.h"
#include "TJobRunner.h"
#include "TTextView.h"

#include <QClipboard>
#include <QComboBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QStatusBar>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN(), kInfinity = std::numeric_limits<double>::infinity();

// Puts Copy on the clipboard under the designer's type, as another tagwright (or
// any program) may.
void OnClipboard(const TLabelClipboard& Copy) {
  auto* data = new QMimeData;
  data->setData(TMyPage::kItemsMimeType, LabelClipboardBytes(Copy));
  QGuiApplication::clipboard()->setMimeData(data);
}

// A copy of Count short lines one above the other, from a 300 dpi page.
TLabelClipboard Lines(int Count) {
  TLabelClipboard copy;
  copy.PDotMM = 12;
  for (int i = 0; i < Count; ++i) copy.Lines.push_back({QPointF(1, 1 + i * 0.001), QPointF(6, 1 + i * 0.001)});
  return copy;
}

TClipboardItem Item(const char* Kind, const QString& Name, const QString& Value, QRectF Box = {2, 2, 10, 4}) {
  TClipboardItem item;
  item.Kind = QLatin1String(Kind);
  item.Name = Name;
  item.Value = Value;
  item.Box = Box;
  return item;
}

TLabelClipboard Copy(std::vector<TClipboardItem> Items, std::vector<std::array<QPointF, 2>> Lines = {}) {
  TLabelClipboard copy;
  copy.PDotMM = 12;
  copy.Items = std::move(Items);
  copy.Lines = std::move(Lines);
  return copy;
}

std::string Said(const std::vector<SeenMessage>& Seen) { return Seen.empty() ? std::string() : Seen.front().Text; }

class BoundsTest : public MainWindowTest {
 protected:
  // What Act brought up in message boxes, each answered with OK.
  std::vector<SeenMessage> Answered(const std::function<void()>& Act) {
    std::vector<SeenMessage> seen;
    ModalWatcher watcher;
    for (int i = 0; i < 3; ++i) watcher.Then(AnswerMessage(seen));
    Act();
    QTest::qWait(20);
    return seen;
  }
  // Ctrl and a key on the window, as the user presses them.
  std::vector<SeenMessage> Keys(Qt::Key K) { return Answered([&] { Key(form.get(), K, Qt::ControlModifier); }); }
  std::vector<SeenMessage> CommandSaid(QAction* Action) { return Answered([&] { Command(Action); }); }
  qsizetype OnPage() const { return form->FPage->Items().size() + static_cast<qsizetype>(form->FPage->FLines.size()); }
};

}  // namespace

// A template holds at most 10000 items and lines, and the template reader refuses
// more: a paste or a duplicate that would pass that pastes nothing and says how
// many more fit; a line drawn past it is refused by 保存 and 另存为 before anything
// is written, and the file saved before stays as it was.
TEST_F(BoundsTest, PasteDuplicateAndSaveKeepToWhatATemplateHolds) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  struct Step {
    const char* What;
    int Lines;           // on the clipboard; 0: the selection is duplicated (Ctrl+D)
    qsizetype After;     // items and lines on the page after it
    const char* Refusal;  // the message; empty: none
  } steps[] = {
      {"9999 pasted onto the empty page", 9999, 9999, ""},
      {"2 more pasted: one too many", 2, 9999,
       "标签已有 9999 个组件和线条，再加 2 个就超过模板的上限 10000 个，最多还能放 1 个：没有粘贴"},
      {"1 more pasted: at the bound", 1, 10000, ""},
      {"the pasted line duplicated", 0, 10000,
       "标签已有 10000 个组件和线条，再加 1 个就超过模板的上限 10000 个，已放不下任何组件或线条：没有创建副本"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.What);
    if (s.Lines > 0) OnClipboard(Lines(s.Lines));
    const std::vector<SeenMessage> seen = Keys(s.Lines > 0 ? Qt::Key_V : Qt::Key_D);
    EXPECT_EQ(Said(seen), s.Refusal);
    EXPECT_EQ(OnPage(), s.After);
  }
  // Everything selected and duplicated: the step that once doubled the page.
  Key(&w, Qt::Key_A, Qt::ControlModifier);
  EXPECT_NE(Said(Keys(Qt::Key_D)).find("再加 10000 个就超过模板的上限 10000 个"), std::string::npos);
  EXPECT_EQ(OnPage(), 10000);

  // At the bound the page is saved, and the reader opens it.
  toSave = Q(work / "full.Lab");
  EXPECT_EQ(Said(CommandSaid(w.N8)), "");
  const std::string saved = ReadBytes(work / "full.Lab");
  EXPECT_EQ(ReadLabelFile(home.path() / "LabelTemp" / "Label").ControlCount, 10000);

  // One line drawn past it: neither 保存 nor 另存为 writes anything.
  ClickBox(w.CheckBox1);
  DrawLine({100, 100}, {300, 100});
  ClickBox(w.CheckBox1);
  ASSERT_EQ(OnPage(), 10001);
  const std::string refused = "无法保存：标签有 10001 个组件和线条，模板最多 10000 个，没有写入 ";
  EXPECT_EQ(Said(CommandSaid(w.N3)), refused + (work / "full.Lab").string());
  EXPECT_EQ(ReadBytes(work / "full.Lab"), saved);
  toSave = Q(work / "other.Lab");
  EXPECT_EQ(Said(CommandSaid(w.N8)), refused + (work / "other.Lab").string());
  EXPECT_FALSE(fs::exists(work / "other.Lab"));
  // Undone back to the bound, it saves again.
  Key(&w, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Said(CommandSaid(w.N3)), "");
}

// The settings file the reader opens is at most 16 MB: a page whose names and
// texts would make it larger is refused by 保存, naming the bound, and the file
// saved before is left as it was.
TEST_F(BoundsTest, SaveRefusesASettingsFileTheReaderWouldRefuse) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  toSave = Q(work / "names.Lab");
  OnClipboard(Copy({Item("TCodeView", QStringLiteral("书名"), QStringLiteral("A1"))}));
  EXPECT_EQ(Said(Keys(Qt::Key_V)), "");
  EXPECT_EQ(Said(CommandSaid(w.N8)), "");
  const std::string saved = ReadBytes(work / "names.Lab");

  // A barcode whose name alone is 16 MB, pasted from a generated clipboard.
  OnClipboard(Copy({Item("TCodeView", QString(16 << 20, QLatin1Char('N')), QStringLiteral("A2"))}));
  EXPECT_EQ(Said(Keys(Qt::Key_V)), "");
  ASSERT_EQ(OnPage(), 2);
  const std::string said = Said(CommandSaid(w.N3));
  EXPECT_EQ(said.rfind("无法保存：设置文件 Label 有 ", 0), 0u) << said.substr(0, 200);
  EXPECT_NE(said.find(" 字节，模板最多 16777216 字节"), std::string::npos) << said.substr(0, 200);
  EXPECT_EQ(ReadBytes(work / "names.Lab"), saved);
}

// A text may hold as many characters as the print job draws at its size: a dot
// each at its height in 32 M dots (at 64 points and 300 dpi, 256 dots high:
// 131072). A paste of a longer one pastes nothing and says so.
TEST_F(BoundsTest, APastedTextKeepsToWhatThePrintJobDraws) {
  Window();
  ChooseFilePrinter();
  Create();
  ASSERT_EQ(MaxTextCharacters(64, 12), 131072);
  struct Case {
    qsizetype Characters;
    const char* Refusal;
  } cases[] = {
      {131072, ""},
      {131073, "“长文字”的文字有 131073 个字符，64 磅的文字最多能打印 131072 个字符：没有粘贴"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Characters);
    TClipboardItem text = Item("TTextView", QStringLiteral("长文字"), QString(c.Characters, QLatin1Char('W')));
    text.FontSize = 64;
    OnClipboard(Copy({text}));
    const qsizetype before = OnPage();
    EXPECT_EQ(Said(Keys(Qt::Key_V)), c.Refusal);
    EXPECT_EQ(OnPage(), before + (*c.Refusal ? 0 : 1));
  }
  // A character outside the basic plane counts once, as the print job counts it.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x9A");
  EXPECT_FALSE(TTextView::TooLong(emoji.repeated(131072), 64, 12));
  EXPECT_TRUE(TTextView::TooLong(emoji.repeated(131073), 64, 12));
}

// What is no number (NaN, an infinity) is no place on the page: a copy that holds
// one pastes nothing, and the status bar says the clipboard could not be pasted.
TEST_F(BoundsTest, PlacesThatAreNoNumbersAreNotPasted) {
  TForm1& w = Window();
  ChooseFilePrinter();
  Create();
  const struct Case {
    const char* What;
    TLabelClipboard Copy;
  } cases[] = {
      {"a text's left is NaN", Copy({Item("TTextView", "t", "x", {kNaN, 2, 10, 4})})},
      {"a barcode's width is infinite", Copy({Item("TCodeView", "c", "1", {2, 2, kInfinity, 4})})},
      {"a picture's top is minus infinity", Copy({Item("TPicView", "p", {}, {2, -kInfinity, 10, 4})})},
      {"a line's end is NaN", Copy({}, {{QPointF(1, 1), QPointF(kNaN, 1)}})},
      {"a line's start is infinite", Copy({}, {{QPointF(kInfinity, 1), QPointF(5, 1)}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    w.statusBar()->clearMessage();
    OnClipboard(c.Copy);
    EXPECT_EQ(Said(Keys(Qt::Key_V)), "");
    EXPECT_EQ(OnPage(), 0);
    EXPECT_EQ(w.statusBar()->currentMessage().toStdString(), "剪贴板中的组件或线条无法读取（不是本程序的格式，或数据已损坏），没有粘贴");
  }
  // A finite copy of the same still pastes.
  OnClipboard(Copy({Item("TTextView", "t", "x")}, {{QPointF(1, 1), QPointF(5, 1)}}));
  Keys(Qt::Key_V);
  EXPECT_EQ(OnPage(), 2);
}

// 视图 → 完整视图 shows the resolution list and the picture entry, and keeps the
// choice as [Temple] ViewMode of Systemini.ini (the rest of the file as it was),
// which the next window opens with; chosen again, it hides them. A settings file
// that cannot be written is said, and the view stays.
TEST_F(BoundsTest, TheViewMenuTurnsTheFullViewOnAndOff) {
  const fs::path ini = home.path() / "Systemini.ini";
  WriteBytes(ini, "[Zip]\r\nPw=12345\r\n");
  TForm1& w = Window();
  const auto shown = [&] { return !w.LSc->isHidden() && !w.CbDip->isHidden() && !w.Panel3->isHidden(); };
  const auto hidden = [&] { return w.LSc->isHidden() && w.CbDip->isHidden() && w.Panel3->isHidden(); };
  // The menu opens, and its entry is clicked, while the test waits: until the
  // entry was chosen, and the message box it brings up (Said) answered.
  const auto choose = [&](bool Said = false) {
    std::vector<SeenMessage> seen;
    ModalWatcher watcher;
    watcher.Then(PickMenuEntry(QStringLiteral("完整视图（分辨率和图片）")));
    watcher.Then(AnswerMessage(seen));
    bool chosen = false;
    const QMetaObject::Connection heard =
        QObject::connect(w.miFullView, &QAction::triggered, [&] { chosen = true; });
    Command(w.miView->menuAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return chosen && watcher.Pending() == (Said ? 0u : 1u); }, 10000));
    QObject::disconnect(heard);
    return seen;
  };
  EXPECT_TRUE(hidden());
  EXPECT_FALSE(w.miFullView->isChecked());

  EXPECT_EQ(Said(choose()), "");
  EXPECT_TRUE(shown());
  EXPECT_TRUE(w.miFullView->isChecked());
  EXPECT_EQ(ReadBytes(ini), "[Zip]\r\nPw=12345\r\n[Temple]\r\nViewMode=All\r\n");
  {
    TForm1 next;
    EXPECT_TRUE(next.miFullView->isChecked());
    EXPECT_FALSE(next.Panel3->isHidden());
  }

  EXPECT_EQ(Said(choose()), "");
  EXPECT_TRUE(hidden());
  EXPECT_EQ(ReadBytes(ini), "[Zip]\r\nPw=12345\r\n[Temple]\r\nViewMode=F\r\n");

  // A folder where the file should be: nothing changes but what is said.
  fs::remove(ini);
  fs::create_directory(ini);
  const std::string said = Said(choose(true));
  EXPECT_EQ(said.rfind("无法保存视图设置到 " + ini.string() + "：", 0), 0u) << said;
  EXPECT_TRUE(hidden());
  EXPECT_FALSE(w.miFullView->isChecked());
}

// A network printer that takes the job and then keeps the connection open while
// it prints (2.5 s) makes the job wait: the progress window comes up and says so.
TEST_F(BoundsTest, TheProgressWindowSaysWhatAPrinterMakesItWaitFor) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  timeval patience{20, 0};  // a job that never comes ends the wait, not the test run
  setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string received;
  std::thread printer([&] {
    const int c = accept(listener, nullptr, nullptr);
    if (c < 0) return;
    char buffer[4096];
    for (ssize_t n; (n = read(c, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    close(c);
  });
  struct Ending {
    std::thread& Printer;
    int Listener;
    ~Ending() {
      Printer.join();
      close(Listener);
    }
  } ending{printer, listener};

  TForm1& w = Window();
  w.SelectPrinter(QStringLiteral("socket://127.0.0.1:%1").arg(ntohs(address.sin_port)));
  Create();
  DragToPage(w.ImgText, {60, 60});
  // What every progress window says, looked at as the job runs.
  QStringList said;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* progress = qobject_cast<QProgressDialog*>(top); progress && progress->isVisible())
        if (said.isEmpty() || said.back() != progress->labelText()) said << progress->labelText();
  });
  look.start(20);
  PrintLabels(w.N5, QStringLiteral("1"));
  look.stop();
  const QString waited = said.filter(QStringLiteral("读完并关闭连接")).value(0);
  EXPECT_TRUE(waited.startsWith(QStringLiteral("正在发送到打印机……\n已发送全部 "))) << said.join('|').toStdString();
  EXPECT_TRUE(waited.contains(QStringLiteral("已等待 1 秒（最多等待 60 秒）"))) << waited.toStdString();
  EXPECT_NE(received.find("PRINT 1,1"), std::string::npos);
}
