// The upload thread: works through the pending-change list in ChangeId order,
// sends each batch of up to ten rows of one kind to the cluster center as one XML
// document, and deletes the batch when the center answers "OK". It suspends itself
// when it has no login token, the center refuses a batch or anything fails; the
// scheduler resumes it after its next login.
#pragma once

#include "TFailureKind.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class TAdoQuery;

// Why the thread stops when its token is gone: the login gave none, or a tick of
// the scheduler cleared it while the thread worked (the end of a stretch).
inline constexpr std::string_view NoTokenText = "没有登录令牌（集群中心登录成功，但没有给出令牌），没有上传";

class TGroupThread {
 public:
  // Created suspended.
  TGroupThread();
  // Asks the thread to end and waits for it.
  ~TGroupThread();
  TGroupThread(const TGroupThread&) = delete;
  TGroupThread& operator=(const TGroupThread&) = delete;

  // Starts or restarts the thread; wakes it when it is idle.
  void Resume();
  // Stops the thread between two batches.
  void Suspend();
  // Automatic upload switched off (停止上传): the batch in flight is the last one;
  // the thread goes idle after it (UploadPending cleared now), and SwitchedOff()
  // says why until the next Resume. The thread also stops so, before its next
  // batch, when it finds row 19 switched off by anyone else.
  void StopAfterBatch();
  bool SwitchedOff() const;
  // Asks the thread to end at the top of its loop; a suspended thread ends too.
  void Terminate();
  // Waits until the thread is suspended, idle (no work flagged) or ended.
  void WaitUntilIdle();
  // Waits at most `ms` milliseconds for the thread to end.
  bool WaitFor(int ms);
  bool Suspended() const;
  // Is the thread suspended, idle or ended (what WaitUntilIdle waits for), now?
  bool Stopped() const;
  // Has the thread been on one batch for longer than `bound`? A thread that is
  // waiting for work never is.
  bool Hung(std::chrono::milliseconds bound) const;

  // What the thread has done since it was created.
  int64_t BatchesSent() const { return FBatchesSent; }
  int64_t RowsUploaded() const { return FRowsUploaded; }
  // Why the thread last suspended itself with rows left (no token, a batch the
  // center refused with its answer, a failed request or selection); empty when it
  // has not since its last Resume. LastFailureKind says what kind of fault it was.
  std::string LastFailure() const;
  TFailureKind LastFailureKind() const;

  // The selection of a batch of `kind` ('B', 'P', 'J', 'C', 'R' or 'D'), with the
  // station identifier and the batch bound N as its two parameters; empty for any
  // other kind.
  static std::string BatchSelection(char kind);
  // The document of the rows of an open query: <XmlTable><rows><Column>value...
  // Rows whose ChangeId is in `leaveOut` are left out.
  static std::string XmlPayload(TAdoQuery& query, const std::vector<long long>& leaveOut = {});
  // The upload of a batch for an address (ending with "/"), the station and the
  // login token: url + "api/StationData?GroupID=" + groupId + "&DynNum=" + dynNum
  // + "&", both values percent-encoded (THttpClient::QueryValue).
  static std::string UploadUrl(const std::string& url, const std::string& groupId, const std::string& dynNum);
  // Writes the document of a failed upload to LS2.xml in the program folder (a copy
  // for the staff; a failure to write it is not an error of the upload).
  static void SaveXmlCopy(const std::string& document);

 private:
  void Execute();
  // One batch of the head of the list; false when the thread must suspend itself.
  bool UploadBatch(char kind, long long n);
  // The document of the batch after the one up to ChangeId n, made while that one
  // is posted; kept in FNext.
  void PrepareNext(long long n, const std::string& groupId) noexcept;
  // Deletes the head of the list up to ChangeId n and sends the deletions.
  void DeleteBatch(long long n);
  // Reads the next window of the list when the one in memory runs short; clears
  // UploadPending when the list is done. False when it cannot be read.
  bool ReadAhead(long long n);
  // Suspends the thread unless a Resume came after `resumes` was read.
  void SuspendSelf(uint64_t resumes);
  // Keeps why the batch failed for LastFailure; false, for UploadBatch to return.
  bool Failed(const std::string& why, TFailureKind kind);
  // Does row 19 say that automatic upload is off? Not when it cannot be read: the
  // batch's own statements say what is wrong with the database then.
  static bool SwitchedOffInDatabase();

  mutable std::mutex FLock;
  std::condition_variable FWake;
  bool FSuspended = true;
  bool FTerminated = false;
  bool FWorking = false;
  bool FEnded = false;
  // When the thread last went to work on a batch.
  std::chrono::steady_clock::time_point FWorkSince;
  uint64_t FResumes = 0;
  std::string FLastFailure;
  TFailureKind FLastKind = TFailureKind::None;
  bool FSwitchedOff = false;
  std::atomic<int64_t> FBatchesSent{0}, FRowsUploaded{0};

  // The next batch's document, selected while the batch before it was posted. The
  // upload thread alone touches it.
  struct TPrepared {
    char Kind = '\0';
    long long N = 0;
    std::string GroupId;
    uint64_t Reloads = 0;  // of the list it was formed from
    std::string Document;
  };
  std::optional<TPrepared> FNext;

  std::thread FThread;
};

// The one upload thread, while it exists.
extern TGroupThread* UploadThread;
