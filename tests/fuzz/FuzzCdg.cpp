// The CD+G interpreter and renderer on any stream: every pack is interpreted up to a clock past
// the end, and the picture is painted as a viewer would.
#include <atomic>

#include "playback/cdg/RwOffscreen.h"
#include "playback/cdg/RwPlayer.h"
#include "playback/cdg/RwRenderer.h"
#include "tests/fixtures/CdgStream.h"
#include "tests/fuzz/Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MRwRenderer renderer(OffscreenDevices());
  RwOffscreenWindow window({0, 0, MRwRenderer::kWidth, MRwRenderer::kHeight});
  renderer.AttachWindow(&window);
  std::atomic<uint32_t> frames{0};
  {
    MRwPlayer player(&renderer);
    player.SetBuffer(data, static_cast<uint32_t>(size));
    player.AttachClock(&frames);
    player.Start(false);
    // Halfway, then past the end: 147 sample frames a pack.
    frames = static_cast<uint32_t>(size / 24 / 2 * 147);
    player.Poll();
    frames = static_cast<uint32_t>((size / 24 + 2) * 147);
    player.Poll();
    player.Stop();
  }
  RwImageCanvas canvas(MRwRenderer::kWidth, MRwRenderer::kHeight);
  renderer.PaintWindow(&window, canvas);
  renderer.DetachWindow(&window);
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  using cdgfix::CdgStream;
  std::vector<std::vector<uint8_t>> out;
  cdgfix::TileRows rows{};
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(0x15 << (i % 2));
  std::array<cdgfix::Rgb4, 8> colours{};
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = {static_cast<int>(i * 2), 15, static_cast<int>(15 - i)};
  out.push_back(CdgStream().MemoryPreset(1).BorderPreset(2).LoadColours(false, colours).LoadColours(true, colours).Bytes());
  out.push_back(CdgStream().MemoryPreset(0).Tile(0, 0, 1, 2, rows).Tile(17, 49, 3, 4, rows, true).Empty(4).Bytes());
  out.push_back(CdgStream().ScrollPreset(5, 1, 3, 2, 7).ScrollCopy(2, 5, 1, 11).Transparent(3).PadTo(40).Bytes());
  return out;
}

}  // namespace fuzz
