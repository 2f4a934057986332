// The names of songs, from their tags and from their file names by the field order: any tags,
// any base name and any field order give names that are whole UTF-8 when what they came from
// was, tag names of at most 64 bytes, and a file name made of them that stays a plain name in its
// folder.
//
// Input: five bytes choosing the field names, four choosing the separators, one saying whether
// the file carries tags; then NUL-separated: the base name, title, author, album artist, album
// title, track, track number.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/text/TextCodec.h"
#include "shell/Util.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/fuzz/FuzzUi.h"

namespace {

class TagReader : public SongMediaReader {
 public:
  long long DurationMs(const std::string&) override { return 1000; }
  bool ReadHeaderInfo(const std::string&, Tags& tags) override {
    tags = tags_;
    return tagged_;
  }
  bool OpenMp3gZip(const std::string&, const std::string&, std::string&) override { return false; }
  Tags tags_;
  bool tagged_ = false;
};

const char* const kFields[] = {"Artist", "Title", "DiscID", "Track", "&This", "", "Other"};

void NameOrTrap(const std::string& name) {
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7F) __builtin_trap();
  if (!name.empty() && name.find_first_not_of('.') == std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  fuzz::WorkDir();
  fuzz::InstallSilentUi();
  static TagReader reader;
  if (GetUtil()->MediaReader() != &reader) CreateUtil({&reader, {}});
  // The field order is written when it changes, in one write of the settings file.
  static std::vector<uint8_t> order;
  if (!std::equal(data, data + 9, order.begin(), order.end())) {
    order.assign(data, data + 9);
    platform::reg::WriteBatch batch;
    for (int i = 0; i < 5; ++i)
      // A value that cannot be written leaves the default order, which the names are fuzzed with too.
      (void)platform::reg::WriteProfileString("Default", "DFO Field " + std::to_string(i + 1), kFields[data[i] % 7]);
    for (int i = 0; i < 4; ++i)
      (void)platform::reg::WriteProfileInt("Default", "DFO Sep " + std::to_string(i + 1), data[5 + i] % 10);
  }
  reader.tagged_ = data[9] & 1;

  std::vector<std::string> parts(7);
  size_t part = 0;
  for (size_t i = 10; i < size; ++i) {
    if (data[i] == 0 && part + 1 < parts.size()) ++part;
    else parts[part] += static_cast<char>(data[i]);
  }
  reader.tags_ = {parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]};
  bool whole = true;
  for (const std::string& p : parts) whole = whole && textcodec::IsValidUtf8(p);

  std::string artist, title, discId, track;
  GetUtil()->GetSongInfo("/songs/" + parts[0] + ".mp3", artist, title, discId, track);
  for (const std::string* field : {&artist, &title, &discId, &track})
    if (whole && !textcodec::IsValidUtf8(*field)) __builtin_trap();
  // Names from tags are cut to 64 bytes; a name missing from the tags comes from the file name.
  if (whole && reader.tagged_) {
    const bool titled = !parts[1].empty(), authored = !parts[2].empty() || !parts[3].empty();
    if ((titled || authored) && (discId.size() > 64 || track.size() > 64)) __builtin_trap();
    if ((titled && title.size() > 64) || (authored && artist.size() > 64)) __builtin_trap();
  }

  std::string name;
  GetUtil()->FormatSongFileName(name, artist, title, discId, track);
  NameOrTrap(name);
  if (whole && !textcodec::IsValidUtf8(name)) __builtin_trap();
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  auto seed = [](std::vector<uint8_t> head, const std::vector<std::string>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) head.push_back(0);
      head.insert(head.end(), parts[i].begin(), parts[i].end());
    }
    return head;
  };
  return {
      // The default order, an untagged "Artist - Title" with underscores.
      seed({0, 1, 5, 5, 5, 1, 0, 0, 0, 0}, {"The_Band - Song_Name"}),
      // Four fields by " - ", and "&This" joining a field with the next part.
      seed({0, 1, 2, 3, 5, 2, 2, 2, 0, 0}, {"A - B - C - D"}),
      seed({0, 1, 4, 5, 5, 2, 2, 0, 0, 0}, {"A - B - C"}),
      // Tags longer than 64 bytes, cut inside a character, with names that hold separators.
      seed({0, 1, 5, 5, 5, 1, 0, 0, 0, 1},
           {"file", std::string(63, 't') + "\xC3\xBC", "Au/thor", "", "Album \xE2\x82\xAC", "7", "7"}),
      seed({1, 0, 5, 5, 5, 8, 0, 0, 0, 1}, {"..", "..", "", ".", "", "", ""}),
  };
}

}  // namespace fuzz
