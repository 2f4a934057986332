#pragma once

#include <cstdint>
#include <string>

#include "Pfc.h"
#include "zav.h"

namespace zav {

class ConsoleProgressLog;

// Stages of a copy: writing, duplication, or N >= 0 for reading track N.
inline constexpr int kStageWriting = -1;
inline constexpr int kStageDuplication = -2;

struct CopyOutcome {
  CCdxActiveCluster cluster;
  int failure = 0;  // the result code of a failed step; 0 when none failed
  std::string failureText;
};

// Moves every track that needs processing from the reader to the writer in blocks of at most 16
// sectors, reporting progress. A failed read step gives readFailure, a failed write step
// "write error"; the abort event is only tested.
CopyOutcome CopyProcess(CCdxDeviceMgr& engine, ConsoleProgressLog& log, CCdxCDReader* reader,
                        CCdxCDWriter* writer, CCdxTOC& toc, CCdxQueue* cache, void* abortEvent,
                        ProgressCallback progress, uint32_t readSpeed, uint32_t writeSpeed,
                        int stage, uint32_t flags, int writeMode, int readFailure);

void FilterDrives(CCdxCDWriter* writer, bool on, ConsoleProgressLog& log);
void CloseDevices(ConsoleProgressLog& log, CCdxCDReader* reader, bool ejectReader,
                  CCdxCDWriter* writer, bool ejectWriter);

// The reader, writer and cache an export opened: freed and closed (CloseDevices, with the eject
// switches as set) when the export ends, also when it ends by an exception.
class HeldDevices {
 public:
  explicit HeldDevices(ConsoleProgressLog& log) : log_(log) {}
  HeldDevices(const HeldDevices&) = delete;
  HeldDevices& operator=(const HeldDevices&) = delete;
  ~HeldDevices();
  void Close();

  CCdxCDReader* reader = nullptr;
  CCdxCDWriter* writer = nullptr;
  CCdxQueue* cache = nullptr;
  bool ejectReader = true, ejectWriter = true;

 private:
  ConsoleProgressLog& log_;
};

// The progress arithmetic, in 64 bits so that a DVD image counts as well as a CD.
int CopyPercent(uint64_t address, uint64_t first, uint64_t total);
// Tenths of X from sectors moved in elapsed ms; capped at the requested speed (X) when one was given.
uint32_t SpeedTenths(uint64_t sectors, uint64_t elapsedMs, bool dvd, uint32_t requestedX);
uint32_t SecondsLeft(uint64_t sectorsLeft, bool dvd, uint32_t speedTenths);

// The L2 cache of a real writer.
inline constexpr uint32_t kCacheBlockBytes = 16 * kPfcRawSector;
inline constexpr uint32_t kCacheBlocks = 33554432u / kCacheBlockBytes;

}  // namespace zav
