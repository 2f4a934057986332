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
#include "platform/cd/RwSubcode.h"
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
  uint8_t history[kRwHistoryBytes] = {};
  std::vector<uint8_t> batch(static_cast<size_t>(kRawBatchSectors) * kSector);
  bool ok = true, wroteHeaderSpace = false, writeFailed = false;
  int64_t lastPercent = 0;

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
      rep.sectorsLost = end - pos;
      break;
    }
    lastPercent = (pos - first) * 100 / (end - first);
    if (lastPercent > 0 && progress) progress(text, static_cast<int>(lastPercent), 0);
    if (cdg)
      for (int s = 0; s < n; ++s) CorrectRwSubcode(batch.data() + static_cast<size_t>(s) * kSector + kAudio, history);
    if (toFile) {
      bool written = true;
      if (cdg) {
        written = WriteAll(file, batch.data(), static_cast<size_t>(n) * kSector);
      } else {
        if (!wroteHeaderSpace) {
          uint8_t zero[pcm::kWavHeaderBytes] = {};
          written = WriteAll(file, zero, sizeof zero);
          wroteHeaderSpace = true;
        }
        written = written && audioOnly.Feed(batch.data(), n * kSector);
      }
      if (!written) {
        ok = false;
        writeFailed = true;
        rep.writeError = errno;
        rep.sectorsLost = end - pos;
        break;
      }
    } else if (sink) {
      if (!sink->TakeSectors(batch.data(), n)) {
        ok = false;
        rep.sectorsLost = end - pos;
        break;
      }
    } else {
      std::memcpy(pathOrBuffer, batch.data(), static_cast<size_t>(n) * kSector);
      dataEvent->Set();
      // The consumer resets the event once it has taken the batch; a Cancel ends the wait.
      bool cancelled = false;
      while (true) {
        const int got = platform::WaitForClearOrSet(*dataEvent, abort, kHandOverStepMs);
        if (got == 0) break;
        if (got == 1) {
          cancelled = true;
          break;
        }
        // The consumer is still busy with the batch before: the UI thread goes on meanwhile.
        PumpIfUiThread(false);
      }
      if (cancelled) {
        rep.sectorsRead += n;
        pos += n;
        ok = false;
        rep.aborted = true;
        break;
      }
    }
    pos += n;
    rep.sectorsRead += n;
    if (sectorsOut) *sectorsOut = n;
    PumpIfUiThread(false);
  }
  if (sectorsOut) *sectorsOut = static_cast<int>(rep.sectorsRead);
  if (rep.aborted && rep.sectorsLost == 0) rep.sectorsLost = end - pos;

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
