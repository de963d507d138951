// The file dialogs of 打开 and 另存为 for templates.
#pragma once

#include <QFileDialog>
#include <QString>

// A name typed without an extension is given ".Lab", as the save dialog's
// default extension gives it.
QString WithLabExtension(const QString& File);

// Runs the dialog named after the command that asks; the file chosen, or empty.
QString RunFileDialog(QWidget* Parent, QFileDialog::AcceptMode Mode, const QString& Filter, const QString& Folder,
                      const QString& Proposed);
