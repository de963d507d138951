#include "TPageClipboard.h"

#include "LabelClipboard.h"
#include "TLineImage.h"
#include "TMyPage.h"
#include "TViewBas.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

QString Dpi(int32_t PDotMM) {
  if (PDotMM == 8) return QStringLiteral("200 Dpi");
  if (PDotMM == 12) return QStringLiteral("300 Dpi");
  return QStringLiteral("%1 点/毫米").arg(PDotMM);
}

// A copy from a page of another resolution keeps its real size as far as whole
// dots allow: a barcode's bars to the nearest dot (a text's points are the same
// at any resolution). What changed, said for the user; empty when nothing did.
QString FitResolution(TLabelClipboard& Copy, int32_t PDotMM) {
  QStringList changed;
  if (Copy.PDotMM <= 0 || PDotMM <= 0 || Copy.PDotMM == PDotMM) return {};
  for (TClipboardItem& c : Copy.Items) {
    if (c.Kind != QLatin1String("TCodeView")) continue;
    const int32_t bars = std::max(1, Round(static_cast<double>(c.BarWidth) * PDotMM / Copy.PDotMM));
    if (bars == c.BarWidth) continue;
    changed << QStringLiteral("条码“%1”条宽 %2 点 → %3 点").arg(c.Name).arg(c.BarWidth).arg(bars);
    c.BarWidth = bars;
  }
  if (changed.isEmpty()) return {};
  return QStringLiteral("从 %1 的标签粘贴到 %2：").arg(Dpi(Copy.PDotMM), Dpi(PDotMM)) + changed.join(QStringLiteral("；"));
}

// The corner of what a copy holds, millimetres.
QPointF CopiedCorner(const TLabelClipboard& Copy) {
  QRectF bounds;
  for (const TClipboardItem& c : Copy.Items) bounds = bounds.isNull() ? c.Box : bounds.united(c.Box);
  for (const auto& ends : Copy.Lines) {
    const QRectF spans = QRectF(ends[0], ends[1]).normalized();
    bounds = bounds.isNull() ? spans : bounds.united(spans);
  }
  return bounds.topLeft();
}

}  // namespace

QByteArray TPageClipboard::Copy(const TMyPage& Page) {
  const double scale = Page.FScale;
  if (scale <= 0) return {};
  TLabelClipboard copy;
  copy.PDotMM = Page.FLabelRec.PDotMM;
  for (TViewBas* item : Page.SelectedItems()) {
    const TPageState::TItem v = item->Values();
    TClipboardItem c;
    c.Box = QRectF(v.Box.topLeft() / scale, v.Box.size() / scale);
    c.Rotation = v.Rotation, c.Name = v.Name, c.Kind = v.Kind, c.Value = v.Value;
    if (c.Kind == QLatin1String("TCodeView"))
      c.BarWidth = v.BarWidth, c.CodeFontSize = v.CodeFontSize, c.HaveCode = v.HaveCode, c.Code = v.Code;
    if (c.Kind == QLatin1String("TTextView")) c.FontSize = v.FontSize;
    c.Picture = v.Picture;
    copy.Items.push_back(std::move(c));
  }
  for (TLineImage* line : Page.SelectedLines()) copy.Lines.push_back({line->FPoints[0] / scale, line->FPoints[1] / scale});
  return LabelClipboardBytes(copy);
}

std::optional<QString> TPageClipboard::Paste(TMyPage& Page, const QByteArray& Copied, const QString& Text,
                                             std::optional<QPointF> At, double Offset) {
  const double scale = Page.FScale;
  if (scale <= 0) return std::nullopt;
  // Another program may put anything under our type: the reader refuses what is
  // none of ours.
  std::optional<TLabelClipboard> copy = ReadLabelClipboard(Copied);
  if (!copy) return std::nullopt;
  const QString changed = FitResolution(*copy, Page.FLabelRec.PDotMM);
  // Where they go: their bounds' corner at At, or Offset millimetres on.
  const QPointF by = At ? *At / scale - CopiedCorner(*copy) : QPointF(Offset, Offset);
  const double span = TViewBas::MaxSide(Page.FFitted);
  const auto near = [span](QPointF p) { return QPointF(std::clamp(p.x(), -span, span), std::clamp(p.y(), -span, span)); };

  Page.BeginEdit();
  Page.ClearSelection();
  QStringList taken;
  for (TViewBas* item : Page.Items()) taken << item->FViewName;
  for (const TClipboardItem& c : copy->Items) {
    TViewBas* item = TViewBas::Make(c.Kind, &Page);
    TPageState::TItem v = item->Values();
    v.Value = c.Value, v.BarWidth = c.BarWidth, v.CodeFontSize = c.CodeFontSize, v.HaveCode = c.HaveCode, v.Code = c.Code;
    v.FontSize = c.FontSize, v.Picture = c.Picture;
    // A name the page made (Cod1-) is made again; a picture's name is its bitmap's
    // file name, which two pictures must not share. The user's own names of
    // barcodes and texts stay, as a batch binds every item of a name.
    const QString prefix = c.Kind == QLatin1String("TCodeView")   ? QStringLiteral("Cod")
                           : c.Kind == QLatin1String("TTextView") ? QStringLiteral("Txt")
                                                                  : QStringLiteral("Pic");
    v.Number = Page.NextItemNumber();
    static const QRegularExpression made(QStringLiteral("^(Cod|Txt|Pic)\\d+-$"));
    const bool keep = !made.match(c.Name).hasMatch() && !(prefix == QLatin1String("Pic") && taken.contains(c.Name));
    v.Name = keep ? c.Name : prefix + QString::number(v.Number) + QLatin1Char('-');
    v.Rotation = c.Rotation;
    const QSizeF size = c.Box.size() * scale;
    v.Box = QRectF(near((c.Box.topLeft() + by) * scale),
                   QSizeF(std::clamp(size.width(), 1.0, span), std::clamp(size.height(), 1.0, span)));
    item->TakeValues(v);
    item->show();
    Page.FSelection.Add(item);
  }
  for (const auto& ends : copy->Lines)
    Page.FSelection.Add(Page.AddLine({near((ends[0] + by) * scale), near((ends[1] + by) * scale)}));
  Page.update();
  Page.EndEdit(Text);
  emit Page.SelectionChanged();
  return changed;
}
