// A picture item: a JPEG or BMP picture stretched over its box.
#pragma once

#include "TViewBas.h"

#include <filesystem>
#include <functional>

class TPicView : public TViewBas {
  Q_OBJECT

 public:
  explicit TPicView(QWidget* Owner);

  // Asks for a picture file and loads it. False when the user cancels or the file
  // cannot be read; the reason has then been shown.
  bool ChoosePicture();

  // Loads FileName by its extension in any letter case: ".jpg" and ".jpeg" as JPEG,
  // ".bmp" as a bitmap, anything else not at all (true, nothing shown).
  // A file that cannot be read leaves a picture the item already shows; an item
  // without one is taken off the page (RemoveFromPage). A JPEG is then reported to
  // the user here and the result is false; a bitmap raises std::runtime_error
  // with the reason, which ends the operation that asked for it.
  bool LoadPicture(const QString& FileName);

  // The display image written to File as a one-bit Windows bitmap, black first
  // in its colour table as the toolkit's one-bit bitmaps have it.
  void WriteBitmap(const std::filesystem::path& File);
  // Whether Name can stand in a file name of the template folder as the package
  // reader writes it back: no folder separator of either system, no drive colon,
  // no control character, and not "." or "..". A picture's name becomes its
  // bitmap's file name.
  static bool IsFileName(const QString& Name);

  QImage FPicture;  // as loaded, made black and white; empty until then
  QString Kind() const override { return QStringLiteral("TPicView"); }

  // The file choice: the picture dialog unless set (tests answer it). Gets the
  // item and the filter; returns the chosen file, or nothing when cancelled.
  static std::function<QString(QWidget* Parent, const QString& Filter)> ChooseFile;
  // The file types offered.
  static const QString kFilter;

 protected:
  void KindValues(TPageState::TItem& Item) const override { Item.Picture = FPicture; }
  void TakeKindValues(const TPageState::TItem& Item) override { FPicture = Item.Picture; }
  void PaintImage(QSize Size) override;
  QString ImageKey() const override { return QString::number(FPicture.cacheKey()); }
  // Another picture for the item, as one step of the page's history.
  void DoubleClick() override;
};
