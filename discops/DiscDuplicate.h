#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "discops/DiscJob.h"
#include "resources/resource.h"
#include "shell/UiServices.h"

// Copies the disc in the reading drive to the writing drive with the library, through the image
// file "IMAGE.CDI" in the working folder when both are one drive, or burns a kept image; and
// again on request. The copies are one job driven from the UI thread's pump loop.
class CDiscDuplicate {
 public:
  enum Anchor : int { kStartButton = IDC_DUPLICATE_START, kTestButton = IDC_DUPLICATE_TEST };

  CDiscDuplicate(DiscProgressFactory& progress, std::function<void(int)> systemSound);
  ~CDiscDuplicate();

  void SetAnchor(int id, WindowRef window);
  // The working folder ("DupeDiscFolder", ending with "/"), created when missing.
  std::string WorkFolder() const;
  std::string ImagePath() const { return WorkFolder() + "IMAGE.CDI"; }

  // One copy, then more while the user asks for them. False when it stopped before a copy ran.
  bool Duplicate(bool test);
  bool IsRunning() const { return running_; }
  const std::string& ResultText() const { return result_; }
  int Copies() const { return copies_; }

  // The library's progress function: an empty text hides the window between the passes.
  static void OnProgress(const char* text, int percent, int reserved);

 private:
  class Job;

  void DuplicateWorker(int source, int destination, bool test);
  bool EnoughSpaceForImage(int readIndex);

  DiscProgressFactory& progress_;
  std::function<void(int)> sound_;
  ProgressRelay relay_;
  WindowRef startAnchor_ = nullptr, testAnchor_ = nullptr;
  std::atomic<bool> running_{false};
  std::string result_;
  int copies_ = 0;
};
