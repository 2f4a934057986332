// The WAV reader on any file: the header is judged, and an accepted file is read to its end in
// buffers of the engines' size.
#include <vector>

#include "playback/RiffWaveReader.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/fuzz/Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TempFile file(data, size, ".wav");
  if (!file.Ok()) return 0;
  CRiffWaveReader reader;
  if (reader.Open(file.Path()) != S_OK) return 0;
  std::vector<uint8_t> buffer(30576);
  uint64_t total = 0;
  while (true) {
    uint32_t got = 0;
    if (reader.Read(static_cast<uint32_t>(buffer.size()), buffer.data(), &got) != S_OK || got == 0) break;
    total += got;
    // Never more than the header promised, nor more than the file holds.
    if (total > reader.GetDataSize() || total > size) __builtin_trap();
  }
  reader.Close();
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  namespace pf = fixtures::pcm;
  const auto data = fixtures::ToBytes(fixtures::StereoSine(440, 0.05, 9000, 9000));
  std::vector<std::vector<uint8_t>> out;
  out.push_back(pf::PcmWav(data));
  out.push_back(pf::RiffFile("WAVE", {{"LIST", {'I', 'N', 'F', 'O'}}, {"fmt ", pf::FmtBody(1, 2, 44100, 16)},
                                      {"fact", {1, 0, 0, 0}}, {"data", data}}));
  out.push_back(pf::RiffFile("WAVE", {{"fmt ", pf::FmtBody(0xFFFE, 2, 44100, 16, true, 22, pf::ExtensibleExtra(16))},
                                      {"data", std::vector<uint8_t>(data.begin(), data.begin() + 1001)}}));
  return out;
}

}  // namespace fuzz
