// The barcode dialog's symbologies and the items drawn in them, as a user meets
// them: a symbology picked from the 码制 list with the mouse, its settings typed
// or picked with keys, 确定 clicked, and what cannot print refused with the
// reason printing gives. The items show what the printer prints, read back by
// zbarimg, and their settings are what a save writes.
#include "DesignerTest.h"
#include "LabelFile.h"
#include "TBarcode.h"
#include "TLabelData.h"
#include "Zbar.h"
#include "codepage/Codepage.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>

namespace {

// What a dialog's fields are for the chosen symbology: which can be used, and the
// width's caption.
std::string Fields(const TFmBarWidth& Dialog) {
  std::string fields = Dialog.LWidth->text().toStdString();
  if (Dialog.CbHaveCode->isEnabled()) fields += " 码值";
  if (Dialog.ERatio->isEnabled()) fields += " 宽窄比";
  if (Dialog.CbCheckDigit->isEnabled()) fields += " 校验码";
  if (Dialog.CbLevel->isEnabled()) fields += " 纠错等级";
  return fields;
}

// Runs Dialog with Act on it, then 确定. Returns the error box's text, after which
// the dialog is cancelled, or "" when the dialog took its values.
std::string Confirm(TFmBarWidth& Dialog, const std::function<void(TFmBarWidth*)>& Act) {
  std::vector<SeenMessage> seen;
  ModalWatcher watcher;
  watcher.Then([&](QWidget*) {
    Act(&Dialog);
    QTest::mouseClick(Dialog.Button1, Qt::LeftButton);
  });
  watcher.Then(AnswerMessage(seen));
  watcher.Then([&](QWidget*) { QTest::mouseClick(Dialog.Button2, Qt::LeftButton); });
  Dialog.exec();
  if (seen.empty()) return "";
  EXPECT_EQ(seen.at(0).Caption, "错误");
  EXPECT_FALSE(Dialog.FConfirmed);
  return seen.at(0).Text;
}

TBarcodeKeys Keys(const char* CodeType, int32_t Ratio = 250, bool Check = false, const char* Level = "") {
  return {CodeType, Ratio, Check, Level};
}

}  // namespace

