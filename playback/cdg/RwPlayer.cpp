/*
 * Drives the CD+G renderer from a buffer of 24-byte R-W packs. Each turn reads a clock of sample
 * frames, either an attached one or one derived from the milliseconds since Start. It turns the
 * frames passed since the previous turn into a range of pack indexes and decodes each pack in that
 * range into one renderer call. Start either runs that loop on a thread until Stop clears
 * running_, or leaves the owner to call Poll. lastPosition_ carries the clock reading from one
 * turn to the next, and an optional appended-bytes counter holds the walk back to packs already
 * written.
 */
#include "playback/cdg/RwPlayer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Event.h"
#include "platform/sync/Priority.h"
#include "playback/cdg/RwRenderer.h"

namespace {

int64_t SteadyMs() {
  // A steady clock: a change of the system time during a song must not make the picture jump.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

MRwPlayer::MRwPlayer(MRwRenderer* renderer) : renderer_(renderer), nowMs_(SteadyMs) {}

MRwPlayer::~MRwPlayer() { Stop(); }

// A null buffer forces size 0, so Poll's last pack index becomes -1 and no pack is ever read.
void MRwPlayer::SetBuffer(const uint8_t* buffer, uint32_t size) {
  buffer_ = buffer;
  size_ = buffer ? size : 0;
}

void MRwPlayer::AttachClock(const std::atomic<uint32_t>* framesPlayed) {
  AttachClock([framesPlayed] { return framesPlayed ? framesPlayed->load(std::memory_order_relaxed) : 0u; });
}

void MRwPlayer::AttachClock(ClockFn clock) {
  attached_ = true;
  clock_ = std::move(clock);
}

void MRwPlayer::SetFreeRunning() {
  attached_ = false;
  clock_ = nullptr;
}

void MRwPlayer::SetTimeSource(std::function<int64_t()> nowMs) {
  nowMs_ = nowMs ? std::move(nowMs) : std::function<int64_t()>(SteadyMs);
}

// An attached clock is returned as it stands. The free-running clock converts milliseconds to
// frames at 44.1 frames per millisecond: 1000 ms gives 44100 frames, which is 300 packs of 147
// frames.
uint32_t MRwPlayer::ReadClock() {
  if (attached_) return clock_ ? clock_() : 0;
  int64_t elapsed = nowMs_() - startMs_;
  // If the time source steps backwards, the previous reading is repeated, so the clock never runs
  // back.
  if (elapsed < lastReportedMs_) elapsed = lastReportedMs_;
  lastReportedMs_ = elapsed;
  const double frames = static_cast<double>(elapsed) * 441.0 / 10.0;
  // Saturates instead of wrapping, so a very long run stops the clock rather than restarting it at
  // zero.
  if (frames >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(frames);
}

void MRwPlayer::Start(bool ownThread) {
  if (running_.load()) return;
  running_ = true;
  // lastReportedMs_ is reset before the first reading, so a value left from an earlier run cannot
  // hold the new clock. The first Poll then starts from the pack the clock is at now.
  startMs_ = nowMs_();
  lastReportedMs_ = 0;
  lastPosition_ = ReadClock();
  if (!ownThread) return;
  const int priority = platform::reg::GetProfileInt("Default", "AutoPlayCDGDisplayPriority", 1);
  // The flag is set before the thread exists, so IsThreadActive is already true once it can run.
  // On failure both flags are rolled back so Start can be called again.
  threadActive_ = true;
  try {
    thread_ = std::thread(&MRwPlayer::ThreadMain, this, priority);
  } catch (const std::system_error& e) {
    platform::DebugTrace("CD+G interpreter thread not started: %s\n", e.what());
    threadActive_ = false;
    running_ = false;
  }
}

void MRwPlayer::Stop() {
  if (!running_.load()) return;
  running_ = false;
  // The thread is joined before the buffer is cleared, so it is no longer reading the buffer.
  // SetBuffer must be called again before the next Start.
  if (thread_.joinable()) thread_.join();
  buffer_ = nullptr;
  size_ = 0;
  lastPosition_ = 0;
  startMs_ = 0;
}

void MRwPlayer::ThreadMain(int priority) {
  platform::SetThreadPriority(priority);
  // Without a buffer the thread ends at once. The 4 ms sleep only happens when a turn walked no
  // pack, so a catch-up walk runs straight through.
  if (buffer_ && size_ > 0) {
    // A few milliseconds between turns: the picture is never more than that behind its clock.
    while (running_.load(std::memory_order_relaxed)) {
      if (Poll() <= 0) platform::SleepMs(4);
    }
  }
  threadActive_ = false;
}

// Walks packs [lastPosition_/147, position/147), capped at the last pack index. For example, 0 to
// 1470 frames walks packs 0 to 9; a move within one pack walks none and returns 0.
int MRwPlayer::Poll() {
  const uint32_t position = ReadClock();
  if (position == lastPosition_) return -1;
  const int64_t limit = static_cast<int64_t>(size_ / kPackBytes) - 1;
  const int64_t first = std::min<int64_t>(lastPosition_ / kFramesPerPack, limit);
  int64_t end = std::min<int64_t>(position / kFramesPerPack, limit);
  bool waiting = false;
  if (appended_) {
    // Packs not yet appended are not read; the clock waits at the first of them.
    const int64_t whole = static_cast<int64_t>(
        std::min<uint64_t>(appended_->load(std::memory_order_acquire), size_) / kPackBytes);
    // With first 5, end 12 and 8 whole packs appended, packs 5 to 7 are walked and lastPosition_
    // becomes 8 * 147 = 1176, so the next turn resumes at pack 8.
    if (end > whole) {
      end = std::max(first, whole);
      waiting = true;
    }
  }
  int walked = 0;
  // Checking running_ lets Stop cut a long catch-up walk short.
  for (int64_t n = first; n < end && running_.load(std::memory_order_relaxed); ++n) {
    Dispatch(buffer_ + n * kPackBytes);
    ++walked;
  }
  lastPosition_ = waiting ? static_cast<uint32_t>(end * kFramesPerPack) : position;
  return walked;
}

// Red is symbol bits 5-2 of the high byte, green is its bits 1-0 followed by bits 5-4 of the low
// byte, and blue is low bits 3-0. Multiplying by 17 spreads 0-15 over 0-255 (15 * 17 = 255). For
// example, high 0x3C with low 0 gives 0x0000FF.
uint32_t MRwPlayer::DecodeColour(uint8_t high, uint8_t low) {
  const uint32_t red = (high >> 2) & 0x0F;
  const uint32_t green = ((high & 0x03) << 2) | ((low >> 4) & 0x03);
  const uint32_t blue = low & 0x0F;
  return (red * 17) | ((green * 17) << 8) | ((blue * 17) << 16);
}

void MRwPlayer::LoadColourTable(const uint8_t* data, int first, uint32_t* remembered) {
  uint32_t colours[8];
  for (int i = 0; i < 8; ++i) colours[i] = DecodeColour(data[2 * i], data[2 * i + 1]);
  // An unchanged table is not passed on, because each renderer load makes the whole screen due for
  // conversion.
  if (std::memcmp(colours, remembered, sizeof colours) == 0) return;
  std::memcpy(remembered, colours, sizeof colours);
  renderer_->LoadColours(first, 8, colours);
}

void MRwPlayer::Dispatch(const uint8_t* pack) {
  if (!renderer_ || (pack[0] & 0x3F) != 9) return;  // mode 1, item 1: CD+G graphics
  // The instruction's data field starts at byte 4 of the pack.
  const uint8_t* data = pack + 4;
  switch (pack[1] & 0x3F) {
    case kMemoryPreset:
      renderer_->MemoryPreset(data[0] & 0x3F);
      break;
    case kBorderPreset:
      renderer_->BorderPreset(data[0] & 0x3F);
      break;
    case kTileBlock:
    case kTileBlockXor: {
      // The channel is built from bits 4-5 of the first two data bytes; only channels 0 and 1 are
      // drawn.
      const int channel = ((data[0] & 0x30) >> 2) | ((data[1] & 0x30) >> 4);
      if (channel > 1) break;
      const int colour0 = data[0] & 0x0F, colour1 = data[1] & 0x0F;
      // A signed row byte above 80 becomes row 18, past the last row, which the renderer answers
      // with a refresh instead of a draw.
      const int row = static_cast<int8_t>(data[2]) > 80 ? 18 : data[2] & 0x1F;
      const int column = data[3] & 0x3F;
      if ((pack[1] & 0x3F) == kTileBlock) {
        // The 12 bytes after the position are the row symbols, one per pixel row of the tile.
        renderer_->DrawTile(row, column, colour0, colour1, data + 4);
      } else {
        renderer_->XorTile(row, column, colour0, colour1, data + 4);
      }
      break;
    }
    case kScrollPreset:
      // data[0] low nibble is the fill colour; data[1] carries the horizontal command (bits 4-5)
      // and offset (bits 0-2); data[2] carries the vertical command (bits 4-5) and offset (bits
      // 0-3).
      renderer_->ScrollPreset(data[0] & 0x0F, (data[1] >> 4) & 3, data[1] & 7, (data[2] >> 4) & 3,
                              data[2] & 0x0F);
      break;
    case kScrollCopy:
      renderer_->ScrollCopy((data[1] >> 4) & 3, data[1] & 7, (data[2] >> 4) & 3, data[2] & 0x0F);
      break;
    case kDefineTransparent:
      renderer_->SetTransparentColour(data[0] & 0x3F);
      break;
    case kLoadColoursLow:
      // Entries 0-7 and 8-15 each keep their own remembered copy for the comparison.
      LoadColourTable(data, 0, coloursLow_);
      break;
    case kLoadColoursHigh:
      LoadColourTable(data, 8, coloursHigh_);
      break;
    default:
      break;
  }
}
