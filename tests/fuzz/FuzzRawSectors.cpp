// The raw-sector splitter on any stream, cut into pieces of any size: every batch holds whole
// sectors, within the batch size asked for, and nothing is lost or made up.
#include <algorithm>

#include "platform/cd/RawSectorSplitter.h"
#include "tests/fuzz/Fuzz.h"

namespace {

constexpr int kSectorBytes = 2448, kAudioBytes = 2352, kSubcodeBytes = 96;

struct Count {
  int minSectors = 1, maxSectors = 1;
  long sectors = 0;
  bool finishing = false;
};

int OnBatch(uint8_t*, int audioBytes, const uint8_t*, int subcodeBytes, int sectors, void* user) {
  auto* c = static_cast<Count*>(user);
  if (sectors < 1 || sectors > c->maxSectors || (!c->finishing && sectors < c->minSectors) ||
      audioBytes != sectors * kAudioBytes || subcodeBytes != sectors * kSubcodeBytes)
    __builtin_trap();
  c->sectors += sectors;
  return 1;
}

}  // namespace

// The first three bytes choose the batch sizes and the size of the pieces; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Count count;
  count.minSectors = 1 + data[0] % 16;
  count.maxSectors = count.minSectors + data[1] % 40;
  const int piece = 1 + data[2] * 97;
  data += 3;
  size -= 3;
  CRawSectorSplitter splitter;
  if (!splitter.SetCallback(OnBatch, count.minSectors, count.maxSectors, &count)) return 0;
  for (size_t at = 0; at < size;) {
    const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(piece), size - at));
    if (!splitter.Feed(data + at, n)) __builtin_trap();
    at += static_cast<size_t>(n);
  }
  count.finishing = true;
  if (!splitter.Finish()) __builtin_trap();
  if (count.sectors != static_cast<long>((size + kSectorBytes - 1) / kSectorBytes)) __builtin_trap();
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<std::vector<uint8_t>> out;
  for (int sectors : {1, 5, 33}) {
    std::vector<uint8_t> s = {static_cast<uint8_t>(sectors), static_cast<uint8_t>(sectors * 3), 25};
    for (int i = 0; i < sectors * kSectorBytes + sectors * 7; ++i) s.push_back(static_cast<uint8_t>(i * 31));
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace fuzz