TEST(SymbologyDialogTest, EachSymbologyPickedGivesItsFieldsAndKeys) {
  struct Case {
    const char* Symbology;
    const char* Value;
    const char* Ratio;  // typed when set
    bool Check;         // the check character's box clicked
    Qt::Key Level;      // pressed in the level's list when set
    const char* Fields;
    TBarcodeKeys Keys;
  } cases[] = {
      {"Code 128", "B0001", nullptr, false, Qt::Key_unknown, "宽度单位 码值", Keys("")},
      {"Code 39", "LIB-0012", "3", true, Qt::Key_unknown, "宽度单位 码值 宽窄比 校验码", Keys("39", 300, true)},
      {"Code 39", "LIB 0012", "2.2", false, Qt::Key_unknown, "宽度单位 码值 宽窄比 校验码", Keys("39", 220)},
      {"Codabar", "A31234000012345B", nullptr, false, Qt::Key_unknown, "宽度单位 码值 宽窄比", Keys("CODA")},
      {"EAN-13", "978-7-302-44729-0", nullptr, false, Qt::Key_unknown, "宽度单位 码值", Keys("EAN13")},
      {"EAN-13", "978730244729", nullptr, false, Qt::Key_unknown, "宽度单位 码值", Keys("EAN13")},
      {"QR 码", "https://opac.example/书目?id=7", nullptr, false, Qt::Key_End, "模块宽度 纠错等级",
       Keys("QR", 250, false, "H")},
      {"QR 码", "M", nullptr, false, Qt::Key_Home, "模块宽度 纠错等级", Keys("QR", 250, false, "L")},
      // M is the level a QR code has without the key.
      {"QR 码", "M", nullptr, false, Qt::Key_unknown, "模块宽度 纠错等级", Keys("QR")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Symbology) + " " + c.Value);
    TFmBarWidth dialog(nullptr, 2, QStringLiteral("1234567890"), true);
    EXPECT_EQ(dialog.LbCodeType->currentItem()->text().toStdString(), "Code 128");
    std::string fields;
    const std::string error = Confirm(dialog, [&](TFmBarWidth* d) {
      PickSymbology(d, c.Symbology);
      fields = Fields(*d);
      if (c.Ratio) Retype(d->ERatio, QString::fromLatin1(c.Ratio));
      if (c.Check) QTest::mouseClick(d->CbCheckDigit, Qt::LeftButton);
      if (c.Level != Qt::Key_unknown) QTest::keyClick(d->CbLevel, c.Level);
      Retype(d->ECodeValue, QString::fromUtf8(c.Value));
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(fields, c.Fields);
    ASSERT_TRUE(dialog.FConfirmed);
    EXPECT_EQ(dialog.FCode, c.Keys);
    EXPECT_EQ(dialog.FCodeValue.toStdString(), c.Value);
    EXPECT_EQ(dialog.FBarWidth, 2);
    EXPECT_EQ(dialog.FFontSize, 4);
  }
}

// What the item's symbology and settings are, the dialog shows; a symbology this
// version does not know stays unchosen and is named when confirmed.
TEST(SymbologyDialogTest, OpensOnTheItemsSettings) {
  TFmBarWidth codabar(nullptr, 2, QStringLiteral("A1B"), true, Keys("CODA", 300));
  EXPECT_EQ(codabar.LbCodeType->currentItem()->text().toStdString(), "Codabar");
  EXPECT_EQ(codabar.ERatio->text().toStdString(), "3");
  EXPECT_EQ(codabar.LWide->text().toStdString(), "宽条 6 点");
  EXPECT_EQ(Fields(codabar), "宽度单位 码值 宽窄比");

  TFmBarWidth qr(nullptr, 4, QStringLiteral("x"), false, Keys("QR", 250, false, "Q"));
  EXPECT_EQ(qr.CbLevel->currentText().toStdString(), "Q（25%）");
  EXPECT_EQ(Fields(qr), "模块宽度 纠错等级");
  TFmBarWidth badLevel(nullptr, 4, QStringLiteral("x"), false, Keys("QR", 250, false, "X"));
  EXPECT_EQ(badLevel.CbLevel->currentText().toStdString(), "M（15%）");

  TFmBarWidth unknown(nullptr, 2, QStringLiteral("X1"), false, Keys("PDF417"));
  EXPECT_EQ(unknown.LbCodeType->currentItem(), nullptr);
  EXPECT_EQ(Confirm(unknown, [](TFmBarWidth*) {}),
            "条码类型 CodeType“PDF417”未知，应为 39、CODA、EAN13、QR（不写为 Code 128）");
  // Picking one takes it.
  EXPECT_EQ(Confirm(unknown, [](TFmBarWidth* d) { PickSymbology(d, "Code 39"); }), "");
  EXPECT_EQ(unknown.FCode, Keys("39"));
}

// The wide element prints in whole dots: the dialog says how many the ratio
// typed comes to at the width typed, an exact half to the even one.
TEST(SymbologyDialogTest, TheWideElementInWholeDots) {
  struct Case {
    const char* Width;
    const char* Ratio;
    const char* Shown;
  } cases[] = {{"2", "2.5", "宽条 5 点"}, {"1", "2.5", "宽条 2 点"}, {"3", "2.5", "宽条 8 点"},
               {"3", "2.2", "宽条 7 点"}, {"4", "3", "宽条 12 点"}, {"4", "", ""}, {"11", "2", ""}};
  TFmBarWidth dialog(nullptr, 2, QStringLiteral("123"), false, Keys("39"));
  dialog.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Width) + " " + c.Ratio);
    Retype(dialog.EWidth, QString::fromLatin1(c.Width));
    Retype(dialog.ERatio, QString::fromLatin1(c.Ratio));
    EXPECT_EQ(dialog.LWide->text().toStdString(), c.Shown);
  }
  // Only digits and the point are typed into the ratio.
  Retype(dialog.ERatio, QStringLiteral("5:2x"));
  EXPECT_EQ(dialog.ERatio->text().toStdString(), "52");
}

