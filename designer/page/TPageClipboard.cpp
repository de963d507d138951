#include "TPageClipboard.h"

#include "LabelClipboard.h"
#include "LabelFile.h"
#include "TLineImage.h"
#include "TMyPage.h"
#include "TTextView.h"
#include "TViewBas.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <stdexcept>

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

// Why Copy cannot join Page, said for the user with what the step (Text) would
// have been: the page would hold more items and lines than a template may (how
// many more fit is said), or a text more characters than the print job draws.
// Empty when it can.
QString Refusal(const TMyPage& Page, const TLabelClipboard& Copy, const QString& Text) {
  const qsizetype there = Page.Items().size() + static_cast<qsizetype>(Page.FLines.size());
  const qsizetype adding = static_cast<qsizetype>(Copy.Items.size() + Copy.Lines.size());
  if (there + adding > kMaxControlCount) {
    const QString fit = there >= kMaxControlCount ? QStringLiteral("已放不下任何组件或线条")
                                                  : QStringLiteral("最多还能放 %1 个").arg(kMaxControlCount - there);
    return QStringLiteral("标签已有 %1 个组件和线条，再加 %2 个就超过模板的上限 %3 个，%4：没有%5")
        .arg(there)
        .arg(adding)
        .arg(kMaxControlCount)
        .arg(fit, Text);
  }
  for (const TClipboardItem& c : Copy.Items) {
    if (c.Kind != QLatin1String("TTextView")) continue;
    if (const std::optional<QString> why = TTextView::TooLong(c.Value, c.FontSize, Page.FLabelRec.PDotMM))
      return QStringLiteral("“%1”的").arg(c.Name) + *why + QStringLiteral("：没有%1").arg(Text);
  }
  return {};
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
    if (c.Kind == QLatin1String("TTextView")) {
      const TViewRec& s = v.Style;
      c.FontSize = v.FontSize, c.LineBreaks = s.LineBreaks, c.FitWidth = s.FitWidth, c.Bold = s.Bold;
      c.Align = QString::fromStdString(s.Align), c.FontName = QString::fromStdString(s.FontName);
      c.CallNumber = QString::fromStdString(s.CallNumber);
    }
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
  if (const QString why = Refusal(Page, *copy, Text); !why.isEmpty()) throw std::runtime_error(why.toStdString());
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
    v.Style.LineBreaks = c.LineBreaks, v.Style.FitWidth = c.FitWidth, v.Style.Bold = c.Bold;
    v.Style.Align = c.Align.toStdString(), v.Style.FontName = c.FontName.toStdString();
    v.Style.CallNumber = c.CallNumber.toStdString();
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
