#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/PcmFormat.h"
#include "platform/sync/Event.h"

class RawSectorSink;

// What the reader needs of the drives when it rips a track, handed to it by whoever rips: the
// importer gives the device manager's reading drive.
class CdgReaderDrive {
 public:
  virtual ~CdgReaderDrive() = default;
  // The TOC of the disc in the reading drive is loaded (read again when the disc changed).
  virtual bool PrepareToc() = 0;
  virtual int TrackSeconds(int track) = 0;
  // Waits until the reading drive is ready (or the abort event is set).
  virtual bool WaitReady() = 0;
  // Raw sectors with corrected subcode when subcode is set, else a WAV file. *writeError gets the
  // errno of a write into the file that failed.
  virtual bool RipTrack(const std::string& path, int track, bool subcode, int* writeError) = 0;
  // The same rip with the sectors handed to the sink as they are read.
  virtual bool RipTrackTo(RawSectorSink& sink, int track, bool subcode) = 0;
  // Whether a rip keeps the subcode (a karaoke import).
  virtual bool RipSubcode() = 0;
  // The folder for the rip's temporary file, ending with a slash.
  virtual std::string TempFolder() = 0;
};

// Reads one CD+G song on a worker thread, from a file of raw 2448-byte sectors or from a track of
// the disc in the reading drive, collecting its audio and its subcode in two buffers.
class CCDGReader {
 public:
  static constexpr int kSectorBytes = pcm::kRawSectorBytes;
  static constexpr int kAudioSectorBytes = pcm::kSectorAudioBytes;
  static constexpr int kSubcodeSectorBytes = pcm::kSectorSubcodeBytes;
  static constexpr int kBatchSectors = 13;
  static constexpr int kBatchAudio = kBatchSectors * kAudioSectorBytes;      // 30576
  static constexpr int kBatchSubcode = kBatchSectors * kSubcodeSectorBytes;  // 1248
  static constexpr int kRingBatches = 16;
  // How long Stop waits for the worker before it leaves the join to the destructor.
  static constexpr uint32_t kStopWaitMs = 30000;

  // drive: what a rip reads the disc through; none: only files can be read.
  explicit CCDGReader(CdgReaderDrive* drive = nullptr);
  virtual ~CCDGReader();
  CCDGReader(const CCDGReader&) = delete;
  CCDGReader& operator=(const CCDGReader&) = delete;

  // An empty path leaves the reader in drive mode (false).
  bool SetSourceFile(const std::string& path);
  const std::string& GetSourceFile() const { return source_; }
  void SetTrack(int track) { track_ = track; }
  int GetTrack() const { return track_; }
  // Drive mode: the file the track is ripped into (else a temporary file that goes again).
  void SetTargetPath(const std::string& path) { target_ = path; }
  // Drive mode: the track goes to the sink as it is read, and into no file.
  void SetTargetSink(RawSectorSink* sink) { sink_ = sink; }

  bool Reset();
  // 0 the worker runs; 1 not reset since the last start; 3 no TOC; 4 the track has no length.
  int Start(bool streaming);
  // Waits for the worker (with a deadline) when wait is set.
  void Stop(bool fileMode, bool wait);

  int GetSeconds() const { return seconds_; }
  platform::Event* GetDoneEvent();
  platform::Event* GetDataEvent();
  const uint8_t* GetAudioBuffer() const { return audio_.empty() ? nullptr : audio_.data(); }
  size_t GetAudioSize() const { return audio_.size(); }
  const uint8_t* GetSubcodeBuffer() const { return subcode_.empty() ? nullptr : subcode_.data(); }
  size_t GetSubcodeSize() const { return subcode_.size(); }
  // Bytes the read delivered, the short last batch by its own length.
  size_t GetAudioBytesRead() const { return audioRead_.load(); }
  size_t GetSubcodeBytesRead() const { return subcodeRead_.load(); }
  int GetBatches() const { return batches_.load(); }
  // The worker's outcome: the file was read to its end, or the rip wrote the whole track.
  bool Succeeded() const { return succeeded_.load(); }
  // Why the rip's file could not be written (an errno value; ENOSPC: the disk is full), 0 when
  // its writes went well. Read once the worker has ended.
  int GetWriteError() const { return writeError_.load(); }
  bool IsRunning() const { return running_.load(); }
  // Whether the worker managed to lower its own priority.
  bool PriorityLowered() const { return priorityLowered_.load(); }

  // Buffer sizes for a raw file of fileBytes: the subcode and audio of every sector, the partial
  // last one counted whole; the audio never less than the size the song length asks.
  static size_t SubcodeSizeForFile(uint64_t fileBytes);
  static int SecondsForSubcode(size_t subcodeBytes);
  static size_t AudioSizeForFile(uint64_t fileBytes, int seconds);

 private:
  CdgReaderDrive* drive_;
  void Worker();
  void ReadFile();
  void RipFromDrive();
  int OnBatch(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes);
  static int BatchThunk(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes,
                        int sectors, void* user);

  std::vector<uint8_t> subcode_;
  std::vector<uint8_t> audio_;
  std::string source_;
  std::string target_;
  RawSectorSink* sink_ = nullptr;
  int track_ = -1;
  bool canStart_ = false;
  std::atomic<bool> running_{false};
  std::thread worker_;
  int seconds_ = 0;
  bool streaming_ = false;
  std::atomic<int> batches_{0};
  size_t subcodeCopied_ = 0;
  std::atomic<size_t> audioRead_{0};
  std::atomic<size_t> subcodeRead_{0};
  std::atomic<bool> succeeded_{false};
  std::atomic<int> writeError_{0};
  std::atomic<bool> priorityLowered_{false};
  platform::Event workerEnded_;
};

// The most recently constructed reader that still lives.
CCDGReader* GetCdgReader();
