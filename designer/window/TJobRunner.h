// Runs a print job row by row on the user-interface thread, with a progress
// window that appears once the job takes a while and a cancel button that takes
// effect between rows (a row of labels is never cut). Test print and the print
// preview run their labels through it; any job made of rows can.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

class TJobRunner {
 public:
  // Caption: the progress window's caption, the command's name.
  TJobRunner(QWidget* Owner, const QString& Caption);
  ~TJobRunner();
  TJobRunner(const TJobRunner&) = delete;
  TJobRunner& operator=(const TJobRunner&) = delete;

  // The window shows itself when a job is expected to take longer than this.
  static constexpr int kShowAfterMs = 500;

  // Runs Row(0) to Row(Count - 1), showing "第 i 行，共 Count 行". A cancel asked
  // for meanwhile ends the run before the next row. Returns the rows run; an
  // error raised by Row ends the run and leaves here.
  int Run(int Count, const std::function<void(int Row)>& Row);
  // The last step of the job, which cannot be cancelled (delivering it to the
  // printer): Text is shown while it runs, if the window is up.
  void Finish(const QString& Text, const std::function<void()>& Step);

  // Whether the user cancelled the last Run.
  bool Cancelled() const { return FCancelled; }

 private:
  QWidget* FOwner;
  QString FCaption;
  std::unique_ptr<QProgressDialog> FProgress;
  bool FCancelled = false;
};
