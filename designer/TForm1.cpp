#include "TForm1.h"

#include "DesignerUtils.h"
#include "MessageBox.h"
#include "TFmAmountAdjust.h"
#include "TFmBatchPrint.h"
#include "TFmPrintPreview.h"
#include "TCodeView.h"
#include "TJobRunner.h"
#include "TLabelData.h"
#include "TMyPage.h"
#include "TPrintLabelTsc.h"
#include "TPrinter.h"
#include "TRuler.h"
#include "TsplRenderer.h"
#include "ini/TIniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDrag>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUndoGroup>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <limits>
#include <stdexcept>

namespace fs = std::filesystem;

std::function<QString(QWidget*, const QString&)> TForm1::ChooseOpenFile;
std::function<QString(QWidget*, const QString&)> TForm1::ChooseSaveFile;
std::function<void(QDrag*)> TForm1::ExecDrag;

namespace {

constexpr int kPanelWidth = 166;
constexpr int kPrinterPanelHeight = 153;
const QString kNotice = QStringLiteral("系统提示");
const QString kCaption = QStringLiteral("标签模板编制工具");
// Rows of a batch the preview shows: enough to see that the values change.
constexpr int64_t kBatchPreviewRows = 10;
// The zooms the keys and the wheel step through, as parts of the label's real
// size; the page stops at what it can show.
constexpr double kZooms[] = {0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75, 1, 1.25, 1.5, 2, 3, 4, 6, 8, 12, 16, 24, 32};
// Room round a page that is larger than the scroll box's view.
constexpr int kPageMargin = 20;

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// A palette picture: stretched to fit its panel, keeping its proportions, and
// centred, on the panel's white.
class TPaletteImage : public QWidget {
 public:
  TPaletteImage(const QString& Name, const QString& Resource, QWidget* Parent)
      : QWidget(Parent), FPicture(Resource) {
    setObjectName(Name);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize size = FPicture.size().scaled(this->size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), FPicture);
  }

 private:
  QPixmap FPicture;
};

// A white palette panel with a one-pixel raised bevel.
QFrame* PalettePanel(const QString& Name, QWidget* Parent) {
  auto* panel = new QFrame(Parent);
  panel->setObjectName(Name);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setAutoFillBackground(true);
  panel->setPalette(QPalette(Qt::black, Qt::white));
  return panel;
}

// "All", exactly, in [Temple] ViewMode of Systemini.ini selects the full view.
bool FullViewMode() {
  const fs::path ini = TagwrightFolder() / "Systemini.ini";
  std::error_code ec;
  if (!fs::exists(ini, ec)) return false;
  try {
    return TIniFile(ini).ReadString("Temple", "ViewMode", "F") == "All";
  } catch (const std::exception&) {
    return false;  // a settings file that cannot be read is one without the key
  }
}

// A name typed without an extension is given ".Lab", as the save dialog's
// default extension gives it.
QString WithLabExtension(const QString& File) {
  return QFileInfo(File).suffix().isEmpty() ? File + QStringLiteral(".Lab") : File;
}

QString RunFileDialog(QWidget* Parent, QFileDialog::AcceptMode Mode, const QString& Filter, const QString& Folder,
                      const QString& Proposed) {
  // Named after the command that asks.
  QFileDialog dialog(Parent, Mode == QFileDialog::AcceptOpen ? QStringLiteral("打开") : QStringLiteral("另存为"), Folder,
                     Filter);
  dialog.setAcceptMode(Mode);
  dialog.setFileMode(Mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("Lab"));
  // The filter's name is shown as it is; the patterns take any case, as the
  // file names of templates copied from Windows come in any case.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  if (!Proposed.isEmpty()) dialog.selectFile(Proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().constFirst();
}

}  // namespace

// ---- Lifecycle

