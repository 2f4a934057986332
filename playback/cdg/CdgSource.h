#pragma once

#include <cstdint>
#include <string>

#include "playback/effects/CdgEffects.h"

// What a source of the CD+G engine hands its song to: the engine, on its reader thread.
class CdgSourceSink {
 public:
  virtual ~CdgSourceSink() = default;
  // False once the play is being stopped: the source reads no further.
  virtual bool Reading() const = 0;
  // The source is at the first frame it delivers; `skippedFrames` of the song lie before it.
  virtual void OnPositioned(uint32_t skippedFrames) = 0;
  // The next block of the song: its sound (the effects change it in place) and the subcode
  // recorded with it (none from a WAV file). False: the source reads no further.
  virtual bool OnBlock(uint8_t* audio, uint32_t audioBytes, const uint8_t* subcode, uint32_t subcodeBytes) = 0;
};

// The raw-sector splitter's callback for a source: hands each block to the CdgSourceSink given
// as the splitter's user pointer.
inline int SplitterToSink(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes, int, void* user) {
  return static_cast<CdgSourceSink*>(user)->OnBlock(audio, static_cast<uint32_t>(audioBytes), subcode,
                                                    static_cast<uint32_t>(subcodeBytes))
             ? 1
             : 0;
}

// One source of a CD+G song's sound and subcode: a track read from a drive, a raw-sector file or
// a WAV file, one class each. The engine reads every one the same way and never asks which it has.
class CdgSource {
 public:
  enum class End { Whole, Stopped, Failed };
  virtual ~CdgSource() = default;

  // The order the effects chain runs on this source's sound.
  virtual CdgEffectsOrder Order() const = 0;
  // Reads the song from startFrame to its end, block by block into the sink, on the engine's
  // reader thread. Whole: all of it was handed over; Stopped: the sink stopped it; Failed: it
  // could not be opened or read to its end, why in *why.
  virtual End Read(CdgSourceSink& sink, uint32_t startFrame, std::string* why) = 0;
  // From any thread: a Read that waits for outside data ends (the sink says it stopped, too).
  virtual void Stop() {}
  // Whether a helper of the source that did not end within its stop deadline is still held up;
  // waits up to waitMs for it. A new play waits for it, so that two reads are never mixed.
  virtual bool WaitLetGo(uint32_t waitMs) {
    (void)waitMs;
    return true;
  }
};
