#include "TForm1.h"

#include "DesignerUtils.h"
#include "MessageBox.h"
#include "TFmAmountAdjust.h"
#include "TFmBatchPrint.h"
#include "TFmPrinterSet.h"
#include "TJobRunner.h"
#include "TLabelData.h"
#include "TMyPage.h"
#include "TPaletteImage.h"
#include "TPageView.h"
#include "TPlacePanel.h"
#include "TPrintLabelTsc.h"
#include "TPrinter.h"
#include "TPrinterCheck.h"
#include "TPrinterWatch.h"
#include "TRuler.h"
#include "TemplateFileDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QUndoGroup>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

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

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// A white palette panel with a one-pixel raised bevel.
QFrame* PalettePanel(const QString& Name, QWidget* Parent) {
  auto* panel = new QFrame(Parent);
  panel->setObjectName(Name);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setAutoFillBackground(true);
  panel->setPalette(QPalette(Qt::black, Qt::white));
  return panel;
}

}  // namespace

// ---- Lifecycle: the window built in steps, in the order its parts stand

TForm1::TForm1(QWidget* Parent) : QMainWindow(Parent) {
  setWindowTitle(kCaption);
  setFont(FormFont(13));
  BuildMenus();
  auto* client = new QWidget(this);
  auto* row = new QHBoxLayout(client);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  setCentralWidget(client);
  // The scroll box with a ruler in millimetres above it and left of it.
  FView = new TPageView(client);
  ScrollBox1 = FView->ScrollBox1, RulerTop = FView->RulerTop, RulerLeft = FView->RulerLeft;
  connect(FView, &TPageView::Moved, this, &TForm1::ShowPlace);
  row->addWidget(FView, 1);
  BuildStatusBar();
  row->addWidget(BuildRightPanel(client));
  ConnectControls();
  for (const std::string& name : TPrinter::Installed()) CbPrintChose->addItem(Q(name));
  CbPrintChose->setCurrentIndex(-1);
  ShowFullView(ReadFullViewMode());
}

void TForm1::AddCommand(QAction*& Action, const char* Name, const QString& Text, void (TForm1::*Command)(),
                        QKeySequence Shortcut) {
  Action = menuBar()->addAction(Text);
  Action->setObjectName(QLatin1String(Name));
  Action->setShortcut(Shortcut);
  connect(Action, &QAction::triggered, this, [this, Command] { RunHandler(this, [&] { (this->*Command)(); }); });
}

