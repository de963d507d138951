// The database settings dialog: the connection of DataSet.ini, tested on a
// connection of its own and written back with the password masked, through the
// steps `shelfsync --set-database` takes too (TConnectionSettings). The running
// data module is not touched here; the scheduler takes saved settings at its next
// tick.
#pragma once

#include "TConnectionSettings.h"
#include "db/TAdoConnection.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFmBookDataSet : public QDialog {
  Q_OBJECT

 public:
  // Loads DataSet.ini from the program folder; the password is shown unmasked
  // (behind "*"). Raises std::system_error when the file cannot be read,
  // std::runtime_error when libobscura cannot be loaded.
  explicit TFmBookDataSet(QWidget* owner = nullptr);
  ~TFmBookDataSet() override;

  // The kinds of database DataSet.ini names in Provider.
  QComboBox* CbProvider;
  QLineEdit *EServerName, *EDataBaseName, *EUser, *EPassword;
  QPushButton *BitBtn2, *BitBtn1, *BitBtn3;
  // The connection of the test, open after a test that passed.
  TAdoConnection Test;
  // True once "确定" has saved the settings.
  bool FConfirmed = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BitBtn1Click();
  void BitBtn2Click();
  void ProviderChanged();
  bool SQLite() const;
  // The settings as the boxes hold them.
  TConnectionSettings Settings() const;
};
