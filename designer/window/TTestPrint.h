// Test print's steps, which the print preview and a batch take too: the page
// saved as TestPrnTable.Dat in the program folder and read back by a job for a
// printer, then its labels a row at a time through TJobRunner. The preview runs
// them to a file of its own and shows what TsplRenderer makes of it: the very
// commands printing would send, of which it sends nothing.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QWidget;
class TJobRunner;
class TLabelData;
class TMyPage;
class TPrintLabelTsc;

class TTestPrint {
 public:
  // Owner: the window the messages, the progress and the preview belong to.
  TTestPrint(QWidget* Owner, TMyPage& Page) : FOwner(Owner), FPage(Page) {}

  // Where the page is written before it is printed.
  static constexpr const char* kPackage = "TestPrnTable.Dat";

  // A job for Printer; an error when the printer cannot be reached.
  std::unique_ptr<TPrintLabelTsc> CreateJob(const std::string& Printer) const;
  // The page saved as kPackage and read back by a job for Printer. None when the
  // package cannot be read (the job has said "标签模版错误").
  std::unique_ptr<TPrintLabelTsc> LoadJob(const std::string& Printer) const;
  // BeginJob, Count labels a row at a time through Runner, EndJob; each label
  // with its values from Data when there is a batch. Returns the labels printed:
  // fewer than Count when the user cancelled.
  static int64_t Run(TPrintLabelTsc& Job, int64_t Count, TJobRunner& Runner, const QString& Sending,
                     const TLabelData* Data = nullptr);
  // The preview of Count labels (of Data when there is a batch). Summary says what
  // the rows are. Printable: it offers 打印; whether the user asked to print.
  bool Preview(int64_t Count, const TLabelData* Data, const QString& Caption, const QString& Summary,
               bool Printable) const;

 private:
  QWidget* FOwner;
  TMyPage& FPage;
};
