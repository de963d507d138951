#include "TFmPageSet.h"

#include "TUpDown.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace {

constexpr int kPreviewWidth = 481;
constexpr int kPreviewHeight = 394;

}  // namespace

TFmPageSet::TFmPageSet(QWidget* Owner)
    : TFmDialog(Owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint, 690, 398) {
  setWindowTitle(QStringLiteral("纸张设置"));
  BuildPreview();
  BuildNumbers();
  BuildBoxesAndButtons();
  // A record nobody has filled prints at 12 dots per millimetre (300 dpi).
  if (FLabelRec.PDotMM == 0) FLabelRec.PDotMM = 12;
}

void TFmPageSet::BuildPreview() {
  ScPage = new QScrollArea(this);
  ScPage->setObjectName(QStringLiteral("ScPage"));
  ScPage->setGeometry(0, 0, 690 - 185, 398);
  ImgPage = new QLabel;
  ImgPage->setObjectName(QStringLiteral("ImgPage"));
  ImgPage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QImage blank(kPreviewWidth, kPreviewHeight, QImage::Format_RGB32);
  blank.fill(Qt::white);
  ImgPage->setPixmap(QPixmap::fromImage(blank));
  ImgPage->resize(blank.size());
  ScPage->setWidget(ImgPage);
}