void TForm1::BuildMenus() {
  menuBar()->setObjectName(QStringLiteral("MainMenu1"));
  AddCommand(N1, "N1", QStringLiteral("创建"), &TForm1::N1Click, QKeySequence(Qt::CTRL | Qt::Key_N));
  AddCommand(N2, "N2", QStringLiteral("打开"), &TForm1::N2Click, QKeySequence(Qt::CTRL | Qt::Key_O));
  AddCommand(N3, "N3", QStringLiteral("保存"), &TForm1::N3Click, QKeySequence(Qt::CTRL | Qt::Key_S));
  AddCommand(N8, "N8", QStringLiteral("另存为"), &TForm1::N8Click, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  BuildEditMenu();
  BuildAlignMenu();
  BuildViewMenu();
  AddCommand(N5, "N5", QStringLiteral("测试打印"), &TForm1::N5Click, QKeySequence(Qt::CTRL | Qt::Key_P));
  AddCommand(N6, "N6", QStringLiteral("打印预览"), &TForm1::N6Click);
  AddCommand(N7, "N7", QStringLiteral("批量打印"), &TForm1::N7Click);
  AddCommand(N4, "N4", QStringLiteral("退出"), &TForm1::N4Click);
}

void TForm1::EditCommand(QAction*& Action, const char* Name, const QString& Text, QKeySequence Key,
                         std::function<void()> Command) {
  Action = miEdit->addAction(Text);
  Action->setObjectName(QLatin1String(Name));
  Action->setShortcut(Key);
  addAction(Action);
  connect(Action, &QAction::triggered, this, [this, Command] {
    RunHandler(this, [&] {
      if (FPage) Command();
    });
  });
}

void TForm1::BuildEditMenu() {
  // 编辑: the current page's history. The actions name the step they undo or redo
  // ("撤销 移动"), and are off while there is none.
  FHistory = new QUndoGroup(this);
  miEdit = menuBar()->addMenu(QStringLiteral("编辑"));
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
  EditCommand(miCut, "miCut", QStringLiteral("剪切"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] {
    CopyToClipboard();
    FPage->BeginEdit();
    FPage->DeleteSelection();
    FPage->EndEdit(QStringLiteral("剪切"));
  });
  EditCommand(miCopy, "miCopy", QStringLiteral("复制"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { CopyToClipboard(); });
  EditCommand(miPaste, "miPaste", QStringLiteral("粘贴"), QKeySequence(Qt::CTRL | Qt::Key_V),
              [this] { PasteFromClipboard(); });
  EditCommand(miDuplicate, "miDuplicate", QStringLiteral("创建副本"), QKeySequence(Qt::CTRL | Qt::Key_D),
              [this] { DuplicateSelection(); });
  EditCommand(miDelete, "miDelete", QStringLiteral("删除"), {}, [this] { FPage->DeleteSelection(); });
  EditCommand(miSelectAll, "miSelectAll", QStringLiteral("全选"), QKeySequence(Qt::CTRL | Qt::Key_A),
              [this] { FPage->SelectAll(); });
  connect(FHistory, &QUndoGroup::cleanChanged, this, &TForm1::UpdateTitle);
  connect(FHistory, &QUndoGroup::indexChanged, this, &TForm1::ShowResolution);
  connect(FHistory, &QUndoGroup::indexChanged, this, &TForm1::ShowSelection);
}

void TForm1::BuildAlignMenu() {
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
}

void TForm1::BuildViewMenu() {
  // 视图: the zoom. The page's layout stays what items and lines are measured in.
  miView = menuBar()->addMenu(QStringLiteral("视图"));
  miView->setObjectName(QStringLiteral("miView"));
  miView->menuAction()->setObjectName(QStringLiteral("miView"));
  const auto zoomAction = [&](QAction*& action, const char* name, const QString& text, QList<QKeySequence> keys,
                              std::function<double()> zoom) {
    action = miView->addAction(text);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    addAction(action);
    connect(action, &QAction::triggered, this, [this, zoom] { FView->ZoomPage(zoom(), FView->ZoomAnchor()); });
  };
  zoomAction(miZoomIn, "miZoomIn", QStringLiteral("放大"),
             {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)}, [this] { return FView->NextZoom(1); });
  zoomAction(miZoomOut, "miZoomOut", QStringLiteral("缩小"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
             [this] { return FView->NextZoom(-1); });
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
  miView->addSeparator();
  miFullView = miView->addAction(QStringLiteral("完整视图（分辨率和图片）"));
  miFullView->setObjectName(QStringLiteral("miFullView"));
  miFullView->setCheckable(true);
  connect(miFullView, &QAction::triggered, this, [this](bool Full) { RunHandler(this, [&] { FullViewClick(Full); }); });
}

void TForm1::FullViewClick(bool Full) {
  // The check mark follows the file: it moves only once the setting is written.
  const QSignalBlocker quiet(miFullView);
  miFullView->setChecked(!Full);
  WriteFullViewMode(Full);
  ShowFullView(Full);
}

void TForm1::ShowFullView(bool Full) {
  miFullView->setChecked(Full);
  LSc->setVisible(Full);
  CbDip->setVisible(Full);
  Panel3->setVisible(Full);
}

void TForm1::BuildStatusBar() {
  LPointer = new QLabel(this);
  LPointer->setObjectName(QStringLiteral("LPointer"));
  LSelection = new QLabel(this);
  LSelection->setObjectName(QStringLiteral("LSelection"));
  LZoom = new QLabel(this);
  LZoom->setObjectName(QStringLiteral("LZoom"));
  statusBar()->addWidget(LPointer, 1);
  statusBar()->addWidget(LSelection, 2);
  LDpi = new QLabel(this);
  LDpi->setObjectName(QStringLiteral("LDpi"));
  statusBar()->addPermanentWidget(LDpi);
  statusBar()->addPermanentWidget(LZoom);
}

QWidget* TForm1::BuildRightPanel(QWidget* Client) {
  Panel1 = new QFrame(Client);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedWidth(kPanelWidth);
  auto* palette = new QVBoxLayout(Panel1);
  palette->setContentsMargins(0, 0, 0, 0);
  palette->setSpacing(4);

  BuildPrinterPanel(palette);
  BuildPalette(palette);
  GbPlace = new TPlacePanel(Panel1);
  EPosLeft = GbPlace->EPosLeft, EPosTop = GbPlace->EPosTop, EPosWidth = GbPlace->EPosWidth, EPosHeight = GbPlace->EPosHeight;
  palette->addWidget(GbPlace);
  palette->addStretch(1);
  return Panel1;
}

void TForm1::BuildPrinterPanel(QVBoxLayout* Palette) {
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
  BtPrinterSet = new QPushButton(QStringLiteral("打印机设置"), Panel2);
  BtPrinterSet->setObjectName(QStringLiteral("BtPrinterSet"));
  LSc = new QLabel(QStringLiteral("打印机分辨率"), Panel2);
  LSc->setObjectName(QStringLiteral("LSc"));
  CbDip = new QComboBox(Panel2);
  CbDip->setObjectName(QStringLiteral("CbDip"));
  CbDip->addItems({QStringLiteral("300 Dpi"), QStringLiteral("200 Dpi")});
  CbDip->setCurrentIndex(0);
  printer->addWidget(Label1);
  printer->addWidget(CbPrintChose);
  printer->addWidget(BtPrinterSet);
  printer->addSpacing(6);
  printer->addWidget(LSc);
  printer->addWidget(CbDip);
  printer->addStretch(1);
  Palette->addWidget(Panel2);

}

void TForm1::BuildPalette(QVBoxLayout* Palette) {
  // "条码" and "图片": a white panel holding its picture.
  const auto picturePanel = [&](QFrame*& panel, QWidget*& picture, const char* panelName, const QString& caption,
                                const char* pictureName, int height) {
    panel = PalettePanel(QLatin1String(panelName), Panel1);
    panel->setFixedHeight(height);
    panel->setToolTip(caption);
    picture = new TPaletteImage(QLatin1String(pictureName),
                                QStringLiteral(":/palette/%1.jpg").arg(QLatin1String(pictureName)), panel);
    (new QVBoxLayout(panel))->addWidget(picture);
    Palette->addWidget(panel);
  };
  picturePanel(Panel4, ImgCode, "Panel4", QStringLiteral("条码"), "ImgCode", 130);

  ImgText = new QLabel(QStringLiteral("文本"), Panel1);
  ImgText->setObjectName(QStringLiteral("ImgText"));
  ImgText->setFrameStyle(QFrame::Panel | QFrame::Raised);
  ImgText->setAlignment(Qt::AlignCenter);
  ImgText->setAutoFillBackground(true);
  ImgText->setPalette(QPalette(Qt::black, Qt::white));
  ImgText->setFixedHeight(40);
  Palette->addWidget(ImgText);

  picturePanel(Panel3, ImgPic, "Panel3", QStringLiteral("图片"), "ImgPic", 90);

  CheckBox1 = new QCheckBox(QStringLiteral("画线"), Panel1);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  Palette->addWidget(CheckBox1);

}

void TForm1::ConnectControls() {
  for (QWidget* source : {ImgCode, static_cast<QWidget*>(ImgText), ImgPic}) {
    source->setCursor(Qt::OpenHandCursor);
    source->installEventFilter(this);
  }
  // The user's choices only; the window's own settings of the lists are not
  // changes (Create and Open set the resolution from the page).
  connect(CbPrintChose, &QComboBox::activated, this, [this] { RunHandler(this, [this] { CbPrintChoseChange(); }); });
  connect(CbDip, &QComboBox::activated, this, [this] { RunHandler(this, [this] { CbDipChange(); }); });
  connect(BtPrinterSet, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { BtPrinterSetClick(); }); });
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { RunHandler(this, [this] { CheckBox1Click(); }); });

}