// A value the symbology cannot carry is refused with the reason a data file's row
// and the print job give, and the dialog stays open; so are settings it cannot
// print.
TEST(SymbologyDialogTest, RefusesWhatTheSymbologyCannotPrint) {
  const std::string longText(1300, 'x');
  struct Case {
    const char* Symbology;
    std::string Value;
    const char* Ratio;
    const char* Width;
    Qt::Key Level;
    std::string Message;
    bool AsARow = true;  // a data file's row is refused alike
  } cases[] = {
      {"Code 128", "书07", nullptr, "2", Qt::Key_unknown, "Code 128 条码只能含 ASCII 字母、数字和符号：“书07”"},
      {"Code 39", "lib-1", nullptr, "2", Qt::Key_unknown,
       "Code 39 条码只能含数字、大写字母 A–Z、空格和 - . 符号，不能含“l”：“lib-1”"},
      {"Code 39", "AB$1", nullptr, "2", Qt::Key_unknown,
       "Code 39 条码只能含数字、大写字母 A–Z、空格和 - . 符号，不能含“$”：“AB$1”"},
      {"Code 39", "LIB1", "3.5", "2", Qt::Key_unknown, "宽窄比应为 2~3（2:1 到 3:1），如 2.5 即 5:2", false},
      {"Codabar", "LIB1", "1.5", "2", Qt::Key_unknown, "宽窄比应为 2~3（2:1 到 3:1），如 2.5 即 5:2", false},
      {"Codabar", "31234000012345", nullptr, "2", Qt::Key_unknown,
       "Codabar 条码应以起止符 A、B、C 或 D 开头并结尾：“31234000012345”"},
      {"Codabar", "A3123*4B", nullptr, "2", Qt::Key_unknown,
       "Codabar 条码的起止符之间只能含数字和 - $ : / . + 符号，不能含“*”：“A3123*4B”"},
      {"Codabar", "AB", nullptr, "2", Qt::Key_unknown, "Codabar 条码的起止符之间没有内容：“AB”"},
      {"EAN-13", "978-7-302-44729-1", nullptr, "2", Qt::Key_unknown,
       "EAN-13 条码的校验位应为 0，不是 1：“978-7-302-44729-1”"},
      {"EAN-13", "97873024472", nullptr, "2", Qt::Key_unknown,
       "EAN-13 条码应为 12 位数字（校验位自动算出）或连校验位 13 位，这里是 11 位：“97873024472”"},
      {"EAN-13", "ISBN9787302447290", nullptr, "2", Qt::Key_unknown,
       "EAN-13 条码只能含数字（ISBN 中的连字符 - 会被去掉），不能含“I”：“ISBN9787302447290”"},
      {"QR 码", longText, nullptr, "2", Qt::Key_End,
       "QR 码内容太长：1300 字节，纠错等级 H 最多 1273 字节：“" + longText.substr(0, 40) + "…”"},
      // A QR code prints it from a data file, but a template could not keep it.
      {"QR 码", "书😀", nullptr, "2", Qt::Key_unknown, "条码内容中有 GBK（CP936）无法表示的字符（如表情符号），模板保存不了",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Symbology) + " " + c.Value.substr(0, 20));
    TFmBarWidth dialog(nullptr, 2, QStringLiteral("1234567890"), false);
    const std::string error = Confirm(dialog, [&](TFmBarWidth* d) {
      PickSymbology(d, c.Symbology);
      if (c.Ratio) Retype(d->ERatio, QString::fromLatin1(c.Ratio));
      Retype(d->EWidth, QString::fromLatin1(c.Width));
      if (c.Level != Qt::Key_unknown) QTest::keyClick(d->CbLevel, c.Level);
      // A long value is pasted, as a user would bring it.
      QGuiApplication::clipboard()->setText(QString::fromStdString(c.Value));
      QTest::keyClick(d->ECodeValue, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(d->ECodeValue, Qt::Key_V, Qt::ControlModifier);
    });
    EXPECT_EQ(error, c.Message);
    if (!c.AsARow) continue;
    // The reason a data file's row gives for the same value.
    const TSymbology& s = *std::find_if(TSymbology::All().begin(), TSymbology::All().end(),
                                        [&](const TSymbology& row) { return row.Name == std::string(c.Symbology); });
    TViewRec item;
    item.ViewType = "TCodeView";
    item.CodeType = s.CodeType;
    if (s.Levels) item.QrLevel = "H";
    EXPECT_EQ(TLabelData::CannotCarry(item, c.Value), c.Message);
  }
}

