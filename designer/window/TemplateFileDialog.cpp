#include "TemplateFileDialog.h"

#include <QFileInfo>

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
