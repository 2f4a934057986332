// Runs a harness without libFuzzer: its seeds, then a fixed number of deterministic mutations of
// them, so that the normal build and its tests keep every harness building and passing.
//
//   fuzz_<name>_driver [--runs N]         seeds and N mutations (default 300)
//   fuzz_<name>_driver --write-seeds DIR  writes the seeds as files, a corpus for libFuzzer
//   fuzz_<name>_driver FILE...            runs the given inputs (a crash libFuzzer found)
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/Fuzz.h"

namespace {

class Random {
 public:
  // A xorshift64 generator seeded deterministically, so the same seed yields the same mutations on
  // every run and machine.
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Returns 0 for n == 0 instead of taking a modulo by zero; callers use the result as an index or
  // count.
  size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }

 private:
  uint64_t state_;
};

// Caps every mutated input at 1 MiB after each change, so repeated inserts and splices cannot grow
// it without bound.
constexpr size_t kMaxSize = 1 << 20;

// One to four changes of the kinds that find parser faults: flipped bits, bytes set to edge
// values, cut or grown inputs, repeated or moved pieces, and pieces of another seed.
std::vector<uint8_t> Mutate(std::vector<uint8_t> in, const std::vector<std::vector<uint8_t>>& seeds, Random& r) {
  const int changes = 1 + static_cast<int>(r.Below(4));
  for (int c = 0; c < changes; ++c) {
    // Seven kinds: cases 0 to 5 act on the input itself, and the default (6) splices in a piece of
    // a seed.
    switch (r.Below(7)) {
      case 0:
        if (!in.empty()) in[r.Below(in.size())] ^= static_cast<uint8_t>(1u << r.Below(8));
        break;
      case 1: {
        static const uint8_t edges[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, '\\', '"', '\n', ',', ':'};
        if (!in.empty()) in[r.Below(in.size())] = edges[r.Below(sizeof edges)];
        break;
      }
      case 2:
        // The new size is in 0..size-1, so a cut always shortens the input and may empty it.
        if (!in.empty()) in.resize(r.Below(in.size()));
        break;
      case 3: {
        // The position runs from 0 to size inclusive, so bytes can be appended at the end or into
        // an empty input.
        const size_t at = r.Below(in.size() + 1);
        const size_t n = 1 + r.Below(16);
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<uint8_t>(r.Next());
        in.insert(in.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
        break;
      }
      case 4:
        if (!in.empty()) {
          const size_t from = r.Below(in.size());
          // n is 1 up to the bytes left after from, capped at 64, so the erase stays in range:
          // size 10 and from 7 give n in 1..3.
          const size_t n = 1 + r.Below(std::min<size_t>(in.size() - from, 64));
          in.erase(in.begin() + static_cast<long>(from), in.begin() + static_cast<long>(from + n));
        }
        break;
      case 5:
        if (!in.empty()) {
          const size_t from = r.Below(in.size());
          const size_t n = 1 + r.Below(std::min<size_t>(in.size() - from, 256));
          // The piece is copied out before the insert, because inserting can reallocate and
          // invalidate iterators into in.
          std::vector<uint8_t> piece(in.begin() + static_cast<long>(from), in.begin() + static_cast<long>(from + n));
          in.insert(in.begin() + static_cast<long>(r.Below(in.size() + 1)), piece.begin(), piece.end());
        }
        break;
      default: {
        // Seeds are never empty here, since main returns before mutating when the harness has
        // none.
        const auto& other = seeds[r.Below(seeds.size())];
        if (!other.empty()) {
          const size_t from = r.Below(other.size());
          const size_t n = 1 + r.Below(other.size() - from);
          const size_t at = r.Below(in.size() + 1);
          in.insert(in.begin() + static_cast<long>(at), other.begin() + static_cast<long>(from),
                    other.begin() + static_cast<long>(from + n));
        }
        break;
      }
    }
    if (in.size() > kMaxSize) in.resize(kMaxSize);
  }
  return in;
}

void RunOne(const std::vector<uint8_t>& input) {
  // An empty input is passed as a null pointer with size 0, as libFuzzer can also pass it.
  LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 300;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      // A value that is not a number parses as 0, which runs only the seeds and the empty input.
      runs = std::strtol(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--write-seeds") == 0 && i + 1 < argc) {
      const std::string dir = argv[++i];
      // The result is ignored, so an existing folder is reused; a real failure shows up when the
      // first seed cannot be written.
      mkdir(dir.c_str(), 0755);
      const auto seeds = fuzz::Seeds();
      for (size_t n = 0; n < seeds.size(); ++n) {
        std::ofstream out(dir + "/seed-" + std::to_string(n), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[n].data()), static_cast<std::streamsize>(seeds[n].size()));
        if (!out) {
          std::fprintf(stderr, "cannot write the seeds into %s\n", dir.c_str());
          return 1;
        }
      }
      std::printf("%zu seeds written to %s\n", seeds.size(), dir.c_str());
      return 0;
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: %s [--runs N | --write-seeds DIR | FILE...]\n", argv[0]);
      return 2;
    } else {
      files.push_back(argv[i]);
    }
  }
  // Given files, only they run: no seeds and no mutations.
  if (!files.empty()) {
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", f.c_str());
        return 1;
      }
      RunOne(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    }
    std::printf("%zu inputs ran\n", files.size());
    return 0;
  }
  const auto seeds = fuzz::Seeds();
  if (seeds.empty()) {
    std::fprintf(stderr, "the harness has no seeds\n");
    return 1;
  }
  for (const auto& s : seeds) RunOne(s);
  // The empty input always runs too, since every harness must handle size 0.
  RunOne({});
  Random r(20261215);
  // Mutation i starts from seed i modulo the seed count, so each seed is mutated in turn.
  for (long i = 0; i < runs; ++i) RunOne(Mutate(seeds[static_cast<size_t>(i) % seeds.size()], seeds, r));
  std::printf("%zu seeds and %ld mutations ran\n", seeds.size(), runs);
  return 0;
}
