// tagwright's main window "标签模板编制工具": the printer and its resolution, the
// palette from which barcodes, texts and pictures are dragged onto the label page,
// the box "画线", and the commands that create, open, save, test-print and preview
// a template. The label page is a TMyPage inside the scroll box; printing is done
// by the print job TPrintLabelTsc.
#pragma once

#include "TPlacePanel.h"
#include "TTestPrint.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QCloseEvent;
class QDoubleSpinBox;
class QComboBox;
class QDrag;
class QFrame;
class QLabel;
class QMenu;
class QScrollArea;
class QUndoGroup;
class QVBoxLayout;
class TRuler;
class TMyPage;
class TPageView;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // ---- Lifecycle
  // Fills the printer list from CUPS (nothing selected) and reads the view mode
  // from Systemini.ini in the program folder.
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  // ---- What the program's start does
  // Adds Printer (a CUPS queue, socket://host[:port] or file:PATH) to the list
  // when it is not there, and selects it.
  void SelectPrinter(const QString& Printer);
  // Selects CUPS's default printer when it is in the list; false when there is none.
  bool SelectDefaultPrinter();
  // Open without its file dialog: reads File (relative to the current folder)
  // into a new page, which becomes the current one. No printer is needed.
  void OpenTemplate(const QString& File);

  // ---- Commands (menu items), each run as an event handler: an error ends the
  // command with its message in a box, and the window goes on.
  void N1Click();  // 创建
  void N2Click();  // 打开
  void N3Click();  // 保存: the page's own file, at once; a new page asks
  void N8Click();  // 另存为
  void N5Click();  // 测试打印
  void N6Click();  // 打印预览
  void N7Click();  // 批量打印
  void N4Click();  // 退出

  // ---- Answers the tests give instead of a person
  // The file chosen to open, given the folder to start in; empty when cancelled.
  static std::function<QString(QWidget* Parent, const QString& Folder)> ChooseOpenFile;
  // The file chosen to save to, given the proposed name; empty when cancelled.
  static std::function<QString(QWidget* Parent, const QString& Proposed)> ChooseSaveFile;
  // Runs a palette drag; QDrag::exec unless set.
  static std::function<void(QDrag* Drag)> ExecDrag;

  // Where Test print writes the page before it prints it.
  static constexpr const char* kTestPackage = TTestPrint::kPackage;

  // ---- Data
  TMyPage* FPage = nullptr;  // the current label page; none at start
  QString FTemplateFile;     // the template opened last
  // The file the current page was opened from or last saved to; empty for a new
  // page. The title shows it, and Save proposes it.
  QString FPageFile;

  // ---- Controls
  QAction* N1;
  QAction* N2;
  QAction* N3;
  QAction* N8;
  QAction* N5;
  QAction* N6;
  QAction* N7;
  QAction* N4;
  QMenu* miEdit;   // 编辑
  QAction* miUndo;  // 撤销, named after the step it undoes
  QAction* miRedo;  // 重做
  QAction* miCut;       // 剪切
  QAction* miCopy;      // 复制
  QAction* miPaste;     // 粘贴
  QAction* miDuplicate; // 创建副本
  QAction* miDelete;    // 删除
  QAction* miSelectAll; // 全选
  QMenu* miAlign;       // 对齐, with the distributions and sizes alike
  QMenu* miView;        // 视图
  QAction* miSnapGrid;  // 对齐网格 (0.5 mm)
  QAction* miSnapItems; // 对齐其它组件
  QAction* miZoomIn;    // 放大
  QAction* miZoomOut;   // 缩小
  QAction* miZoomReal;  // 实际大小 (100 %: the label's real size on the screen)
  QAction* miZoomFit;   // 适合窗口
  TRuler* RulerTop;
  TRuler* RulerLeft;
  QLabel* LPointer;     // the status bar: where the mouse is, in millimetres
  QLabel* LSelection;   // what is selected: its position and size
  QLabel* LZoom;        // the zoom
  // 位置和大小: the selection's left, top, width and height in millimetres,
  // typed values taken with Enter (its boxes below).
  TPlacePanel* GbPlace;
  QDoubleSpinBox* EPosLeft;
  QDoubleSpinBox* EPosTop;
  QDoubleSpinBox* EPosWidth;
  QDoubleSpinBox* EPosHeight;
  QScrollArea* ScrollBox1;
  QFrame* Panel1;
  QFrame* Panel2;
  QLabel* Label1;
  QComboBox* CbPrintChose;
  QLabel* LSc;
  QComboBox* CbDip;
  QFrame* Panel4;
  QWidget* ImgCode;
  QLabel* ImgText;
  QFrame* Panel3;
  QWidget* ImgPic;
  QCheckBox* CheckBox1;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // 退出 and the window's close box: the page's unsaved changes are asked about.
  void closeEvent(QCloseEvent* Event) override;

 private:
  // ---- The window's parts, built in the order they stand
  void BuildMenus();
  void AddCommand(QAction*& Action, const char* Name, const QString& Text, void (TForm1::*Command)(),
                  QKeySequence Shortcut = {});
  void BuildEditMenu();
  void EditCommand(QAction*& Action, const char* Name, const QString& Text, QKeySequence Key,
                   std::function<void()> Command);
  void BuildAlignMenu();
  void BuildViewMenu();
  // The pointer, the selection and the zoom.
  void BuildStatusBar();
  // Panel1 on the right: the printer panel, the palette, "画线", 位置和大小.
  QWidget* BuildRightPanel(QWidget* Client);
  void BuildPrinterPanel(QVBoxLayout* Palette);
  void BuildPalette(QVBoxLayout* Palette);
  void ConnectControls();

  // ---- Events
  void CbPrintChoseChange();
  void CbDipChange();
  void CheckBox1Click();

  // ---- Helpers of the commands
  // The notice "没有确认使用的打印机" when no printer is selected.
  bool CheckPrinterChosen();
  // A notice when there is no page to save or print.
  bool CheckPage();
  // When the page has changes not saved: 保存, 不保存 or 取消. False when the user
  // cancels, or the save did not happen; the page is then left as it was.
  bool MaySaveChanges();
  // 保存: the page's own file, or for a new page SavePageAs; whether it was saved.
  bool SavePage();
  // 另存为: the save dialog, then the save; whether the page was saved.
  bool SavePageAs();
  // Writes the page to File, which becomes its own, and marks it saved.
  void SaveTo(const QString& File);
  // Items or lines past the label's edge print onto the next label: the user is
  // told which and goes on or stops. True to go on.
  bool ConfirmPastTheEdge();
  // "标签模板编制工具 - FILE", a star while the page has changes not saved.
  void UpdateTitle();
  // The resolution list follows the page's PDotMM (after an undone step).
  void ShowResolution();

  // The rulers and the status bar follow the page as it is shown now.
  void ShowPlace();
  // The status bar and 位置和大小 follow the selection.
  void ShowSelection();
  // 复制, 剪切 and the rest of 编辑 on the selection; the clipboard carries it to
  // another window.
  void CopyToClipboard();
  void PasteFromClipboard();
  void DuplicateSelection();

  // Page becomes the current page, shown over the scroll box; the page it
  // replaces is freed.
  void MakeCurrent(TMyPage* Page);

  // Test print's labels, Count of them, to the printer chosen; the status bar
  // says how many were sent.
  void PrintLabels(int Count);
  void SaySent(int64_t Labels);

  void StartPaletteDrag(QWidget* Source);

  // ---- Private data
  TPageView* FView;      // the scroll box with its rulers, and the zoom
  QUndoGroup* FHistory;  // holds the current page's history for the 编辑 menu
  // Copies pasted since the last copy: each lands a little further on.
  int FPastes = 0;
};