TForm1::TForm1(QWidget* Parent) : QMainWindow(Parent) {
  setWindowTitle(kCaption);
  setFont(FormFont(13));

  QMenuBar* MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  const auto item = [&](QAction*& action, const char* name, const QString& text, void (TForm1::*command)(),
                        QKeySequence shortcut = {}) {
    action = MainMenu1->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [this, command] { RunHandler(this, [&] { (this->*command)(); }); });
  };
  item(N1, "N1", QStringLiteral("创建"), &TForm1::N1Click, QKeySequence(Qt::CTRL | Qt::Key_N));
  item(N2, "N2", QStringLiteral("打开"), &TForm1::N2Click, QKeySequence(Qt::CTRL | Qt::Key_O));
  item(N3, "N3", QStringLiteral("保存"), &TForm1::N3Click, QKeySequence(Qt::CTRL | Qt::Key_S));
  item(N8, "N8", QStringLiteral("另存为"), &TForm1::N8Click, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));

  // 编辑: the current page's history. The actions name the step they undo or redo
  // ("撤销 移动"), and are off while there is none.
  FHistory = new QUndoGroup(this);
  miEdit = MainMenu1->addMenu(QStringLiteral("编辑"));
  miEdit->setObjectName(QStringLiteral("miEdit"));
  miEdit->menuAction()->setObjectName(QStringLiteral("miEdit"));
  miUndo = FHistory->createUndoAction(this, QStringLiteral("撤销"));
  miUndo->setObjectName(QStringLiteral("miUndo"));
  miUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  miRedo = FHistory->createRedoAction(this, QStringLiteral("重做"));
  miRedo->setObjectName(QStringLiteral("miRedo"));
  miRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
  miEdit->addAction(miUndo);
  miEdit->addAction(miRedo);
  // Reached by their keys with the menu closed too.
  addAction(miUndo);
  addAction(miRedo);
  miEdit->addSeparator();
  // Commands on the page's selection, each an event handler of its own.
  const auto edit = [&](QAction*& action, const char* name, const QString& text, QKeySequence key,
                        std::function<void()> command) {
    action = miEdit->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(key);
    addAction(action);
    connect(action, &QAction::triggered, this, [this, command] {
      RunHandler(this, [&] {
        if (FPage) command();
      });
    });
  };
  edit(miCut, "miCut", QStringLiteral("剪切"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] {
    CopyToClipboard();
    FPage->BeginEdit();
    FPage->DeleteSelection();
    FPage->EndEdit(QStringLiteral("剪切"));
  });
  edit(miCopy, "miCopy", QStringLiteral("复制"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { CopyToClipboard(); });
  edit(miPaste, "miPaste", QStringLiteral("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { PasteFromClipboard(); });
  edit(miDuplicate, "miDuplicate", QStringLiteral("创建副本"), QKeySequence(Qt::CTRL | Qt::Key_D),
       [this] { DuplicateSelection(); });
  edit(miDelete, "miDelete", QStringLiteral("删除"), {}, [this] { FPage->DeleteSelection(); });
  edit(miSelectAll, "miSelectAll", QStringLiteral("全选"), QKeySequence(Qt::CTRL | Qt::Key_A),
       [this] { FPage->SelectAll(); });
  miAlign = miEdit->addMenu(QStringLiteral("对齐"));
  miAlign->setObjectName(QStringLiteral("miAlign"));
  const auto align = [&](const char* name, const QString& text, std::function<void(TMyPage*)> command) {
    QAction* action = miAlign->addAction(text);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, [this, command] {
      RunHandler(this, [&] {
        if (FPage) command(FPage);
      });
    });
  };
  using A = TMyPage::TAlign;
  align("miAlignLeft", QStringLiteral("左对齐"), [](TMyPage* p) { p->AlignSelection(A::Left); });
  align("miAlignRight", QStringLiteral("右对齐"), [](TMyPage* p) { p->AlignSelection(A::Right); });
  align("miAlignTop", QStringLiteral("顶端对齐"), [](TMyPage* p) { p->AlignSelection(A::Top); });
  align("miAlignBottom", QStringLiteral("底端对齐"), [](TMyPage* p) { p->AlignSelection(A::Bottom); });
  align("miAlignCentreAcross", QStringLiteral("左右居中"), [](TMyPage* p) { p->AlignSelection(A::CentreAcross); });
  align("miAlignCentreDown", QStringLiteral("上下居中"), [](TMyPage* p) { p->AlignSelection(A::CentreDown); });
  miAlign->addSeparator();
  align("miDistributeAcross", QStringLiteral("横向等距分布"), [](TMyPage* p) { p->DistributeSelection(Qt::Horizontal); });
  align("miDistributeDown", QStringLiteral("纵向等距分布"), [](TMyPage* p) { p->DistributeSelection(Qt::Vertical); });
  miAlign->addSeparator();
  align("miSameWidth", QStringLiteral("等宽"), [](TMyPage* p) { p->SameSizeSelection(Qt::Horizontal); });
  align("miSameHeight", QStringLiteral("等高"), [](TMyPage* p) { p->SameSizeSelection(Qt::Vertical); });
  connect(FHistory, &QUndoGroup::cleanChanged, this, &TForm1::UpdateTitle);
  connect(FHistory, &QUndoGroup::indexChanged, this, &TForm1::ShowResolution);
  connect(FHistory, &QUndoGroup::indexChanged, this, &TForm1::ShowSelection);

  // 视图: the zoom. The page's layout stays what items and lines are measured in.
  miView = MainMenu1->addMenu(QStringLiteral("视图"));
  miView->setObjectName(QStringLiteral("miView"));
  miView->menuAction()->setObjectName(QStringLiteral("miView"));
  const auto zoomAction = [&](QAction*& action, const char* name, const QString& text, QList<QKeySequence> keys,
                              std::function<double()> zoom) {
    action = miView->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    addAction(action);
    connect(action, &QAction::triggered, this, [this, zoom] { ZoomPage(zoom(), ZoomAnchor()); });
  };
  zoomAction(miZoomIn, "miZoomIn", QStringLiteral("放大"),
             {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, [this] { return NextZoom(1); });
  zoomAction(miZoomOut, "miZoomOut", QStringLiteral("缩小"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
             [this] { return NextZoom(-1); });
  zoomAction(miZoomReal, "miZoomReal", QStringLiteral("实际大小（100%）"), {QKeySequence(Qt::CTRL | Qt::Key_1)},
             [this] { return FPage ? FPage->ZoomForReal(1) : 1.0; });
  zoomAction(miZoomFit, "miZoomFit", QStringLiteral("适合窗口"), {QKeySequence(Qt::CTRL | Qt::Key_0)}, [] { return 1.0; });
  miView->addSeparator();
  // Snapping while items are dragged: to the grid when it is on, to the other
  // items unless it is off. The page takes the choice when it is made and when it
  // is created.
  miSnapGrid = miView->addAction(QStringLiteral("对齐网格（0.5 mm）"));
  miSnapGrid->setObjectName(QStringLiteral("miSnapGrid"));
  miSnapGrid->setCheckable(true);
  miSnapItems = miView->addAction(QStringLiteral("对齐其它组件"));
  miSnapItems->setObjectName(QStringLiteral("miSnapItems"));
  miSnapItems->setCheckable(true);
  miSnapItems->setChecked(true);
  const auto snap = [this] {
    if (!FPage) return;
    FPage->FSnapGrid = miSnapGrid->isChecked();
    FPage->FSnapItems = miSnapItems->isChecked();
    FPage->update();  // the grid is drawn while it is snapped to
  };
  connect(miSnapGrid, &QAction::toggled, this, snap);
  connect(miSnapItems, &QAction::toggled, this, snap);

  item(N5, "N5", QStringLiteral("测试打印"), &TForm1::N5Click, QKeySequence(Qt::CTRL | Qt::Key_P));
  item(N6, "N6", QStringLiteral("打印预览"), &TForm1::N6Click);
  item(N7, "N7", QStringLiteral("批量打印"), &TForm1::N7Click);
  item(N4, "N4", QStringLiteral("退出"), &TForm1::N4Click);

  auto* client = new QWidget(this);
  auto* row = new QHBoxLayout(client);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  setCentralWidget(client);

  // The scroll box with a ruler in millimetres above it and left of it.
  auto* view = new QWidget(client);
  view->setObjectName(QStringLiteral("PageView"));
  auto* grid = new QGridLayout(view);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  RulerTop = new TRuler(Qt::Horizontal, view);
  RulerTop->setObjectName(QStringLiteral("RulerTop"));
  RulerLeft = new TRuler(Qt::Vertical, view);
  RulerLeft->setObjectName(QStringLiteral("RulerLeft"));
  ScrollBox1 = new QScrollArea(view);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setWidgetResizable(true);
  FPageArea = new QWidget;
  FPageArea->setObjectName(QStringLiteral("PageArea"));
  ScrollBox1->setWidget(FPageArea);
  grid->addWidget(RulerTop, 0, 1);
  grid->addWidget(RulerLeft, 1, 0);
  grid->addWidget(ScrollBox1, 1, 1);
  row->addWidget(view, 1);
  connect(ScrollBox1->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TForm1::ShowPlace);
  connect(ScrollBox1->verticalScrollBar(), &QScrollBar::valueChanged, this, &TForm1::ShowPlace);
  ScrollBox1->viewport()->installEventFilter(this);

  LPointer = new QLabel(this);
  LPointer->setObjectName(QStringLiteral("LPointer"));
  LSelection = new QLabel(this);
  LSelection->setObjectName(QStringLiteral("LSelection"));
  LZoom = new QLabel(this);
  LZoom->setObjectName(QStringLiteral("LZoom"));
  statusBar()->addWidget(LPointer, 1);
  statusBar()->addWidget(LSelection, 2);
  statusBar()->addPermanentWidget(LZoom);

  Panel1 = new QFrame(client);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedWidth(kPanelWidth);
  row->addWidget(Panel1);
  auto* palette = new QVBoxLayout(Panel1);
  palette->setContentsMargins(0, 0, 0, 0);
  palette->setSpacing(4);

  Panel2 = new QFrame(Panel1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  Panel2->setFixedHeight(kPrinterPanelHeight);
  auto* printer = new QVBoxLayout(Panel2);
  printer->setContentsMargins(8, 8, 8, 8);
  printer->setSpacing(4);
  Label1 = new QLabel(QStringLiteral("打印机"), Panel2);
  Label1->setObjectName(QStringLiteral("Label1"));
  CbPrintChose = new QComboBox(Panel2);
  CbPrintChose->setObjectName(QStringLiteral("CbPrintChose"));
  // A long queue name must not widen the panel.
  CbPrintChose->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  CbPrintChose->setMinimumContentsLength(8);
  LSc = new QLabel(QStringLiteral("打印机分辨率"), Panel2);
  LSc->setObjectName(QStringLiteral("LSc"));
  CbDip = new QComboBox(Panel2);
  CbDip->setObjectName(QStringLiteral("CbDip"));
  CbDip->addItems({QStringLiteral("300 Dpi"), QStringLiteral("200 Dpi")});
  CbDip->setCurrentIndex(0);
  printer->addWidget(Label1);
  printer->addWidget(CbPrintChose);
  printer->addSpacing(10);
  printer->addWidget(LSc);
  printer->addWidget(CbDip);
  printer->addStretch(1);
  palette->addWidget(Panel2);

  // "条码" and "图片": a white panel holding its picture.
  const auto picturePanel = [&](QFrame*& panel, QWidget*& picture, const char* panelName, const QString& caption,
                                const char* pictureName, int height) {
    panel = PalettePanel(QLatin1String(panelName), Panel1);
    panel->setFixedHeight(height);
    panel->setToolTip(caption);
    picture = new TPaletteImage(QLatin1String(pictureName),
                                QStringLiteral(":/palette/%1.jpg").arg(QLatin1String(pictureName)), panel);
    (new QVBoxLayout(panel))->addWidget(picture);
    palette->addWidget(panel);
  };
  picturePanel(Panel4, ImgCode, "Panel4", QStringLiteral("条码"), "ImgCode", 130);

  ImgText = new QLabel(QStringLiteral("文本"), Panel1);
  ImgText->setObjectName(QStringLiteral("ImgText"));
  ImgText->setFrameStyle(QFrame::Panel | QFrame::Raised);
  ImgText->setAlignment(Qt::AlignCenter);
  ImgText->setAutoFillBackground(true);
  ImgText->setPalette(QPalette(Qt::black, Qt::white));
  ImgText->setFixedHeight(40);
  palette->addWidget(ImgText);

  picturePanel(Panel3, ImgPic, "Panel3", QStringLiteral("图片"), "ImgPic", 90);

  CheckBox1 = new QCheckBox(QStringLiteral("画线"), Panel1);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  palette->addWidget(CheckBox1);

  GbPlace = new QGroupBox(QStringLiteral("位置和大小"), Panel1);
  GbPlace->setObjectName(QStringLiteral("GbPlace"));
  auto* place = new QGridLayout(GbPlace);
  place->setContentsMargins(6, 6, 6, 6);
  place->setSpacing(3);
  const auto field = [&](QDoubleSpinBox*& edit, const char* name, const QString& caption, int row) {
    edit = new QDoubleSpinBox(GbPlace);
    edit->setObjectName(QLatin1String(name));
    edit->setDecimals(2);
    edit->setRange(-999.99, 999.99);
    edit->setSingleStep(0.5);
    edit->setSuffix(QStringLiteral(" mm"));
    edit->setKeyboardTracking(false);
    place->addWidget(new QLabel(caption, GbPlace), row, 0);
    place->addWidget(edit, row, 1);
    // A value the user changed (its arrows, a number typed and entered, even one
    // shown already) places the selection by that value alone: the others are
    // shown rounded, and taking them too would move what was not touched.
    const auto place = [this, edit] {
      RunHandler(this, [this, edit] {
        if (!FPage || !FPage->HasSelection()) return;
        const auto given = [&](QDoubleSpinBox* box) { return box == edit ? std::optional(edit->value()) : std::nullopt; };
        FPage->PlaceSelection(given(EPosLeft), given(EPosTop), given(EPosWidth), given(EPosHeight));
      });
    };
    connect(edit, &QDoubleSpinBox::valueChanged, this, place);
    connect(edit->findChild<QLineEdit*>(), &QLineEdit::textEdited, this, [this, edit] { FPlaceTyped.insert(edit); });
    connect(edit, &QDoubleSpinBox::editingFinished, this, [this, edit, place] {
      if (FPlaceTyped.remove(edit)) place();
    });
  };
  field(EPosLeft, "EPosLeft", QStringLiteral("左"), 0);
  field(EPosTop, "EPosTop", QStringLiteral("上"), 1);
  field(EPosWidth, "EPosWidth", QStringLiteral("宽"), 2);
  field(EPosHeight, "EPosHeight", QStringLiteral("高"), 3);
  GbPlace->setEnabled(false);
  palette->addWidget(GbPlace);
  palette->addStretch(1);

  for (QWidget* source : {ImgCode, static_cast<QWidget*>(ImgText), ImgPic}) {
    source->setCursor(Qt::OpenHandCursor);
    source->installEventFilter(this);
  }
  // The user's choices only; the window's own settings of the lists are not
  // changes (Create and Open set the resolution from the page).
  connect(CbPrintChose, &QComboBox::activated, this, [this] { RunHandler(this, [this] { CbPrintChoseChange(); }); });
  connect(CbDip, &QComboBox::activated, this, [this] { RunHandler(this, [this] { CbDipChange(); }); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { RunHandler(this, [this] { CheckBox1Click(); }); });

  for (const std::string& name : TPrinter::Installed()) CbPrintChose->addItem(Q(name));
  CbPrintChose->setCurrentIndex(-1);

  const bool full = FullViewMode();
  LSc->setVisible(full);
  CbDip->setVisible(full);
  Panel3->setVisible(full);
}

TForm1::~TForm1() {
  // The page, its history and the scroll bars outlive this part of the window as
  // it is taken down, and still signal: nothing of the window may answer them.
  FHistory->disconnect(this);
  ScrollBox1->horizontalScrollBar()->disconnect(this);
  ScrollBox1->verticalScrollBar()->disconnect(this);
  if (FPage) FPage->disconnect(this);
  // A spin box with the focus ends its editing as it loses it on the way down.
  for (QDoubleSpinBox* edit : {EPosLeft, EPosTop, EPosWidth, EPosHeight}) edit->disconnect(this);
}

// ---- Start

void TForm1::SelectPrinter(const QString& Printer) {
  int index = CbPrintChose->findText(Printer, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) {
    CbPrintChose->addItem(Printer);
    index = CbPrintChose->count() - 1;
  }
  CbPrintChose->setCurrentIndex(index);
  CbPrintChoseChange();
}

bool TForm1::SelectDefaultPrinter() {
  const QString name = Q(TPrinter::DefaultName());
  if (name.isEmpty() || CbPrintChose->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) return false;
  SelectPrinter(name);
  return true;
}

void TForm1::OpenTemplate(const QString& File) {
  // Absolute now: the path is shown again by Save, whatever the current folder.
  const QString file = QFileInfo(File).absoluteFilePath();
  // Reading a template needs no printer: a template opened from the file manager
  // opens before one is chosen.
  const std::unique_ptr<TPrintLabelTsc> job = TPrintLabelTsc::Reader();
  job->ShowMessage = [this](const std::string& Text) {
    MessageBox(this, Q(Text), QGuiApplication::applicationDisplayName(), QMessageBox::NoIcon);
  };
  TLabelRec rec;
  // A package that cannot be read has been reported by the job as "标签模版错误";
  // its empty record cannot be laid out, so the page that was open stays.
  if (!job->LoadTemplate(file.toStdString(), rec)) return;
  TMyPage* page = NewPage();
  try {
    page->LoadFromRecord(rec);
  } catch (...) {
    // Refused before anything was built: the page that was open stays. Ended by
    // an item: the items built before it stay, as an opening keeps them; the
    // remembered file does not change, so Save cannot propose to overwrite the
    // template with what was read of it.
    if (page->FScale <= 0) {
      delete page;
      FitPageArea();
    } else {
      MakeCurrent(page);
    }
    throw;
  }
  MakeCurrent(page);
  if (rec.PDotMM == 8) CbDip->setCurrentIndex(1);
  else if (rec.PDotMM == 12) CbDip->setCurrentIndex(0);
  FTemplateFile = file;
  FPageFile = file;
  UpdateTitle();
  if (!page->FTooLarge.isEmpty())
    MessageBox(this,
               QStringLiteral("组件 %1 比标签大得多，或离标签太远：已缩到标签的两倍以内显示，保存时也按显示的大小保存")
                   .arg(page->FTooLarge.join(QStringLiteral("、"))),
               kNotice, QMessageBox::Information);
}

// ---- Commands

void TForm1::N1Click() {
  if (!MaySaveChanges()) return;
  std::unique_ptr<TMyPage> page(NewPage());
  if (!page->PageSetup('N')) {
    page.reset();  // the page that was open stays current
    FitPageArea();
    return;
  }
  MakeCurrent(page.release());
  CbDip->setCurrentIndex(0);
  FPageFile.clear();
  // Its page setup is work not saved anywhere yet: going asks first.
  FPage->FUndo->resetClean();
  UpdateTitle();
}

void TForm1::N2Click() {
  if (!MaySaveChanges()) return;
  const QString folder = FTemplateFile.isEmpty() ? QString() : QFileInfo(FTemplateFile).absolutePath();
  const QString file = ChooseOpenFile ? ChooseOpenFile(this, folder)
                                      : RunFileDialog(this, QFileDialog::AcceptOpen,
                                                      QStringLiteral("标签模板*.Lab (*.Lab *.lab *.LAB)"), folder, {});
  if (file.isEmpty()) return;
  OpenTemplate(file);
}

void TForm1::N3Click() {
  if (CheckPage()) SavePage();
}

void TForm1::N8Click() {
  if (CheckPage()) SavePageAs();
}

bool TForm1::SavePage() {
  // A page that has its own file is written there at once; a new one asks.
  if (FPageFile.isEmpty()) return SavePageAs();
  SaveTo(FPageFile);
  return true;
}

bool TForm1::SavePageAs() {
  // The page's own file; a new page the template opened before, if any.
  const QString proposed = FPageFile.isEmpty() ? FTemplateFile : FPageFile;
  const QString file = ChooseSaveFile ? ChooseSaveFile(this, proposed)
                                      : RunFileDialog(this, QFileDialog::AcceptSave,
                                                      QStringLiteral("标签模板 (*.Lab *.lab *.LAB)"), {}, proposed);
  if (file.isEmpty()) return false;
  SaveTo(QFileInfo(WithLabExtension(file)).absoluteFilePath());
  return true;
}

void TForm1::SaveTo(const QString& File) {
  FPage->SaveTemplate(File.toStdString());
  FPageFile = File;
  FPage->FUndo->setClean();
  UpdateTitle();
}

void TForm1::N5Click() {
  if (!CheckPrinterChosen() || !CheckPage() || !ConfirmPastTheEdge()) return;
  TFmAmountAdjust count(this);
  if (!count.FConfirmed) return;
  PrintLabels(count.FAmount);
}

void TForm1::PrintLabels(int Count) {
  const std::unique_ptr<TPrintLabelTsc> job = LoadTestJob(CbPrintChose->currentText().toStdString());
  if (!job) return;
  TJobRunner runner(this, QStringLiteral("测试打印"));
  const int64_t printed = RunJob(*job, Count, runner, QStringLiteral("正在发送到打印机……"));
  SaySent(printed);
  if (runner.Cancelled())
    MessageBox(this, QStringLiteral("已取消打印：已打印 %1 张标签，共 %2 张").arg(printed).arg(Count), kNotice,
               QMessageBox::Information);
}

void TForm1::SaySent(int64_t Labels) {
  statusBar()->showMessage(QStringLiteral("已发送 %1 张标签到 %2").arg(Labels).arg(CbPrintChose->currentText()));
}

void TForm1::N6Click() {
  if (!CheckPrinterChosen() || !CheckPage() || !ConfirmPastTheEdge()) return;
  TFmAmountAdjust count(this);
  if (!count.FConfirmed) return;
  // Its 打印 prints what it showed: the same labels, now to the printer.
  if (ShowPreview(std::max(0, count.FAmount), nullptr, QStringLiteral("打印预览"),
                  QStringLiteral("共 %1 张标签").arg(std::max(0, count.FAmount)), true))
    PrintLabels(count.FAmount);
}

void TForm1::N7Click() {
  if (!CheckPrinterChosen() || !CheckPage() || !ConfirmPastTheEdge()) return;
  // The page is saved and read back first: the dialog offers the items of the
  // template as it will print.
  const std::unique_ptr<TPrintLabelTsc> job = LoadTestJob(CbPrintChose->currentText().toStdString());
  if (!job) return;
  TFmBatchPrint dialog(this, job->LabelRec());
  dialog.OnPreview = [this, &job](const TLabelData& Data) {
    const int64_t shown = std::min<int64_t>(Data.Count(), kBatchPreviewRows * std::max(1, job->LabelRec().LCount));
    ShowPreview(shown, &Data, QStringLiteral("批量打印"),
                QStringLiteral("前 %1 张标签，共 %2 张").arg(shown).arg(Data.Count()));
  };
  dialog.exec();
  if (!dialog.FConfirmed) return;
  const TLabelData& data = *dialog.FData;
  TJobRunner runner(this, QStringLiteral("批量打印"));
  const int64_t printed = RunJob(*job, data.Count(), runner, QStringLiteral("正在发送到打印机……"), &data);
  SaySent(printed);
  if (runner.Cancelled())
    MessageBox(this, QStringLiteral("已取消打印：已打印 %1 张标签，共 %2 张").arg(printed).arg(data.Count()), kNotice,
               QMessageBox::Information);
}

bool TForm1::ShowPreview(int64_t Count, const TLabelData* Data, const QString& Caption, const QString& Summary,
                         bool Printable) {
  // The job prints into a file of its own, which is read back and drawn: the
  // preview shows the very commands printing would send, and sends nothing.
  QTemporaryDir folder;
  if (!folder.isValid()) throw std::runtime_error("无法创建临时目录：" + folder.errorString().toStdString());
  const QString tspl = folder.filePath(QStringLiteral("preview.prn"));
  const std::unique_ptr<TPrintLabelTsc> job = LoadTestJob("file:" + tspl.toStdString());
  if (!job) return false;
  const int64_t perRow = std::max(1, job->LabelRec().LCount);
  const int64_t rows = (Count + perRow - 1) / perRow;
  if (rows > TsplRenderer::kMaxLabels) {
    MessageBox(this,
               QStringLiteral("标签太多，无法预览：%1 张标签要打印 %2 行，预览最多显示 %3 行").arg(Count).arg(rows).arg(
                   TsplRenderer::kMaxLabels),
               kNotice, QMessageBox::Information);
    return false;
  }
  TJobRunner runner(this, QStringLiteral("打印预览"));
  RunJob(*job, Count, runner, QStringLiteral("正在生成预览……"), Data);
  if (runner.Cancelled()) return false;

  QFile file(tspl);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("无法读取预览数据 " + tspl.toStdString() + "：" + file.errorString().toStdString());
  const QByteArray bytes = file.readAll();
  const TLabelRec& rec = job->LabelRec();
  const int dotsPerMm = rec.PDotMM == 8 ? 8 : 12;
  std::vector<QImage> images = TsplRenderer().Render(std::string_view(bytes.constData(), bytes.size()), dotsPerMm);
  const QString summary = QStringLiteral("%1，打印 %2 行；纸宽 %3 mm，标签高 %4 mm，%5 Dpi")
                              .arg(Summary)
                              .arg(images.size())
                              .arg(rec.PageWidth)
                              .arg(rec.LHeightmm)
                              .arg(dotsPerMm == 8 ? 200 : 300);
  TFmPrintPreview preview(this, std::move(images), summary, Printable);
  preview.setWindowTitle(Caption == QStringLiteral("打印预览") ? Caption : Caption + QStringLiteral(" - 打印预览"));
  preview.exec();
  return preview.FPrint;
}

void TForm1::N4Click() { close(); }

// ---- Events

void TForm1::CbPrintChoseChange() {
  TPrinter::Current().Select(CbPrintChose->currentText().toStdString());
  // The list is narrow: a long queue name or file path is read whole here.
  CbPrintChose->setToolTip(CbPrintChose->currentText());
  // Text items measure their text on the printer: they take their new size now.
  if (FPage) FPage->update();
}

void TForm1::CbDipChange() {
  if (!FPage) return;
  FPage->BeginEdit();
  if (CbDip->currentIndex() == 0) FPage->FLabelRec.PDotMM = 12;
  else if (CbDip->currentIndex() == 1) FPage->FLabelRec.PDotMM = 8;
  FPage->EndEdit(QStringLiteral("分辨率"));
  FPage->update();
}

void TForm1::ShowResolution() {
  if (!FPage) return;
  if (FPage->FLabelRec.PDotMM == 8) CbDip->setCurrentIndex(1);
  else if (FPage->FLabelRec.PDotMM == 12) CbDip->setCurrentIndex(0);
}

void TForm1::CheckBox1Click() {
  if (FPage) FPage->FDrawLines = CheckBox1->isChecked();
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton &&
      (Watched == ImgCode || Watched == ImgText || Watched == ImgPic)) {
    StartPaletteDrag(static_cast<QWidget*>(Watched));
    return true;
  }
  if (Watched == FPage && Event->type() == QEvent::Resize) FitPageArea();
  if ((Watched == FPage && (Event->type() == QEvent::Move || Event->type() == QEvent::Resize)) ||
      (Watched == ScrollBox1->viewport() && Event->type() == QEvent::Resize))
    ShowPlace();
  return QMainWindow::eventFilter(Watched, Event);
}

void TForm1::StartPaletteDrag(QWidget* Source) {
  // The page knows the palette control by its name, which the drag carries.
  auto* drag = new QDrag(Source);
  drag->setMimeData(TMyPage::PaletteDragData(Source->objectName()));
  drag->setPixmap(Source->grab().scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  if (ExecDrag) {
    ExecDrag(drag);
    drag->deleteLater();
  } else {
    drag->exec(Qt::CopyAction);  // Qt frees the drag when it ends
  }
}

// ---- Helpers

bool TForm1::CheckPrinterChosen() {
  if (CbPrintChose->currentIndex() >= 0) return true;
  MessageBox(this, QStringLiteral("没有确认使用的打印机"), kNotice, QMessageBox::Information);
  return false;
}

bool TForm1::CheckPage() {
  if (FPage) return true;
  MessageBox(this, QStringLiteral("还没有标签：请先创建或打开一个标签模板"), kNotice, QMessageBox::Information);
  return false;
}

bool TForm1::MaySaveChanges() {
  if (!FPage || FPage->FUndo->isClean()) return true;
  const QString name = FPageFile.isEmpty() ? QStringLiteral("未命名") : QFileInfo(FPageFile).fileName();
  QMessageBox box(QMessageBox::Warning, kNotice, QStringLiteral("标签模板“%1”已修改，是否保存？").arg(name),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
  box.button(QMessageBox::Save)->setText(QStringLiteral("保存"));
  box.button(QMessageBox::Discard)->setText(QStringLiteral("不保存"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Save: {
      // A save that fails says why and keeps the page: nothing is thrown away.
      bool saved = false;
      RunHandler(this, [&] { saved = SavePage(); });
      return saved;
    }
    case QMessageBox::Discard: return true;
    default: return false;
  }
}

bool TForm1::ConfirmPastTheEdge() {
  const QStringList names = FPage->PastTheEdge();
  if (names.isEmpty()) return true;
  QMessageBox box(QMessageBox::Warning, kNotice,
                  QStringLiteral("%1 超出标签范围：超出的部分会印到相邻的标签上，或印不出来。是否继续？")
                      .arg(names.join(QStringLiteral("、"))),
                  QMessageBox::Ok | QMessageBox::Cancel, this);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("继续"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("停止"));
  box.setDefaultButton(QMessageBox::Cancel);
  return box.exec() == QMessageBox::Ok;
}

void TForm1::UpdateTitle() {
  if (!FPage) return setWindowTitle(kCaption);
  const QString name = FPageFile.isEmpty() ? QStringLiteral("未命名") : QFileInfo(FPageFile).fileName();
  setWindowTitle(kCaption + QStringLiteral(" - ") + name + (FPage->FUndo->isClean() ? QString() : QStringLiteral(" *")));
}

void TForm1::closeEvent(QCloseEvent* Event) {
  if (MaySaveChanges()) Event->accept();
  else Event->ignore();
}

TMyPage* TForm1::NewPage() {
  // The new page is laid out on the area the scroll box shows, not on one that an
  // earlier, larger page stretched.
  FPageArea->setMinimumSize(0, 0);
  FPageArea->resize(ScrollBox1->viewport()->size());
  auto* page = new TMyPage(FPageArea);
  page->FFitArea = ScrollBox1->viewport()->size();
  return page;
}

void TForm1::MakeCurrent(TMyPage* Page) {
  // The page that goes leaves the history and the window first: nothing of the
  // window may reach it while it is taken down.
  if (TMyPage* old = std::exchange(FPage, Page)) {
    FHistory->removeStack(old->FUndo);
    old->disconnect(this);
    delete old;
  }
  FHistory->addStack(FPage->FUndo);
  FHistory->setActiveStack(FPage->FUndo);
  // A new page draws lines when the box "画线" says so, as the page it replaces did.
  FPage->FDrawLines = CheckBox1->isChecked();
  FPage->installEventFilter(this);
  connect(FPage, &TMyPage::ZoomAsked, this,
          [this](int Steps, QPoint At) { ZoomPage(NextZoom(Steps), At); });
  connect(FPage, &TMyPage::SelectionChanged, this, &TForm1::ShowSelection);
  FPage->FSnapGrid = miSnapGrid->isChecked();
  FPage->FSnapItems = miSnapItems->isChecked();
  connect(FPage, &TMyPage::PointerMoved, this, [this](QPointF At) {
    if (!FPage || FPage->FScale <= 0) return;
    const QPointF mm = At / FPage->FScale;
    LPointer->setText(QStringLiteral("指针 %1, %2 mm").arg(mm.x(), 0, 'f', 1).arg(mm.y(), 0, 'f', 1));
    RulerTop->SetMarker(mm.x());
    RulerLeft->SetMarker(mm.y());
  });
  FPage->show();
  FPage->raise();
  FitPageArea();
  ShowPlace();
  ShowSelection();
}

void TForm1::ShowSelection() {
  const bool any = FPage && FPage->FScale > 0 && FPage->HasSelection();
  GbPlace->setEnabled(any);
  if (!any) {
    LSelection->clear();
    return;
  }
  const QList<TViewBas*> items = FPage->SelectedItems();
  const std::vector<TLineImage*> lines = FPage->SelectedLines();
  const double mm = FPage->FScale;
  const TMyPage::TPlace place = FPage->SelectionPlace();
  const QRectF& shown = place.Shown;
  const bool width = place.Width, height = place.Height;
  // A turned item is shown as it is drawn, and says so.
  GbPlace->setTitle(place.Rotation ? QStringLiteral("位置和大小（旋转 %1°）").arg(place.Rotation)
                                   : QStringLiteral("位置和大小"));
  const QRectF inMm(shown.topLeft() / mm, shown.size() / mm);
  for (auto [edit, value] : {std::pair{EPosLeft, inMm.left()}, {EPosTop, inMm.top()}, {EPosWidth, inMm.width()},
                             {EPosHeight, inMm.height()}}) {
    const QSignalBlocker quiet(edit);
    edit->setValue(value);
  }
  EPosWidth->setEnabled(width);
  EPosHeight->setEnabled(height);
  const qsizetype count = items.size() + static_cast<qsizetype>(lines.size());
  LSelection->setText(QStringLiteral("已选 %1 项：左 %2 上 %3 宽 %4 高 %5 mm")
                          .arg(count)
                          .arg(inMm.left(), 0, 'f', 2)
                          .arg(inMm.top(), 0, 'f', 2)
                          .arg(inMm.width(), 0, 'f', 2)
                          .arg(inMm.height(), 0, 'f', 2));
}

void TForm1::CopyToClipboard() {
  if (!FPage->HasSelection()) return;
  auto* data = new QMimeData;
  data->setData(TMyPage::kItemsMimeType, FPage->CopySelection());
  QGuiApplication::clipboard()->setMimeData(data);
  FPastes = 0;
}

void TForm1::PasteFromClipboard() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasFormat(TMyPage::kItemsMimeType)) return;
  // Where the mouse is over the page, or a little on from the copy, further at
  // each paste.
  std::optional<QPointF> at;
  if (FPage->underMouse() && FPage->FPointer) at = FPage->FPointer;
  const std::optional<QString> changed =
      FPage->Paste(data->data(TMyPage::kItemsMimeType), QStringLiteral("粘贴"), at, 2.0 * (FPastes + 1));
  if (!changed) return;
  ++FPastes;
  // A copy from a page of another resolution may not keep every size to the dot.
  if (!changed->isEmpty()) statusBar()->showMessage(*changed);
}

void TForm1::DuplicateSelection() {
  if (FPage->HasSelection()) FPage->Paste(FPage->CopySelection(), QStringLiteral("创建副本"), std::nullopt, 2.0);
}

void TForm1::FitPageArea() {
  // A page larger than the view (zoomed in) keeps a margin round it to scroll in.
  const QSize page = FPage ? FPage->size() + QSize(2 * kPageMargin, 2 * kPageMargin) : QSize(0, 0);
  FPageArea->setMinimumSize(page);
  FPageArea->resize(page.expandedTo(ScrollBox1->viewport()->size()));
}

double TForm1::NextZoom(int Steps) const {
  if (!FPage || FPage->FScale <= 0) return 1.0;
  const double now = FPage->RealZoom();
  const int count = static_cast<int>(std::size(kZooms));
  // The first step at or above the page's zoom; a page between two steps goes to
  // the next one either way. Past the last step, as far as the page goes.
  int at = 0;
  while (at < count && kZooms[at] < now - 1e-9) ++at;
  const bool between = at == count || kZooms[at] > now + 1e-9;
  const int to = Steps > 0 && between ? at + Steps - 1 : at + Steps;
  if (to >= count) return 8.0;
  return FPage->ZoomForReal(kZooms[std::max(to, 0)]);
}

QPoint TForm1::ZoomAnchor() const {
  if (!FPage) return {};
  const QPoint mouse = FPage->mapFromGlobal(QCursor::pos());
  if (FPage->rect().contains(mouse) && ScrollBox1->viewport()->rect().contains(ScrollBox1->viewport()->mapFromGlobal(QCursor::pos())))
    return mouse;
  return FPage->mapFrom(ScrollBox1->viewport(), ScrollBox1->viewport()->rect().center());
}

void TForm1::ZoomPage(double Zoom, QPoint Anchor) {
  if (!FPage || FPage->FScale <= 0) return;
  const QPointF spot = FPage->FromScreen(Anchor);
  const QPoint onView = FPage->mapTo(ScrollBox1->viewport(), Anchor);
  FPage->SetZoom(Zoom);
  FitPageArea();
  // The same point of the page under the same place of the view.
  const QPoint now = FPage->mapTo(FPageArea, (spot * FPage->FZoom).toPoint());
  ScrollBox1->horizontalScrollBar()->setValue(now.x() - onView.x());
  ScrollBox1->verticalScrollBar()->setValue(now.y() - onView.y());
  ShowPlace();
}

void TForm1::ShowPlace() {
  if (!FPage || FPage->FScale <= 0) {
    RulerTop->SetScale(0, 0);
    RulerLeft->SetScale(0, 0);
    LZoom->clear();
    return;
  }
  const QPoint origin = FPage->mapTo(ScrollBox1->viewport(), QPoint(0, 0)) + ScrollBox1->viewport()->pos();
  const QPoint inRulers = ScrollBox1->mapTo(RulerTop->parentWidget(), origin);
  const double perMm = FPage->FScale * FPage->FZoom;
  RulerTop->SetScale(inRulers.x() - RulerTop->x(), perMm);
  RulerLeft->SetScale(inRulers.y() - RulerLeft->y(), perMm);
  // Of the label's real size on this screen.
  LZoom->setText(QStringLiteral("%1%").arg(std::lround(FPage->RealZoom() * 100)));
}

std::unique_ptr<TPrintLabelTsc> TForm1::CreateJob(const std::string& Printer) {
  std::unique_ptr<TPrintLabelTsc> job = TPrintLabelTsc::Create(Printer);
  if (!job)
    throw std::runtime_error("无法连接打印机“" + Printer +
                             "”：请检查打印机是否已安装、打印服务是否在运行，或选择其它打印机");
  job->ShowMessage = [this](const std::string& Text) {
    MessageBox(this, Q(Text), QGuiApplication::applicationDisplayName(), QMessageBox::NoIcon);
  };
  return job;
}

std::unique_ptr<TPrintLabelTsc> TForm1::LoadTestJob(const std::string& Printer) {
  const fs::path package = TagwrightFolder() / kTestPackage;
  FPage->SaveTemplate(package);
  std::unique_ptr<TPrintLabelTsc> job = CreateJob(Printer);
  TLabelRec rec;
  // What cannot be read back has no label to print: nothing is sent.
  if (!job->LoadTemplate(package, rec)) return nullptr;
  return job;
}

int64_t TForm1::RunJob(TPrintLabelTsc& Job, int64_t Count, TJobRunner& Runner, const QString& Sending,
                       const TLabelData* Data) {
  // The job prints a row each time LCount labels are placed (each label when
  // LCount is below 1), so a row is the place to stop.
  const int64_t perRow = std::max(1, Job.LabelRec().LCount);
  const int64_t labels = std::max<int64_t>(0, Count);
  const int64_t rows = (labels + perRow - 1) / perRow;
  if (rows > std::numeric_limits<int>::max())
    throw std::runtime_error("标签太多：" + std::to_string(labels) + " 张，请分几次打印");
  Job.BeginJob();
  int64_t printed = 0;
  Runner.Run(static_cast<int>(rows), [&](int Row) {
    const int64_t end = std::min(labels, (Row + 1) * perRow);
    for (; printed < end; ++printed) {
      if (Data)
        for (const auto& [item, value] : Data->Values(printed)) Job.SetItemValue(item, value);
      Job.PrintNextLabel();
    }
  });
  Runner.Finish(Sending, [&] { Job.EndJob(); });
  return printed;
}
