// What the designer's property dialogs share: the confirm flag the callers read,
// the 宋体 font at 13 pixels, a place centred on the screen, validation messages,
// and edit boxes that take only digits.
#pragma once

#include <QDialog>

class QLineEdit;

class TFmDialog : public QDialog {
  Q_OBJECT

 public:
  // True only when the dialog closed through its confirm action; callers read the
  // other results only then.
  bool FConfirmed = false;

 protected:
  // ClientWidth x ClientHeight is the fixed size of the client area, or its
  // starting size for a sizeable dialog.
  TFmDialog(QWidget* Owner, Qt::WindowFlags Flags, int ClientWidth, int ClientHeight, bool Sizeable = false);

  // A validation message: caption "错误", the error icon; the dialog stays open.
  void ShowError(const QString& Text);

  // Typed keys other than digits (and the point, when Point) and backspace are
  // dropped; editing keys, the clipboard and Enter pass.
  static void AcceptDigitsOnly(QLineEdit* Edit, bool Point);

  // Text without blanks and tabs at either end. Other spaces, such as the
  // full-width one a Chinese text may begin with, are part of the text.
  static QString TrimBlanks(const QString& Text);

  void showEvent(QShowEvent* Event) override;
};
