/*
 * Cuts a byte stream into raw sectors and gathers them into batches. Feed first completes a
 * carried partial sector, then adds whole sectors and keeps any tail in the carry. It delivers
 * once the batch reaches min, while AddSector delivers by itself at max. A refused batch keeps its
 * counters, so its sectors are offered again together with later ones. Nothing is fed until SetUp
 * has succeeded, and Finish pads and flushes the rest.
 */
#include "platform/cd/RawSectorSplitter.h"

#include <cstring>
#include <new>

#include "platform/vdisc/VdiscTypes.h"

namespace {
constexpr int kSector = platform::vdisc::kSectorBytes;
constexpr int kAudio = platform::vdisc::kAudioBytes;
constexpr int kSubcode = platform::vdisc::kSubcodeBytes;
}  // namespace

CRawSectorSplitter::~CRawSectorSplitter() { Release(); }

bool CRawSectorSplitter::SetCallback(BatchCallback callback, int minSectors, int maxSectors) {
  callback_ = callback;
  callbackUser_ = nullptr;
  user_ = nullptr;
  return SetUp(minSectors, maxSectors);
}

bool CRawSectorSplitter::SetCallback(BatchCallbackUser callback, int minSectors, int maxSectors,
                                     void* user) {
  callback_ = nullptr;
  callbackUser_ = callback;
  user_ = user;
  return SetUp(minSectors, maxSectors);
}

// Clamps before allocating. For example, (0, 5000) becomes 1..1024, and (2000, 10) first raises
// max to 2000, then both drop to 1024. The buffers are zeroed and sized for max sectors.
bool CRawSectorSplitter::SetUp(int minSectors, int maxSectors) {
  if (minSectors < 1) minSectors = 1;
  if (maxSectors > kMaxSectorsLimit) maxSectors = kMaxSectorsLimit;
  if (maxSectors < minSectors) maxSectors = minSectors;
  // A min above the limit would make max follow it past the limit.
  if (maxSectors > kMaxSectorsLimit) minSectors = maxSectors = kMaxSectorsLimit;
  // Drops earlier buffers and any partial batch or carry, so a repeated setup starts empty.
  Free();
  carry_.reset(new (std::nothrow) uint8_t[kSector]());
  audio_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(maxSectors) * kAudio]());
  subcode_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(maxSectors) * kSubcode]());
  if (!carry_ || !audio_ || !subcode_) {
    Free();
    return false;
  }
  minSectors_ = minSectors;
  maxSectors_ = maxSectors;
  ready_ = true;
  return true;
}

void CRawSectorSplitter::Free() {
  carry_.reset();
  audio_.reset();
  subcode_.reset();
  carried_ = 0;
  audioBytes_ = 0;
  subcodeBytes_ = 0;
  sectors_ = 0;
  ready_ = false;
}

void CRawSectorSplitter::Release() { Free(); }

bool CRawSectorSplitter::DeliverBatch() {
  // With neither callback set, the batch counts as taken and is dropped.
  int go = 1;
  if (callbackUser_)
    go = callbackUser_(audio_.get(), audioBytes_, subcode_.get(), subcodeBytes_, sectors_, user_);
  else if (callback_)
    go = callback_(audio_.get(), audioBytes_, subcode_.get(), subcodeBytes_, sectors_);
  // On refusal the counts stay, so the same sectors remain in the batch.
  if (!go) return false;
  audioBytes_ = 0;
  subcodeBytes_ = 0;
  sectors_ = 0;
  return true;
}

bool CRawSectorSplitter::AddSector(const uint8_t* sector) {
  // A batch left full by a refusal is offered again rather than written past its end.
  if (sectors_ >= maxSectors_ && !DeliverBatch()) return false;
  std::memcpy(audio_.get() + audioBytes_, sector, kAudio);
  std::memcpy(subcode_.get() + subcodeBytes_, sector + kAudio, kSubcode);
  audioBytes_ += kAudio;
  subcodeBytes_ += kSubcode;
  ++sectors_;
  // A batch reaching max goes out at once, before Feed's min check; a refusal still leaves this
  // sector added.
  if (sectors_ == maxSectors_) return DeliverBatch();
  return true;
}

bool CRawSectorSplitter::Feed(const uint8_t* bytes, int count) {
  // An empty or negative count succeeds, even before setup.
  if (count <= 0) return true;
  if (!ready_ || !bytes) return false;
  if (carried_ > 0) {
    // Example: with 1000 bytes carried and 3000 fed, 1448 complete the sector and 1552 remain, too
    // few for the loop, so they become the new carry.
    const int take = count < kSector - carried_ ? count : kSector - carried_;
    std::memcpy(carry_.get() + carried_, bytes, take);
    carried_ += take;
    bytes += take;
    count -= take;
    if (carried_ < kSector) return true;
    // The sector is in the batch whatever the callback answers, so the carry is spent.
    carried_ = 0;
    if (!AddSector(carry_.get())) return false;
  }
  while (count >= kSector) {
    if (!AddSector(bytes)) return false;
    bytes += kSector;
    count -= kSector;
  }
  if (count > 0) {
    std::memcpy(carry_.get(), bytes, count);
    carried_ = count;
  }
  // Batches below min wait for later feeds or for Finish.
  if (sectors_ >= minSectors_ && !DeliverBatch()) return false;
  return true;
}

bool CRawSectorSplitter::Finish() {
  if (!ready_) return true;  // nothing was ever held
  if (carried_ > 0) {
    // Zeros fill the missing part so the last sector is whole.
    std::memset(carry_.get() + carried_, 0, kSector - carried_);
    carried_ = 0;
    if (!AddSector(carry_.get())) return false;
  }
  // Whatever remains goes out, even when it is fewer than min sectors.
  if (sectors_ >= 1) return DeliverBatch();
  return true;
}
