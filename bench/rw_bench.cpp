// rw_bench: R-W subcode correction of raw sectors, with 0, 1 or 2 bad symbols in every pack.
// items_per_second is sectors per second on one core (a 52x drive reads about 3,900).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/cd/RwSubcode.h"
#include "tests/fixtures/DiscFixtures.h"

namespace {

constexpr size_t kSectors = 4096;

// Subcode blocks as a drive returns them: parity, symbol errors, then the disc's interleave.
std::vector<uint8_t> MakeBlocks(int badPerPack) {
  std::mt19937 rng(static_cast<unsigned>(badPerPack) + 1);
  std::vector<discfix::Pack> logical(kSectors * 4);
  for (auto& p : logical) {
    for (auto& s : p) s = static_cast<uint8_t>(rng() & 0x3F);
    p = discfix::WithParity(p);
    for (int e = 0; e < badPerPack; ++e) p[static_cast<size_t>((rng() % 12) * 2 + e)] ^= static_cast<uint8_t>(1 + rng() % 63);
  }
  std::vector<discfix::Pack> disc = discfix::Interleave(logical);
  std::vector<uint8_t> blocks(kSectors * 96);
  for (size_t p = 0; p < disc.size(); ++p) std::memcpy(&blocks[p * 24], disc[p].data(), 24);
  return blocks;
}

void BM_CorrectRwSubcode(benchmark::State& state) {
  const std::vector<uint8_t> blocks = MakeBlocks(static_cast<int>(state.range(0)));
  uint8_t history[kRwHistoryBytes] = {};
  uint8_t work[96];
  size_t s = 0;
  for (auto _ : state) {
    std::memcpy(work, &blocks[s * 96], 96);
    CorrectRwSubcode(work, history);
    benchmark::DoNotOptimize(work);
    if (++s == kSectors) s = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetLabel(std::to_string(state.range(0)) + " bad symbols per pack");
}
BENCHMARK(BM_CorrectRwSubcode)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