TForm1::~TForm1() {
  // The page, its history and the scroll bars outlive this part of the window as
  // it is taken down, and still signal: nothing of the window may answer them.
  FHistory->disconnect(this);
  FView->disconnect(this);
  if (FPage) FPage->disconnect(this);
  GbPlace->Detach();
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
  TMyPage* page = FView->NewPage();
  try {
    page->LoadFromRecord(rec);
  } catch (...) {
    // Refused before anything was built: the page that was open stays. Ended by
    // an item: the items built before it stay, as an opening keeps them; the
    // remembered file does not change, so Save cannot propose to overwrite the
    // template with what was read of it.
    if (page->FScale <= 0) {
      delete page;
      FView->FitPageArea();
    } else {
      MakeCurrent(page);
    }
    throw;
  }
  MakeCurrent(page);
  ShowResolution();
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
  // The page is made for the chosen printer's resolution when it is known; read
  // first, so that a damaged settings file is said before anything is typed.
  const std::string printer = CbPrintChose->currentText().toStdString();
  const int32_t known = TPrinterSettings::Read(printer).KnownDotMM(printer);
  std::unique_ptr<TMyPage> page(FView->NewPage());
  if (!page->PageSetup('N')) {
    page.reset();  // the page that was open stays current
    FView->FitPageArea();
    return;
  }
  if (known) page->FLabelRec.PDotMM = known;
  MakeCurrent(page.release());
  ShowResolution();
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
  if (!CheckPrinterChosen() || !CheckPage() || !ConfirmPastTheEdge() || !ResolutionAgrees()) return;
  TFmAmountAdjust count(this);
  if (!count.FConfirmed) return;
  PrintLabels(count.FAmount);
}