void TFmPageSet::BuildNumbers() {
  Panel2 = new QFrame(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameShape(QFrame::Panel);
  Panel2->setFrameShadow(QFrame::Raised);
  Panel2->setGeometry(690 - 185, 0, 185, 398);
  Panel2->installEventFilter(this);

  struct Row {
    const char* Caption;  // the caption, and before "mm" the name messages give
    const char* EditName;
    const char* UpDownName;
    QLineEdit** Edit;
    TUpDown** UpDown;
    int Min, Max, Start;
  };
  const Row rows[] = {
      {"标签纸宽mm", "Edit1", "UdPage", &Edit1, &UdPage, 26, 110, 110},
      {"每行标签", "ELCount", "UdLCount", &ELCount, &UdLCount, 1, 5, 3},
      {"标签宽mm", "EWidth", "UdWidth", &EWidth, &UdWidth, 10, 100, 32},
      {"标签高mm", "EHeight", "UdHeight", &EHeight, &UdHeight, 10, 100, 25},
      {"纵向间隔mm", "EGAP", "UdGap", &EGAP, &UdGap, 0, 4, 3},
      {"左右空mm", "Edit2", "UdLRSpace", &Edit2, &UdLRSpace, 0, 4, 1},
  };
  int y = 20;
  for (const Row& row : rows) {
    auto* caption = new QLabel(QString::fromUtf8(row.Caption), Panel2);
    caption->setGeometry(14, y + 3, 84, 16);
    QLineEdit* edit = *row.Edit = new QLineEdit(Panel2);
    edit->setObjectName(QString::fromLatin1(row.EditName));
    edit->setGeometry(100, y, 50, 21);
    AcceptDigitsOnly(edit, true);
    TUpDown* ud = *row.UpDown = new TUpDown(Panel2, edit, row.Min, row.Max, row.Start);
    ud->setObjectName(QString::fromLatin1(row.UpDownName));
    FFields.push_back({QString::fromUtf8(row.Caption).remove(QStringLiteral("mm")), edit, ud});
    // A number typed is taken as soon as it is one the spinner could show.
    connect(edit, &QLineEdit::textEdited, this, [this, ud] { TakeTyped(ud); });
    y += 36;
  }
}

void TFmPageSet::BuildBoxesAndButtons() {
  const int y = 20 + 6 * 36;
  CbShape = new QCheckBox(QStringLiteral("园  角"), Panel2);
  CbShape->setObjectName(QStringLiteral("CbShape"));
  CbShape->setGeometry(14, y + 4, 150, 20);
  CbDirection = new QCheckBox(QStringLiteral("倒像输出"), Panel2);
  CbDirection->setObjectName(QStringLiteral("CbDirection"));
  CbDirection->setGeometry(14, y + 34, 150, 20);
  // Ticked for a new page: items print across where they are placed, to the dot.
  CbDotPositions = new QCheckBox(QStringLiteral("横向按点定位"), Panel2);
  CbDotPositions->setObjectName(QStringLiteral("CbDotPositions"));
  CbDotPositions->setGeometry(14, y + 64, 150, 20);
  CbDotPositions->setChecked(true);
  CbDotPositions->setToolTip(QStringLiteral("不勾选时，打印的横向位置取整到毫米"));
  FLabelRec.DotPositions = true;
  // As wide as box and caption, so that a click anywhere on it ticks it.
  CbShape->adjustSize();
  CbDirection->adjustSize();
  CbDotPositions->adjustSize();

  Button1 = new QPushButton(QStringLiteral("确认"), Panel2);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(14, 340, 75, 25);
  Button2 = new QPushButton(QStringLiteral("取消"), Panel2);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(96, 340, 75, 25);

  for (TUpDown* ud : {UdWidth, UdHeight, UdGap, UdLRSpace})
    connect(ud, &TUpDown::Click, this, [this] { UpdatePreview(); });
  // The paper and the count change the widest label, and what the preview shows.
  for (TUpDown* ud : {UdPage, UdLCount}) connect(ud, &TUpDown::Click, this, [this] {
      UpdateWidthLimit();
      UpdatePreview();
    });
  // toggled also follows LoadFromRec's changes, as the Part's click event does.
  connect(CbShape, &QCheckBox::toggled, this, [this] { UpdatePreview(); });
  connect(Button1, &QPushButton::clicked, this, [this] {
    if (!CheckTyped()) return;
    FConfirmed = true;
    UpdatePreview();
    accept();
  });
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFmPageSet::TakeTyped(TUpDown* Typed) {
  if (Typed->TakeTyped() && (Typed == UdPage || Typed == UdLCount)) UpdateWidthLimit();
  UpdatePreview();
}

bool TFmPageSet::CheckTyped() {
  for (const TField& f : FFields) {
    bool whole = false;
    const int typed = f.Edit->text().trimmed().toInt(&whole);
    QString message;
    if (!whole) message = f.Name + QStringLiteral("错误");
    else if (typed < f.UpDown->Min() || typed > f.UpDown->Max())
      message = QStringLiteral("%1为%2~%3").arg(f.Name).arg(f.UpDown->Min()).arg(f.UpDown->Max());
    if (message.isEmpty()) {
      f.UpDown->TakeTyped();
      continue;
    }
    ShowError(message);
    f.Edit->setFocus();
    f.Edit->selectAll();
    return false;
  }
  return true;
}

void TFmPageSet::UpdateWidthLimit() {
  // Labels of a row must fit the paper: width at most paper width / labels per row.
  UdWidth->SetMax(UdPage->Position() / UdLCount->Position());
  // A width typed past the old limit is taken once the new one makes room for it.
  UdWidth->TakeTyped();
}

void TFmPageSet::LoadFromRec(const TLabelRec& Rec) {
  FLabelRec = Rec;
  UdPage->SetPosition(Rec.PageWidth);
  UdLCount->SetPosition(Rec.LCount);
  UdWidth->SetPosition(Rec.LWidthmm);
  UdHeight->SetPosition(Rec.LHeightmm);
  UdGap->SetPosition(Rec.PageGap);
  UdLRSpace->SetPosition(Rec.LRSpace);
  CbDirection->setChecked(Rec.Direction == "T");
  CbShape->setChecked(Rec.LShape == 0);
  CbDotPositions->setChecked(Rec.DotPositions);
}

void TFmPageSet::UpdatePreview() {
  FLabelRec.PageWidth = UdPage->Position();
  FLabelRec.LWidthmm = UdWidth->Position();
  FLabelRec.LHeightmm = UdHeight->Position();
  FLabelRec.LCount = UdLCount->Position();
  FLabelRec.LRSpace = UdLRSpace->Position();
  FLabelRec.PageGap = UdGap->Position();

  const double s = static_cast<double>(kPreviewWidth) / FLabelRec.PageWidth;
  const int height = Round((FLabelRec.LHeightmm * s + 1) * 2 + FLabelRec.PageGap * s);
  QImage image(kPreviewWidth, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(0, 0, image.width() - 1, image.height() - 1);

  // Assigned as std::string: GCC 12 warns falsely (-Wrestrict) on a literal here.
  FLabelRec.Direction = std::string(CbDirection->isChecked() ? "T" : "F");
  FLabelRec.DotPositions = CbDotPositions->isChecked();
  const bool rounded = CbShape->isChecked();
  FLabelRec.LShape = rounded ? 0 : 1;
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < FLabelRec.LCount; ++column) {
      const int left = Round((FLabelRec.LRSpace + FLabelRec.LWidthmm) * column * s);
      const int right = left + Round(FLabelRec.LWidthmm * s);
      const int top = Round((FLabelRec.LHeightmm + FLabelRec.PageGap) * row * s);
      const int bottom = top + Round(FLabelRec.LHeightmm * s);
      // The box covers left..right-1 and top..bottom-1, outline included.
      const QRect box(left, top, right - left - 1, bottom - top - 1);
      if (rounded) p.drawRoundedRect(box, 5, 5);
      else p.drawRect(box);
    }
  }
  p.end();
  ImgPage->setPixmap(QPixmap::fromImage(image));
  ImgPage->resize(image.size());
}

bool TFmPageSet::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Panel2 && Event->type() == QEvent::MouseButtonRelease) UpdatePreview();
  return TFmDialog::eventFilter(Watched, Event);
}

void TFmPageSet::showEvent(QShowEvent* Event) {
  // The preview shows the settings from the start, not only after a first click.
  UpdatePreview();
  TFmDialog::showEvent(Event);
}
