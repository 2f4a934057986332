// The WAV reader on any file: the header is judged as the engines and as the encoder judge it, and
// a file the engines accept is read to its end in buffers of their size.
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "platform/wav/RiffWaveReader.h"
#include "platform/wav/WaveFile.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/fuzz/Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TempFile file(data, size, ".wav");
  if (!file.Ok()) return 0;
  {
    namespace wav = platform::wav;
    const int fd = ::open(file.Path(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    wav::Layout layout;
    const wav::Fault fault = wav::ReadLayout(fd, size, wav::Accept::kPcm8Or16, &layout);
    ::close(fd);
    // The header read from the bytes in memory is the one read from the file.
    wav::Layout inMemory;
    if (wav::ReadLayout(data, size, size, wav::Accept::kPcm8Or16, &inMemory) != fault ||
        inMemory.dataOffset != layout.dataOffset || inMemory.dataSize != layout.dataSize ||
        inMemory.haveFormat != layout.haveFormat || inMemory.format.extra != layout.format.extra)
      __builtin_trap();
    // Accepted data lies inside the file, behind a format the encoder can take.
    if (fault == wav::Fault::kNone &&
        (layout.dataOffset + layout.dataSize > size || layout.dataSize > layout.declaredDataSize ||
         !wav::Accepts(wav::Accept::kPcm8Or16, layout.format)))
      __builtin_trap();
  }
  CRiffWaveReader reader;
  if (reader.Open(file.Path()) != platform::media::S_OK) return 0;
  std::vector<uint8_t> buffer(30576);
  uint64_t total = 0;
  while (true) {
    uint32_t got = 0;
    if (reader.Read(static_cast<uint32_t>(buffer.size()), buffer.data(), &got) != platform::media::S_OK || got == 0)
      break;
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
