// reg_bench: reading the settings file's text, with one binary value of 2 MB written over many
// continuation lines (the size where a parse that is not linear takes seconds).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/RegFormat.h"

namespace {

std::string BigHiveText(size_t bytes) {
  using namespace platform::reg;
  std::vector<uint8_t> blob(bytes);
  uint32_t x = 1;
  for (auto& b : blob) b = static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  HiveData hive;
  KeyData& key = hive[std::string(1, 'k')];
  key.path = std::string(1, 'K');
  key.values[std::string("big")] = {std::string("Big"), Value::Bin(std::move(blob))};
  return FormatRegText(hive, "HKEY_CURRENT_USER");
}

void BM_ParseBinaryValue(benchmark::State& state) {
  const std::string text = BigHiveText(static_cast<size_t>(state.range(0)));
  const std::string root = "HKEY_CURRENT_USER";
  for (auto _ : state) {
    platform::reg::HiveData hive;
    std::string error;
    bool ok = platform::reg::ParseRegText(text, root, hive, &error);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseBinaryValue)->Arg(64 << 10)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
