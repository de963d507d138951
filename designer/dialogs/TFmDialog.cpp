/*
 * Base of the designer's dialogs: the constructor sets the font and the size, showEvent centres
 * the window, and the helpers give error messages, digit-only edit boxes and trimming.
 */
#include "TFmDialog.h"

#include "MessageBox.h"
#include "text/AsciiText.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>

namespace {

// A key filter parented to its edit box, so it lives and dies with it; returning true from
// eventFilter swallows the key.
class DigitKeys : public QObject {
 public:
  DigitKeys(QObject* Parent, bool Point) : QObject(Parent), FPoint(Point) {}

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(Event);
      const QString text = key->text();
      // Only printable characters are typing; Ctrl+V and the like are not.
      const bool shortcut = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
      // Backspace, Enter and Delete carry text below the space or 0x7f and so are never dropped; a
      // paste is no typed key and passes as well.
      if (!shortcut && text.size() == 1 && text[0] >= QLatin1Char(' ') && text[0] != QChar(0x7f)) {
        const QChar c = text[0];
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && !(FPoint && c == QLatin1Char('.'))) return true;
      }
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  bool FPoint;
};

}  // namespace

TFmDialog::TFmDialog(QWidget* Owner, Qt::WindowFlags Flags, int ClientWidth, int ClientHeight, bool Sizeable)
    : QDialog(Owner, Flags) {
  setFont(FormFont(13));
  if (Sizeable) resize(ClientWidth, ClientHeight);
  else setFixedSize(ClientWidth, ClientHeight);
}

void TFmDialog::ShowError(const QString& Text) { ShowErrorBox(this, Text); }

void TFmDialog::AcceptDigitsOnly(QLineEdit* Edit, bool Point) { Edit->installEventFilter(new DigitKeys(Edit, Point)); }

QString TFmDialog::TrimBlanks(const QString& Text) {
  const std::string utf8 = Text.toStdString();
  // The trim works on UTF-8 bytes, so the text goes through std::string and back.
  const std::string_view trimmed = asciitext::Trim(utf8);
  return QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size()));
}

void TFmDialog::showEvent(QShowEvent* Event) {
  // Centred on the screen, not over the item or window that owns the dialog.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
  QDialog::showEvent(Event);
}