// ---- The items on the page ----

namespace {

class SymbologyItemTest : public testing::Test {
 protected:
  void SetUp() override {
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  }
  void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  // A double click on Code, the symbology picked and the rest set in the dialog.
  void Edit(TCodeView* Code, const char* Symbology, const QString& Value, int Width, bool Readable, Qt::Key Level) {
    ModalWatcher watcher;
    watcher.Then([&](QWidget* w) {
      auto* dialog = qobject_cast<TFmBarWidth*>(w);
      ASSERT_NE(dialog, nullptr);
      PickSymbology(dialog, Symbology);
      Retype(dialog->EWidth, QString::number(Width));
      if (dialog->CbHaveCode->isChecked() != Readable) QTest::mouseClick(dialog->CbHaveCode, Qt::LeftButton);
      if (Level != Qt::Key_unknown) QTest::keyClick(dialog->CbLevel, Level);
      Retype(dialog->ECodeValue, Value);
      QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    });
    QTest::mouseDClick(WindowOf(Code), Qt::LeftButton, {}, InWindow(Code, {Code->width() / 2, Code->height() / 2}));
    EXPECT_EQ(watcher.Pending(), 0u);
  }

  DesignerHome home;
  TestPage page;
};

}  // namespace

// Each symbology is drawn as it prints: as wide as the printer's bars from the
// same library, readable by a scanner as the value (an EAN-13 with its check
// digit), and its keys are what a save writes and reads back.
TEST_F(SymbologyItemTest, EachSymbologyIsDrawnAsItPrintsAndSavedWithItsKeys) {
  struct Case {
    const char* Symbology;
    const char* Value;
    int Width;
    bool Readable;
    Qt::Key Level;
    const char* Decoded;  // zbarimg's reading
    const char* Keys;     // what the record adds to the twelve keys
  } cases[] = {
      {"Code 39", "LIB-0012", 2, true, Qt::Key_unknown, "LIB-0012", "CodeType=39\r\nWideRatio=250\r\n"},
      {"Codabar", "A31234000012345B", 2, false, Qt::Key_unknown, "A31234000012345B",
       "CodeType=CODA\r\nWideRatio=250\r\n"},
      {"EAN-13", "978-7-302-44729", 3, true, Qt::Key_unknown, "9787302447290", "CodeType=EAN13\r\n"},
      {"QR 码", "https://opac.example/书目?id=7", 4, false, Qt::Key_End, "https://opac.example/书目?id=7",
       "CodeType=QR\r\nQrLevel=H\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Symbology);
    auto* code = new TCodeView(&page);
    code->MoveBox({20, 100});
    code->show();
    const QString value = QString::fromUtf8(c.Value);
    Edit(code, c.Symbology, value, c.Width, c.Readable, c.Level);
    ASSERT_TRUE(code->Problem().isEmpty()) << code->Problem().toStdString();

    TViewRec v = code->Record(23.68);
    EXPECT_EQ(TBarcodeKeys::Of(v), code->FCode);
    TLabelRec rec = page.FLabelRec;
    rec.Views = {v};
    rec.ControlCount = 1;
    const std::string text = LabelFileText(rec);
    EXPECT_TRUE(text.ends_with(codepage::ToAnsi(std::string("Value=") + c.Value + "\r\n") + c.Keys)) << text;
    EXPECT_EQ(TBarcodeKeys::Of(ReadLabelText(text).Views.at(0)), code->FCode);

    // As wide as the printer's bars, and for a QR code as high: a square.
    TBarcode::TSymbol how;
    how.Symbology = TSymbology::Find(v.CodeType);
    how.Narrow = c.Width, how.Wide = TSymbology::Wide(v), how.Height = 100, how.Readable = c.Readable;
    how.Level = TSymbology::Level(v);
    TBarcode bars;
    ASSERT_TRUE(bars.Encode(how.Symbology->Sent(c.Value), how));
    const double barsWidth = bars.BarsWidth() * 23.68 / 12;
    const bool square = how.Symbology == &TSymbology::QrCode();
    if (square) {
      EXPECT_NEAR(code->width(), barsWidth, 1);
      EXPECT_NEAR(code->width(), code->height(), 1);  // pixels across and down differ a little
      EXPECT_EQ(code->Box().topLeft(), QPointF(20, 100));
      EXPECT_EQ(code->Box().size().toSize(), code->size());
      EXPECT_FALSE(code->FSizable);
    } else {
      EXPECT_NEAR(code->width(), std::max(200.0, barsWidth), 1);
      EXPECT_EQ(code->Box(), QRectF(20, 100, 200, 150)) << "the saved box changed";
      EXPECT_TRUE(code->FSizable);
    }
    const QImage shown = page.grab().toImage().copy(code->geometry().adjusted(-20, -20, 20, 20));
    TempDir pictures;
    ASSERT_TRUE(shown.save(Q(pictures / "item.png")));
    EXPECT_EQ(Zbarimg(pictures / "item.png", kEverySymbology), std::string(c.Decoded) + "\n");
    delete code;
  }
}

// A QR code's size is its content's and its module's: more content or a larger
// module makes it larger, and the mouse on its edge moves it rather than sizing it.
TEST_F(SymbologyItemTest, AQrCodeIsSizedByItsContentAndModule) {
  auto* code = new TCodeView(&page);
  code->MoveBox({40, 40});
  code->show();
  Edit(code, "QR 码", QStringLiteral("1"), 2, false, Qt::Key_unknown);
  const int small = code->width();
  Edit(code, "QR 码", QStringLiteral("1"), 4, false, Qt::Key_unknown);
  EXPECT_NEAR(code->width(), 2 * small, 1);
  Edit(code, "QR 码", QString(200, QLatin1Char('7')), 4, false, Qt::Key_unknown);
  EXPECT_GT(code->width(), 2 * small + 10);
  EXPECT_NEAR(code->width(), code->height(), 1);
  const QRectF before = code->Box();
  const QPoint edge(code->width() / 2, code->height() - 2);
  const QPoint start = code->mapTo(&page, edge);
  Press(code, edge);
  MoveTo(&page, start + QPoint(0, 15));
  MoveTo(&page, start + QPoint(0, 30));
  Release(&page, start + QPoint(0, 30));
  EXPECT_EQ(code->Box().size(), before.size());
  EXPECT_EQ(code->Box().top(), before.top() + 30);
  // Back to Code 128, it is a barcode the mouse sizes again.
  Edit(code, "Code 128", QStringLiteral("B1"), 2, false, Qt::Key_unknown);
  EXPECT_TRUE(code->FSizable);
  EXPECT_EQ(code->FCode, TBarcodeKeys{});
}
