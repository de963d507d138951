/*
 * The test print, the preview and a batch share these steps. LoadJob writes the current page to
 * the package and has a new printer job read it back; CreateJob routes that job's messages to
 * message boxes over the owner window. Run prints labels between BeginJob and EndJob, one runner
 * step per row. Preview prints into a temporary file, renders those bytes with TsplRenderer and
 * shows the images, returning whether the user chose to print.
 */
#include "TTestPrint.h"

#include "DesignerUtils.h"
#include "MessageBox.h"
#include "TFmPrintPreview.h"
#include "TJobRunner.h"
#include "TLabelData.h"
#include "TMyPage.h"
#include "TPrintLabelTsc.h"
#include "TsplRenderer.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace fs = std::filesystem;

std::unique_ptr<TPrintLabelTsc> TTestPrint::CreateJob(const std::string& Printer) const {
  std::unique_ptr<TPrintLabelTsc> job = TPrintLabelTsc::Create(Printer);
  if (!job)
    throw std::runtime_error("无法连接打印机“" + Printer +
                             "”：请检查打印机是否已安装、打印服务是否在运行，或选择其它打印机");
  // The lambda captures a copy of the owner pointer, not this, so the job's messages do not depend
  // on the TTestPrint that made it.
  job->ShowMessage = [owner = FOwner](const std::string& Text) {
    MessageBox(owner, QString::fromStdString(Text), QGuiApplication::applicationDisplayName(), QMessageBox::NoIcon);
  };
  return job;
}

std::unique_ptr<TPrintLabelTsc> TTestPrint::LoadJob(const std::string& Printer) const {
  const fs::path package = TagwrightFolder() / kPackage;
  // The package is overwritten on every call, so each job reads the page as it stands now.
  FPage.SaveTemplate(package);
  std::unique_ptr<TPrintLabelTsc> job = CreateJob(Printer);
  TLabelRec rec;
  // What cannot be read back has no label to print: nothing is sent.
  if (!job->LoadTemplate(package, rec)) return nullptr;
  return job;
}

int64_t TTestPrint::Run(TPrintLabelTsc& Job, int64_t Count, TJobRunner& Runner, const QString& Sending,
                        const TLabelData* Data) {
  // The job prints a row each time LCount labels are placed (each label when
  // LCount is below 1), so a row is the place to stop.
  const int64_t perRow = std::max(1, Job.LabelRec().LCount);
  const int64_t labels = std::max<int64_t>(0, Count);
  // Rows round up: 7 labels at 3 per row gives (7 + 2) / 3 = 3 rows.
  const int64_t rows = (labels + perRow - 1) / perRow;
  // Runner.Run counts rows in an int, so a larger count is refused before BeginJob.
  if (rows > std::numeric_limits<int>::max())
    throw std::runtime_error("标签太多：" + std::to_string(labels) + " 张，请分几次打印");
  Job.BeginJob();
  int64_t printed = 0;
  Runner.Run(static_cast<int>(rows), [&](int Row) {
    // Row 2 of that example ends at min(7, 9) = 7 and prints only label 6. The printed count
    // carries over between rows, so a cancelled run returns what actually went out.
    const int64_t end = std::min(labels, (Row + 1) * perRow);
    for (; printed < end; ++printed) {
      if (Data)
        for (const auto& [item, value] : Data->Values(printed)) Job.SetItemValue(item, value);
      Job.PrintNextLabel();
    }
  });
  Runner.Finish(Sending, [&] { Job.EndJob(); });
  return printed;
}

bool TTestPrint::Preview(int64_t Count, const TLabelData* Data, const QString& Caption, const QString& Summary,
                         bool Printable) const {
  // The job prints into a file of its own, which is read back and drawn.
  QTemporaryDir folder;
  if (!folder.isValid()) throw std::runtime_error("无法创建临时目录：" + folder.errorString().toStdString());
  const QString tspl = folder.filePath(QStringLiteral("preview.prn"));
  const std::unique_ptr<TPrintLabelTsc> job = LoadJob("file:" + tspl.toStdString());
  if (!job) return false;
  const int64_t perRow = std::max(1, job->LabelRec().LCount);
  const int64_t rows = (Count + perRow - 1) / perRow;
  // The row limit is checked before any printing, so an oversized preview never runs the job.
  if (rows > TsplRenderer::kMaxLabels) {
    MessageBox(FOwner,
               QStringLiteral("标签太多，无法预览：%1 张标签要打印 %2 行，预览最多显示 %3 行").arg(Count).arg(rows).arg(
                   TsplRenderer::kMaxLabels),
               QStringLiteral("系统提示"), QMessageBox::Information);
    return false;
  }
  TJobRunner runner(FOwner, QStringLiteral("打印预览"));
  Run(*job, Count, runner, QStringLiteral("正在生成预览……"), Data);
  if (runner.Cancelled()) return false;

  QFile file(tspl);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error("无法读取预览数据 " + tspl.toStdString() + "：" + file.errorString().toStdString());
  const QByteArray bytes = file.readAll();
  const TLabelRec& rec = job->LabelRec();
  // A PDotMM of 8 is drawn at 8 dots per mm and reported as 200 dpi; any other value is drawn at
  // 12 and reported as 300.
  const int dotsPerMm = rec.PDotMM == 8 ? 8 : 12;
  std::vector<QImage> images = TsplRenderer().Render(std::string_view(bytes.constData(), bytes.size()), dotsPerMm);
  const QString summary = QStringLiteral("%1，打印 %2 行；纸宽 %3 mm，标签高 %4 mm，%5 Dpi")
                              .arg(Summary)
                              .arg(images.size())
                              .arg(rec.PageWidth)
                              .arg(rec.LHeightmm)
                              .arg(dotsPerMm == 8 ? 200 : 300);
  TFmPrintPreview preview(FOwner, std::move(images), summary, Printable);
  // A caption that is already exactly 打印预览 is not doubled.
  preview.setWindowTitle(Caption == QStringLiteral("打印预览") ? Caption : Caption + QStringLiteral(" - 打印预览"));
  preview.exec();
  return preview.FPrint;
}
