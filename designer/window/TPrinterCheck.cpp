/*
 * Asks the user, in warning boxes whose default and Escape answer is 取消, whether to print despite
 * a resolution mismatch and whether to retry a printer that is not ready. An empty mismatch text
 * means there is nothing to ask.
 */
#include "TPrinterCheck.h"

#include "MessageBox.h"
#include "TPrinterSettings.h"
#include "TPrinterWatch.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// A question whose safe answer (取消) is the default: Enter and Esc both stop.
bool Ask(QWidget* Owner, const QString& Text, const QString& GoOn) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("系统提示"), Text, QMessageBox::NoButton, Owner);
  box.setFont(FormFont(13));
  QPushButton* go = box.addButton(GoOn, QMessageBox::AcceptRole);
  QPushButton* stop = box.addButton(QStringLiteral("取消(&Q)"), QMessageBox::RejectRole);
  box.setDefaultButton(stop);
  box.setEscapeButton(stop);
  box.exec();
  // Any way of closing the box other than the go-on button counts as stopping.
  return box.clickedButton() == go;
}

}  // namespace

bool TPrinterCheck::ResolutionAgrees(QWidget* Owner, const std::string& Printer, const TPrinterSettings& Settings,
                                     int32_t PDotMM) {
  const std::string mismatch = TPrinterSettings::ResolutionMismatch(PDotMM, Settings.KnownDotMM(Printer));
  if (mismatch.empty()) return true;
  return Ask(Owner, QString::fromStdString(mismatch) + QStringLiteral("。\n仍要打印吗？"),
             QStringLiteral("继续打印(&Y)"));
}

bool TPrinterCheck::PrinterReady(QWidget* Owner, TPrinterWatch& Watch) {
  // Asks Watch again after each 重试, until the state is anything but NotReady or the user picks 取消.
  for (;;) {
    const TPrinterState state = Watch.Before();
    if (state.Kind != TPrinterState::EKind::NotReady) return true;
    if (!Ask(Owner, QStringLiteral("打印机%1。\n请处理后重试。").arg(QString::fromStdString(state.Text)),
             QStringLiteral("重试(&R)")))
      return false;
  }
}
