#include "drives/RawReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "drives/DriveLayer.h"
#include "drives/SectorReader.h"
#include "drives/UiThread.h"
#include "platform/cd/RawSectorSink.h"
#include "platform/cd/RawSectorSplitter.h"
#include "platform/cd/RwSectorAligner.h"
#include "platform/sync/Event.h"
#include "platform/audio/PcmFormat.h"

using platform::scsi::Direction;

namespace {

constexpr int kSector = pcm::kRawSectorBytes;
constexpr int kAudio = pcm::kSectorAudioBytes;
// How long the hand-over waits at a time for the consumer: between two waits the UI thread
// pumps its messages.
constexpr uint32_t kHandOverStepMs = 50;

bool WriteAll(std::FILE* f, const void* data, size_t size) { return std::fwrite(data, 1, size, f) == size; }

// An audio track keeps the audio of each sector and leaves its subcode.
int WriteAudio(uint8_t* audio, int audioBytes, const uint8_t*, int, int, void* file) {
  return WriteAll(static_cast<std::FILE*>(file), audio, static_cast<size_t>(audioBytes)) ? 1 : 0;
}

// The lead-out of the disc of the last TOC: sectors after a track before it can be read.
int64_t DiscEnd() {
  const DiscToc toc = GetDiscTocCopy();
  return toc.entries > 0 && toc.entries < kTocEntries ? toc.block.start[toc.entries] : 0;
}

bool ReadTrack(int track, char* pathOrBuffer, RawSectorSink* sink, bool cdg, int* sectorsOut,
               ProgressCallback progress, platform::Event* abort, platform::Event* dataEvent, RawReadReport* report) {
  RawReadReport local;
  RawReadReport& rep = report ? *report : local;
  rep = RawReadReport{};
  if (!pathOrBuffer && !sink) return false;
  const bool toFile = !sink && pathOrBuffer[0] != '\0';
  if (!toFile && !dataEvent && !sink) return false;
  // The device manager's event when none is given; left as it is, so a Cancel already pressed
  // still counts.
  if (!abort)
    if (CDeviceManager* m = ExistingDeviceManager()) abort = m->GetAbortEvent();
  // Every batch comes from the drive current now, whatever other threads open meanwhile.
  DrivePin pin;

  std::FILE* file = nullptr;
  CRawSectorSplitter audioOnly;
  if (toFile) {
    file = std::fopen(pathOrBuffer, "wb");
    if (!file) {
      rep.writeError = errno;
      return false;
    }
    if (!cdg && !audioOnly.SetCallback(WriteAudio, 1, kRawBatchSectors, file)) {
      std::fclose(file);
      rep.writeError = ENOMEM;
      return false;
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "Importing Track #%d", track + 1);
  if (progress) progress(text, 0, 0);

  int start = 0, length = 0;
  GetTrackExtent(track, &start, &length);
  const int64_t first = start, end = static_cast<int64_t>(start) + std::max(length, 0);
  int64_t pos = first;
  std::vector<uint8_t> batch(static_cast<size_t>(kRawBatchSectors) * kSector);
  bool ok = true, wroteHeaderSpace = false, writeFailed = false, storeFailed = false;
  int64_t lastPercent = 0;

  // Stores whole sectors in the file, the sink or the consumer's buffer; false when they could
  // not be stored (a failed write, a sink that stopped, a Cancel while the consumer held them).
  auto store = [&](uint8_t* sectors, int n) -> bool {
    if (toFile) {
      bool written = true;
      if (cdg) {
        written = WriteAll(file, sectors, static_cast<size_t>(n) * kSector);
      } else {
        if (!wroteHeaderSpace) {
          uint8_t zero[pcm::kWavHeaderBytes] = {};
          written = WriteAll(file, zero, sizeof zero);
          wroteHeaderSpace = true;
        }
        written = written && audioOnly.Feed(sectors, n * kSector);
      }
      if (!written) {
        writeFailed = true;
        rep.writeError = errno;
        return false;
      }
    } else if (sink) {
      if (!sink->TakeSectors(sectors, n)) return false;
    } else {
      std::memcpy(pathOrBuffer, sectors, static_cast<size_t>(n) * kSector);
      dataEvent->Set();
      // The consumer resets the event once it has taken the batch; a Cancel ends the wait.
      while (true) {
        const int got = platform::WaitForClearOrSet(*dataEvent, abort, kHandOverStepMs);
        if (got == 0) break;
        if (got == 1) {
          rep.sectorsRead += n;
          rep.aborted = true;
          return false;
        }
        // The consumer is still busy with the batch before: the UI thread goes on meanwhile.
        PumpIfUiThread(false);
      }
    }
    rep.sectorsRead += n;
    if (sectorsOut) *sectorsOut = n;
    return true;
  };

  // With cdg every sector waits for the sectors that complete its packs; the corrected sectors
  // are stored in batches of 26, as they are read.
  RwSectorAligner aligner;
  std::vector<uint8_t> ready(static_cast<size_t>(kRawBatchSectors) * kSector);
  int readyCount = 0;
  auto collect = [&](bool got) {
    if (!got || ++readyCount < kRawBatchSectors) return true;
    readyCount = 0;
    return store(ready.data(), kRawBatchSectors);
  };
  auto slot = [&] { return ready.data() + static_cast<size_t>(readyCount) * kSector; };
  // The held sectors take their last packs from the `count` sectors read after them, or none.
  auto finish = [&](const uint8_t* after, int count) {
    for (int k = 0; k < RwSectorAligner::kLagSectors; ++k)
      if (!collect(aligner.TakeBeyond(k < count ? after + static_cast<size_t>(k) * kSector + kAudio : nullptr, slot())))
        return false;
    const int n = readyCount;
    readyCount = 0;
    return n == 0 || store(ready.data(), n);
  };

  int readAfter = 0;  // sectors read after the held ones: of a batch that failed, or past the track
  while (pos < end) {
    if (abort && abort->IsSet()) {
      ok = false;
      rep.aborted = true;
      break;
    }
    const int n = static_cast<int>(std::min<int64_t>(kRawBatchSectors, end - pos));
    const SectorReadResult got = ReadCdSectors(pos, n, batch.data(), abort);
    if (got.aborted) {
      ok = false;
      rep.aborted = true;
      break;
    }
    if (got.sectors < n) {
      // Past 90 % the rest of the track is given up; below, the read has failed.
      if (lastPercent <= 90) ok = false;
      readAfter = got.sectors;
      break;
    }
    lastPercent = (pos - first) * 100 / (end - first);
    if (lastPercent > 0 && progress) progress(text, static_cast<int>(lastPercent), 0);
    bool stored = true;
    if (cdg)
      for (int s = 0; s < n && stored; ++s) stored = collect(aligner.Take(batch.data() + static_cast<size_t>(s) * kSector, slot()));
    else
      stored = store(batch.data(), n);
    if (!stored) {
      ok = false;
      storeFailed = true;
      break;
    }
    pos += n;
    PumpIfUiThread(false);
  }
  if (cdg && !rep.aborted && !storeFailed) {
    // The packs of a track's last sectors reach into the sectors after it, when the disc has them.
    if (pos == end) {
      readAfter = static_cast<int>(std::clamp<int64_t>(DiscEnd() - end, 0, RwSectorAligner::kLagSectors));
      if (readAfter > 0) {
        const SectorReadResult got = ReadCdSectors(end, readAfter, batch.data(), abort);
        readAfter = got.sectors;
        if (got.aborted) {
          ok = false;
          rep.aborted = true;
        }
      }
    }
    if (!rep.aborted && !finish(batch.data(), std::min(readAfter, RwSectorAligner::kLagSectors))) ok = false;
  }
  if (sectorsOut) *sectorsOut = static_cast<int>(rep.sectorsRead);
  if (!ok || rep.sectorsRead < end - first) rep.sectorsLost = end - first - rep.sectorsRead;

  if (file) {
    // The header states the size of what the file really holds.
    if (!cdg && wroteHeaderSpace && !writeFailed) {
      long size = std::ftell(file);
      if (size >= pcm::kWavHeaderBytes) {
        auto header = pcm::CdWavHeader(static_cast<uint32_t>(size - pcm::kWavHeaderBytes));
        if (std::fseek(file, 0, SEEK_SET) != 0 || !WriteAll(file, header.data(), header.size())) {
          ok = false;
          rep.writeError = errno;
        }
      }
    }
    // What stdio still held reaches the disk here: a full disk may show only now.
    if (std::fclose(file) != 0) {
      ok = false;
      if (rep.writeError == 0) rep.writeError = errno;
    }
    // A track read that failed or was cancelled leaves no part of a track behind.
    if (!ok) std::remove(pathOrBuffer);
  }
  return ok;
}

}  // namespace

bool ReadRawTrack(int track, char* pathOrBuffer, bool cdg, int* sectorsOut, ProgressCallback progress,
                  platform::Event* abort, platform::Event* dataEvent, RawReadReport* report) {
  if (!pathOrBuffer) return false;
  return ReadTrack(track, pathOrBuffer, nullptr, cdg, sectorsOut, progress, abort, dataEvent, report);
}

bool ReadRawTrackToSink(int track, RawSectorSink& sink, bool cdg, ProgressCallback progress, platform::Event* abort,
                        RawReadReport* report) {
  return ReadTrack(track, nullptr, &sink, cdg, nullptr, progress, abort, nullptr, report);
}

bool GetTrackExtent(int track, int* start, int* length) { return GetTocExtent(track, start, length); }

bool SetCdSpeed(int readSpeed, int writeSpeed) {
  auto kb = [](int speed) -> uint64_t {
    return (speed >= 1 && speed <= 55) ? static_cast<uint64_t>(speed) * 176 : 0xFFFF;
  };
  const uint64_t r = kb(readSpeed), w = kb(writeSpeed);
  const uint8_t cdb[12] = {0xBB, 0x00, static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r),
                           static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 0, 0, 0, 0, 0, 0};
  return SendDriveCommand(cdb, sizeof cdb, Direction::None, nullptr, 0, kDriveCommandTimeoutMs).ok;
}
