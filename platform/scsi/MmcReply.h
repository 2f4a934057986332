#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/scsi/ScsiTransport.h"

// How the emulated drive words its answers: a CHECK CONDITION with fixed-format sense, a reply
// cut to the allocation length, and big-endian fields in and out.
namespace platform::scsi::mmc {

// Sense of the conditions the emulated drive reports: key, additional code, qualifier.
struct Sense {
  uint8_t key, asc, ascq;
};
inline constexpr Sense kNoMedium{0x02, 0x3A, 0x00};
inline constexpr Sense kTrayOpen{0x02, 0x3A, 0x02};
inline constexpr Sense kBecomingReady{0x02, 0x04, 0x01};
inline constexpr Sense kLongWrite{0x02, 0x04, 0x08};  // also: the write buffer is full, send again
inline constexpr Sense kIncompatibleMediumInstalled{0x02, 0x30, 0x00};
inline constexpr Sense kUnrecoveredRead{0x03, 0x11, 0x00};
inline constexpr Sense kWriteError{0x03, 0x0C, 0x00};
inline constexpr Sense kLossOfStreaming{0x03, 0x0C, 0x09};  // the buffer ran dry: an under-run
inline constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr Sense kOutOfRange{0x05, 0x21, 0x00};  // also: the disc is full
inline constexpr Sense kInvalidWriteAddress{0x05, 0x21, 0x02};
inline constexpr Sense kInvalidField{0x05, 0x24, 0x00};
inline constexpr Sense kParameterLength{0x05, 0x1A, 0x00};
inline constexpr Sense kInvalidParameter{0x05, 0x26, 0x00};
inline constexpr Sense kSequenceError{0x05, 0x2C, 0x00};
inline constexpr Sense kIncompatibleMedium{0x05, 0x30, 0x00};
inline constexpr Sense kCannotReadMedium{0x05, 0x30, 0x02};
inline constexpr Sense kSavingNotSupported{0x05, 0x39, 0x00};
inline constexpr Sense kRemovalPrevented{0x05, 0x53, 0x02};
inline constexpr Sense kIllegalModeForTrack{0x05, 0x64, 0x00};

ScsiResult Check(Sense sense, size_t length);
ScsiResult Good(size_t length);
// Copies a reply into the caller's buffer as far as both the allocation length and the buffer go.
ScsiResult Reply(const std::vector<uint8_t>& data, size_t allocation, uint8_t* buffer, size_t length);

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v);
void Put24(std::vector<uint8_t>& out, size_t at, uint32_t v);
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v);
uint32_t Get16(const uint8_t* p);
uint32_t Get24(const uint8_t* p);
uint32_t Get32(const uint8_t* p);
// Three bytes of minutes, seconds and frames (binary) of a block address counted from MSF 00:00:00,
// that is lba + 150.
void PutMsf(std::vector<uint8_t>& out, size_t at, int64_t lba);

}  // namespace platform::scsi::mmc
