#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/PlayedClock.h"
#include "platform/audio/WaveFormat.h"
#include "platform/sync/Event.h"

namespace platform::audio {

// A sound buffer the device plays in a loop, with a play cursor and events set when the cursor
// passes chosen offsets: what the CD+G engine writes its audio into. The writer locks a region,
// fills it in place and unlocks it, which hands it to the device; the device callback plays it
// from the buffer itself, without a lock. What has been played is silence afterwards, so a writer
// that falls behind is heard as silence, never as the audio of the previous lap. One writer.
class SoundRing {
 public:
  // Offset of a notification that fires when playing stops (Stop, or the end of a buffer played
  // once).
  static constexpr uint32_t kStopPosition = 0xFFFFFFFFu;
  struct Notification {
    uint32_t offset;
    Event* event;  // stays the caller's; must outlive the ring or the next SetNotifications
  };

  // Opens the device and makes a silent buffer of `bytes` (a whole number of frames). Null on
  // failure (also when the media module cannot be loaded), with the reason in *error. `clock`,
  // when given, is told of everything the device plays (configured for this format here, reset
  // by its owner); otherwise the ring keeps its own.
  static std::unique_ptr<SoundRing> Create(const OutputDevice& device, const WaveFormat& format,
                                           uint32_t bytes, std::string* error = nullptr,
                                           PlayedClock* clock = nullptr);
  virtual ~SoundRing() = default;
  SoundRing(const SoundRing&) = delete;
  SoundRing& operator=(const SoundRing&) = delete;

  // Only while stopped, as with DirectSound. An offset must lie inside the buffer or be kStopPosition.
  virtual bool SetNotifications(const std::vector<Notification>& positions) = 0;

  // Gives the region [offset, offset + bytes) of the buffer itself, split in two where it wraps
  // (the second part is null and 0 bytes long when it does not). One lock at a time; the region
  // holds what is still to be played there, silence elsewhere, and the device plays it once
  // Unlock has given it back. While playing, only a region the device has not been handed yet
  // can be locked: from the end of the last one given back up to a lap ahead of the play cursor
  // (false otherwise); a region the play cursor is in plays from the cursor on. Stopped, any
  // region can be locked, and a Play meanwhile starts when it is given back.
  virtual bool Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* bytes1, uint8_t** part2,
                    uint32_t* bytes2) = 0;
  virtual bool Unlock(uint8_t* part1, uint32_t bytes1, uint8_t* part2, uint32_t bytes2) = 0;

  virtual bool Play(bool looping) = 0;
  virtual bool Stop() = 0;
  virtual bool IsPlaying() const = 0;
  // Only while stopped and nothing is locked.
  virtual bool SetCurrentPosition(uint32_t offset) = 0;
  // The play cursor (the next byte the device takes) and the write cursor (here the same: the
  // device copies out of the buffer as it plays).
  virtual void GetCurrentPosition(uint32_t* play, uint32_t* write) const = 0;
  // Bytes handed to the device since the ring was made (it never wraps).
  virtual uint64_t TotalBytesPlayed() const = 0;
  // Of those, the bytes heard by now: the device plays what it was handed over the time it
  // lasts, after what the sound system still holds (see PlayedClock).
  virtual uint64_t HeardBytes() const = 0;
  virtual uint32_t Size() const = 0;
  virtual const WaveFormat& Format() const = 0;

 protected:
  SoundRing() = default;
};

}  // namespace platform::audio