bool TForm1::ResolutionAgrees() {
  const std::string printer = CbPrintChose->currentText().toStdString();
  return TPrinterCheck::ResolutionAgrees(this, printer, TPrinterSettings::Read(printer), FPage->FLabelRec.PDotMM);
}

void TForm1::PrintLabels(int Count) {
  const std::string printer = CbPrintChose->currentText().toStdString();
  const std::unique_ptr<TPrintLabelTsc> job = TTestPrint(this, *FPage).LoadJob(printer);
  if (!job) return;
  TPrinterWatch watch(printer, job->PrinterSettings());
  if (!TPrinterCheck::PrinterReady(this, watch)) return;
  TJobRunner runner(this, QStringLiteral("测试打印"));
  QString stopped;
  const int64_t printed =
      TTestPrint::Run(*job, Count, runner, QStringLiteral("正在发送到打印机……"), nullptr, &watch, &stopped);
  SayPrinted(printed, Count, runner.Cancelled(), stopped);
}

void TForm1::SayPrinted(int64_t Printed, int64_t Count, bool Cancelled, const QString& Stopped) {
  // The printer's reason first: the status bar then keeps what was sent.
  if (!Stopped.isEmpty())
    MessageBox(this, QStringLiteral("打印机%1，打印已停止：已打印 %2 张标签，共 %3 张").arg(Stopped).arg(Printed).arg(Count),
               kNotice, QMessageBox::Warning);
  SaySent(Printed);
  if (Stopped.isEmpty() && Cancelled)
    MessageBox(this, QStringLiteral("已取消打印：已打印 %1 张标签，共 %2 张").arg(Printed).arg(Count), kNotice,
               QMessageBox::Information);
}

void TForm1::SaySent(int64_t Labels) {
  statusBar()->showMessage(QStringLiteral("已发送 %1 张标签到 %2").arg(Labels).arg(CbPrintChose->currentText()));
}

void TForm1::N6Click() {
  if (!CheckPrinterChosen() || !CheckPage() || !ConfirmPastTheEdge() || !ResolutionAgrees()) return;
  TFmAmountAdjust count(this);
  if (!count.FConfirmed) return;
  // Its 打印 prints what it showed: the same labels, now to the printer.
  const TTestPrint print(this, *FPage, CbPrintChose->currentText().toStdString());
  if (print.Preview(std::max(0, count.FAmount), nullptr, QStringLiteral("打印预览"),
                    QStringLiteral("共 %1 张标签").arg(std::max(0, count.FAmount)), true))
    PrintLabels(count.FAmount);
}

