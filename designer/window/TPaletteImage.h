// A picture of the main window's palette ("条码", "图片"): stretched to fit its
// panel, keeping its proportions, and centred, on the panel's white. A press on it
// starts the palette's drag (the main window watches it).
#pragma once

#include <QPixmap>
#include <QWidget>

class TPaletteImage : public QWidget {
 public:
  // Name is the control's name, by which the page knows what is dropped;
  // Resource the picture.
  TPaletteImage(const QString& Name, const QString& Resource, QWidget* Parent);

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  QPixmap FPicture;
};
