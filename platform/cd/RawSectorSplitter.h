#pragma once

#include <cstdint>
#include <memory>

// Cuts a stream of raw 2448-byte CD sectors (2352 bytes of audio, then 96 bytes of subcode) into
// batches of whole sectors, the audio of a batch in one buffer and its subcode in another, and
// hands every batch to a callback. The stream may arrive in pieces of any size.
class CRawSectorSplitter {
 public:
  // Return nonzero to go on, 0 to refuse the batch (it then stays as it was). The audio may be
  // changed in place (the engines run their effects on it before copying it out).
  using BatchCallback = int (*)(uint8_t* audio, int audioBytes, const uint8_t* subcode,
                                int subcodeBytes, int sectors);
  using BatchCallbackUser = int (*)(uint8_t* audio, int audioBytes, const uint8_t* subcode,
                                    int subcodeBytes, int sectors, void* user);

  static constexpr int kMaxSectorsLimit = 1024;

  CRawSectorSplitter() = default;
  ~CRawSectorSplitter();
  CRawSectorSplitter(const CRawSectorSplitter&) = delete;
  CRawSectorSplitter& operator=(const CRawSectorSplitter&) = delete;

  // Stores the callback and sets up for batches of min..max sectors (min at least 1, max at most
  // 1024 and not below min). False, with nothing left allocated, when the buffers cannot be had.
  bool SetCallback(BatchCallback callback, int minSectors, int maxSectors);
  bool SetCallback(BatchCallbackUser callback, int minSectors, int maxSectors, void* user);

  // False when the callback refused a batch; the caller then stops feeding.
  bool Feed(const uint8_t* bytes, int count);
  // Completes a partial last sector with zeros and hands over what is left, even when shorter
  // than min. False when the callback refused.
  bool Finish();

  void Free();
  void Release();

  bool IsReady() const { return ready_; }
  int MinSectors() const { return minSectors_; }
  int MaxSectors() const { return maxSectors_; }
  int CarriedBytes() const { return carried_; }
  int BatchSectors() const { return sectors_; }

 private:
  bool SetUp(int minSectors, int maxSectors);
  bool AddSector(const uint8_t* sector);
  bool DeliverBatch();

  std::unique_ptr<uint8_t[]> carry_;
  int carried_ = 0;
  std::unique_ptr<uint8_t[]> audio_;
  int audioBytes_ = 0;
  std::unique_ptr<uint8_t[]> subcode_;
  int subcodeBytes_ = 0;
  int sectors_ = 0;
  int minSectors_ = 0;
  int maxSectors_ = 0;
  bool ready_ = false;
  BatchCallback callback_ = nullptr;
  BatchCallbackUser callbackUser_ = nullptr;
  void* user_ = nullptr;
};
