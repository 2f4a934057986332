#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "discops/DiscFiles.h"
#include "discops/DiscJob.h"

class CWriteList;

// A disc write from the write list: the track files and the cue sheet made on a worker, then the
// library's write on a worker, with progress, Cancel, the result balloon and the offer to burn
// after a test. Each write is a job driven from the UI thread's pump loop.
class CDiscWrite {
 public:
  CDiscWrite(CWriteList& list, DiscProgressFactory& progress, std::function<void(int)> systemSound);
  ~CDiscWrite();

  // discType: -1 none chosen, 0 Karaoke, 2 Audio.
  void WriteDisc(bool test, int discType);
  bool IsRunning() const { return running_; }
  // What the last write did, for the screens and the tests.
  const std::string& ResultText() const { return result_; }
  bool ResultOk() const { return resultOk_; }
  const DiscFilesResult& Prepared() const { return prepared_; }
  int WriteCalls() const { return writeCalls_; }

  // The library's progress function; reaches the running write through the current pointer.
  static void OnProgress(const char* text, int percent, int reserved);

 private:
  class Job;

  DiscFilesRequest FilesRequest(bool karaoke) const;
  void WriteDiscWorker(int device, bool test);

  CWriteList& list_;
  DiscProgressFactory& progress_;
  std::function<void(int)> sound_;
  ProgressRelay relay_;
  std::atomic<bool> running_{false};
  std::string result_;
  bool resultOk_ = false;
  DiscFilesResult prepared_;
  int writeCalls_ = 0;
};