void TForm1::N7Click() {
  if (!CheckPrinterChosen() || !CheckPage() || !ConfirmPastTheEdge() || !ResolutionAgrees()) return;
  // The page is saved and read back first: the dialog offers the items of the
  // template as it will print.
  const TTestPrint print(this, *FPage, CbPrintChose->currentText().toStdString());
  const std::unique_ptr<TPrintLabelTsc> job = print.LoadJob(CbPrintChose->currentText().toStdString());
  if (!job) return;
  TFmBatchPrint dialog(this, job->LabelRec());
  dialog.OnPreview = [&print, &job](const TLabelData& Data) {
    const int64_t shown = std::min<int64_t>(Data.Count(), kBatchPreviewRows * std::max(1, job->LabelRec().LCount));
    print.Preview(shown, &Data, QStringLiteral("批量打印"),
                  QStringLiteral("前 %1 张标签，共 %2 张").arg(shown).arg(Data.Count()), false);
  };
  dialog.exec();
  if (!dialog.FConfirmed) return;
  const TLabelData& data = *dialog.FData;
  TPrinterWatch watch(CbPrintChose->currentText().toStdString(), job->PrinterSettings());
  if (!TPrinterCheck::PrinterReady(this, watch)) return;
  TJobRunner runner(this, QStringLiteral("批量打印"));
  QString stopped;
  const int64_t printed =
      TTestPrint::Run(*job, data.Count(), runner, QStringLiteral("正在发送到打印机……"), &data, &watch, &stopped);
  SayPrinted(printed, data.Count(), runner.Cancelled(), stopped);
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

void TForm1::BtPrinterSetClick() {
  if (!CheckPrinterChosen()) return;
  TFmPrinterSet(this, CbPrintChose->currentText().toStdString());
}

void TForm1::ShowResolution() {
  LDpi->setText(!FPage ? QString() : FPage->FLabelRec.PDotMM == 8 ? QStringLiteral("200 Dpi")
                                   : FPage->FLabelRec.PDotMM == 12 ? QStringLiteral("300 Dpi")
                                                                   : QStringLiteral("%1 点/mm").arg(FPage->FLabelRec.PDotMM));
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

void TForm1::MakeCurrent(TMyPage* Page) {
  // The page that goes leaves the history and the window first: nothing of the
  // window may reach it while it is taken down.
  TMyPage* old = std::exchange(FPage, Page);
  FView->SetPage(FPage);
  if (old) {
    FHistory->removeStack(old->FUndo);
    old->disconnect(this);
    delete old;
  }
  FHistory->addStack(FPage->FUndo);
  FHistory->setActiveStack(FPage->FUndo);
  // A new page draws lines when the box "画线" says so, as the page it replaces did.
  FPage->FDrawLines = CheckBox1->isChecked();
  connect(FPage, &TMyPage::ZoomAsked, this,
          [this](int Steps, QPoint At) { FView->ZoomPage(FView->NextZoom(Steps), At); });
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
  FView->FitPageArea();
  ShowPlace();
  ShowSelection();
}

void TForm1::ShowSelection() {
  const std::optional<QRectF> inMm = GbPlace->Show(FPage);
  if (!inMm) {
    LSelection->clear();
    return;
  }
  const qsizetype count = FPage->SelectedItems().size() + static_cast<qsizetype>(FPage->SelectedLines().size());
  LSelection->setText(QStringLiteral("已选 %1 项：左 %2 上 %3 宽 %4 高 %5 mm")
                          .arg(count)
                          .arg(inMm->left(), 0, 'f', 2)
                          .arg(inMm->top(), 0, 'f', 2)
                          .arg(inMm->width(), 0, 'f', 2)
                          .arg(inMm->height(), 0, 'f', 2));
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
  if (!changed) {
    // Something else under our type (another program's, a damaged copy, a place
    // that is no number): nothing of it is taken.
    statusBar()->showMessage(QStringLiteral("剪贴板中的组件或线条无法读取（不是本程序的格式，或数据已损坏），没有粘贴"));
    return;
  }
  ++FPastes;
  // A copy from a page of another resolution may not keep every size to the dot.
  if (!changed->isEmpty()) statusBar()->showMessage(*changed);
}

void TForm1::DuplicateSelection() {
  if (FPage->HasSelection()) FPage->Paste(FPage->CopySelection(), QStringLiteral("创建副本"), std::nullopt, 2.0);
}

void TForm1::ShowPlace() { LZoom->setText(FView->ShowRulers()); }
