#include "TJobRunner.h"

#include "MessageBox.h"

#include <QApplication>
#include <QProgressDialog>

TJobRunner::TJobRunner(QWidget* Owner, const QString& Caption) : FOwner(Owner), FCaption(Caption) {}

TJobRunner::~TJobRunner() = default;

int TJobRunner::Run(int Count, const std::function<void(int)>& Row) {
  FCancelled = false;
  if (Count <= 0) return 0;
  // Made for each run: a progress window starts its clock, and would show itself,
  // as soon as it exists.
  FProgress = std::make_unique<QProgressDialog>(FOwner);
  QProgressDialog& progress = *FProgress;
  progress.setWindowTitle(FCaption);
  progress.setFont(FormFont(13));
  progress.setCancelButtonText(QStringLiteral("取消"));
  // Modal to the window, so the window's commands wait, and the window's events
  // (the cancel button's) are handled at every row once it is shown.
  progress.setWindowModality(Qt::WindowModal);
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  progress.setMinimumDuration(kShowAfterMs);
  progress.setRange(0, Count);
  progress.setValue(0);
  int done = 0;
  for (; done < Count; ++done) {
    if (progress.wasCanceled()) {
      FCancelled = true;
      break;
    }
    progress.setLabelText(QStringLiteral("第 %1 行，共 %2 行").arg(done + 1).arg(Count));
    Row(done);
    progress.setValue(done + 1);
  }
  return done;
}

void TJobRunner::Finish(const QString& Text, const std::function<void()>& Step) {
  if (FProgress && FProgress->isVisible()) {
    // Nothing can be taken back once the delivery has begun.
    FProgress->setCancelButton(nullptr);
    FProgress->setLabelText(Text);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  Step();
  FProgress.reset();
}
