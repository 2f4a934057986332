#pragma once

// Where the engine's readers take sectors from: a track file or a disc image.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vdisc/DiscInfo.h"

namespace pfc {

class SectorSource {
 public:
  virtual ~SectorSource() = default;
  virtual int64_t Sectors() const = 0;
  // One 2448-byte sector; sectors outside 0 .. Sectors()-1 read as silence with empty subcode.
  // Without `subcode` the caller does not use the sector's subcode, and a source need not read it.
  virtual bool ReadSector(int64_t lba, uint8_t* out, bool subcode, std::string* error) = 0;
};

// A disc: its description, the index-0 length of each track (track 1: the 150 sectors before
// the first stored one) and its sectors.
struct DiscLayout {
  platform::vdisc::DiscInfo info;
  std::vector<uint32_t> pregaps;
};

// A WAV (44100 Hz 16-bit stereo PCM), MP3 or WMA file as one audio track; with the .cdg of the
// same base name beside it as its subcode, read only when a sector's subcode is asked for and
// only as far as the track goes. Track files and .cdg files are regular files only. Compressed files are decoded into a file of the
// private temp folder with a name of its own, removed with the source.
std::unique_ptr<SectorSource> OpenTrackFile(const std::string& path, std::string* error);


// Disc image files of the image device.
bool IsImageFile(const std::string& path);
bool ReadImageLayout(const std::string& path, DiscLayout* layout, std::string* error);
std::unique_ptr<SectorSource> OpenImageSectors(const std::string& path, std::string* error);
inline constexpr uint64_t kImageHeaderBytes = 16384;
std::string FormatImageHeader(const DiscLayout& layout);

}  // namespace pfc
