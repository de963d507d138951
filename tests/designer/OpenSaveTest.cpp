// A template opened and saved without a change is written as it was read, byte
// for byte: ours with the fractions that snapping, typing and zooming leave,
// another program's with values off this page's pixels, lines drawn right to left
// and upwards. What the user then moves is saved where it now is; what stays,
// stays as read.
#include "MainWindowFixture.h"
#include "codepage/Codepage.h"

namespace {

// A settings file as a writer of the format writes it: [LabelRec] (Head, the
// count, Tail), then each record's twelve keys, the items before the lines.
struct TFile {
  const char* What;
  std::string Head;  // "PageWidth=..." up to LRSpace and LShape
  std::string Tail;  // "Direction=..." to the end of [LabelRec]
  std::vector<std::string> Views;
};

std::string Text(const TFile& File) {
  std::string text = "[LabelRec]\r\n" + File.Head + "ControlCount=" + std::to_string(File.Views.size()) + "\r\n" + File.Tail;
  for (size_t i = 0; i < File.Views.size(); ++i) text += "[ViewRec" + std::to_string(i) + "]\r\n" + File.Views[i];
  return codepage::ToAnsi(text);
}

std::string View(const char* Top, const char* Left, const char* Right, const char* Bottom, const char* Kind,
                 const char* Name, const char* Rest) {
  return std::string("Topmm=") + Top + "\r\nLeftmm=" + Left + "\r\nRightmm=" + Right + "\r\nBottommm=" + Bottom +
         "\r\nViewType=" + Kind + "\r\nName=" + Name + "\r\n" + Rest;
}

const char kBarcode[] = "PicFile=\r\nFontSize=4\r\nBarWidth=2\r\nHaveCode=1\r\nRotation=0\r\nValue=1234567890\r\n";
const char kTurnedBarcode[] = "PicFile=\r\nFontSize=4\r\nBarWidth=3\r\nHaveCode=0\r\nRotation=90\r\nValue=T0001\r\n";
const char kText[] = "PicFile=\r\nFontSize=9\r\nBarWidth=0\r\nHaveCode=0\r\nRotation=0\r\nValue=图书馆藏书\r\n";
const char kTurnedText[] = "PicFile=\r\nFontSize=8\r\nBarWidth=0\r\nHaveCode=0\r\nRotation=270\r\nValue=索书号\r\n";
const char kPicture[] = "PicFile=Pic3-.Bmp\r\nFontSize=0\r\nBarWidth=0\r\nHaveCode=0\r\nRotation=180\r\nValue=\r\n";
// Barcodes of other symbologies, with the keys they take after the twelve.
const char kCodabar[] =
    "PicFile=\r\nFontSize=4\r\nBarWidth=1\r\nHaveCode=1\r\nRotation=0\r\nValue=A31234000012345B\r\nCodeType=CODA\r\n"
    "WideRatio=300\r\n";
const char kIsbn[] =
    "PicFile=\r\nFontSize=4\r\nBarWidth=2\r\nHaveCode=1\r\nRotation=0\r\nValue=978-7-302-44729-0\r\nCodeType=EAN13\r\n";
const char kQr[] = "PicFile=\r\nFontSize=4\r\nBarWidth=4\r\nHaveCode=0\r\nRotation=0\r\nValue=https://opac.example/书目?id=7\r\n"
                   "CodeType=QR\r\nQrLevel=H\r\n";
const char kLine[] = "PicFile=\r\nFontSize=0\r\nBarWidth=0\r\nHaveCode=0\r\nRotation=0\r\nValue=\r\n";

const std::string kSpine = "PageWidth=84\r\nPageGap=2\r\nLWidthmm=40\r\nLHeightmm=30\r\nLCount=2\r\nLRSpace=2\r\nLShape=1\r\n";
const std::string kSample = "PageWidth=110\r\nPageGap=3\r\nLWidthmm=32\r\nLHeightmm=25\r\nLCount=3\r\nLRSpace=1\r\nLShape=0\r\n";

const TFile kFiles[] = {
    {"ours: snapped to a centre and the grid, typed, nudged at 400 %",
     kSpine,
     "Direction=F\r\nPDotMM=8\r\nDotPositions=1\r\n",
     {View("4.23", "5", "30.25", "12.5", "TCodeView", "Cod1-", kBarcode),
      View("15", "10.75", "31.0105574324324", "18.5", "TTextView", "Txt2-", kText),
      View("20.5", "3.01055743243243", "13.5", "27.7394", "TPicView", "Pic3-", kPicture),
      View("28", "1.5", "38.5", "28", "TLineImage", "", kLine)}},
    {"another program's, saved at another scale",
     kSample,
     "Direction=T\r\nPDotMM=12\r\n",
     {View("4.22705314009662", "5.01207729468599", "30.1932367149758", "14.3719806763285", "TCodeView", "Cod1-", kBarcode),
      View("16.8840579710145", "2.89855072463768", "13.768115942029", "20.2898550724638", "TTextView", "书名", kText),
      View("2.41545893719807", "20.048309178744", "29.951690821256", "12.3188405797101", "TPicView", "Pic3-", kPicture),
      View("21.1352657004831", "0.966183574879227", "31.0144927536232", "21.1352657004831", "TLineImage", "", kLine)}},
    {"lines drawn right to left and upwards, items turned",
     kSample,
     "Direction=F\r\nPDotMM=12\r\nDotPositions=1\r\n",
     {View("22.6", "6.2", "21.7", "28.3", "TCodeView", "Cod3-", kTurnedBarcode),
      View("18", "28.4", "33.9", "21.1", "TTextView", "Txt4-", kTurnedText),
      View("20", "30.5", "2.25", "20", "TLineImage", "", kLine),
      View("24.123", "3", "3", "1.5", "TLineImage", "", kLine)}},
    {"a Codabar, an ISBN and a QR code",
     kSample,
     "Direction=F\r\nPDotMM=12\r\nDotPositions=1\r\n",
     {View("2", "2", "30", "9", "TCodeView", "条码号", kCodabar),
      View("12", "2", "18.5", "19.25", "TCodeView", "ISBN", kIsbn),
      View("12", "20", "31", "23", "TCodeView", "链接", kQr)}},
};

}  // namespace

TEST_F(MainWindowTest, ATemplateOpenedAndSavedIsWrittenAsItWasRead) {
  TForm1& w = Window();
  ChooseFilePrinter();
  for (const TFile& f : kFiles) {
    SCOPED_TRACE(f.What);
    const std::string label = Text(f);
    const fs::path package = work / "t.Lab";
    {
      TempDir folder;
      WriteBytes(folder / "Label", label);
      WriteBytes(folder / "Pic3-.Bmp", Bytes(Marked({60, 40}, {20, 10}), "BMP"));
      ASSERT_TRUE(TMyZip().PackFolder(folder.path(), package, ReadPackagePassword()));
    }
    toSave = Q(package);
    Open(package);
    ASSERT_NE(w.FPage, nullptr);
    QApplication::processEvents();
    Key(&w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Members(package).at("Label"), label);
    // Saved twice, still the same.
    Key(&w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Members(package).at("Label"), label);
  }
}
