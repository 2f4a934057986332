// Cue sheets of any content, read into the TOC of a blank disc as a disc write reads them. The
// track files are probed through a reader that answers for any name with a track whose length
// follows from the name. Whatever the sheet says, the result is one of the reader's codes, no more
// tracks are taken than a disc holds, none is numbered past 99, and the tracks taken fit the disc.
#include <string>

#include "CueSheet.h"
#include "IniFile.h"
#include "Library.h"
#include "ResultText.h"
#include "tests/fuzz/Fuzz.h"

namespace zav {

namespace {
// The engine's messages of a failed sheet are many and tell nothing here.
class QuietLog : public ConsoleProgressLog {
 public:
  void Message(CCdxMessage* message) override { delete message; }
};
}  // namespace

ConsoleProgressLog& Log() {
  static QuietLog log;
  return log;
}

}  // namespace zav

namespace {

uint32_t Hash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// Track files by name: a name starting with "!" cannot be read; any other is one track of audio
// (or, by its hash, of data) whose length follows from the name.
class NamedTracks : public CCdxCDReader {
 public:
  int GetDeviceInfo(CCdxDeviceInfo&) override { return 1; }
  int WaitReady(uint32_t, CCdxMedium&) override { return 1; }
  int Mount(CCdxMedium& medium) override {
    name_ = medium.GetName();
    return !name_.empty() && name_[0] != '!';
  }
  int Unmount(bool) override { return 1; }
  CCdxMedium* CurrentMedium() override { return &medium_; }
  int ReadTOC(CCdxTOC& toc, uint32_t) override {
    const uint32_t h = Hash(name_);
    CCdxSession session;
    session.state = h % 17 == 0 ? kPfcSessionOpen : kPfcSessionClosed;
    CCdxTrack track;
    track.indices = {0, 1 + h % 40000};
    track.medium = name_;
    track.dataMode = static_cast<int>(h >> 8) % 3 == 0 ? 1 : 0;
    session.tracks.push_back(track);
    toc.sessions.push_back(session);
    return 1;
  }
  int OpenTrack(const CCdxTrack&, uint32_t) override { return 0; }
  int CloseTrack() override { return 1; }
  int Read(uint32_t, uint8_t*, uint32_t* done) override {
    *done = 0;
    return 0;
  }

 private:
  std::string name_;
  CCdxMedium medium_;
};

}  // namespace

// The first byte chooses the disc: tracks already on it, its capacity and whether the session
// stays open; the rest is the sheet.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  fuzz::TempFile sheet(data + 1, size - 1, ".inf");
  if (!sheet.Ok()) return 0;

  CCdxTOC toc;
  toc.capacity = choice & 0x80 ? 360000 : 30000;
  CCdxSession session;
  for (int i = 0; i < (choice & 0x03); ++i) {
    CCdxTrack t;
    t.indices = {150, 4500};
    session.tracks.push_back(t);
  }
  toc.sessions.push_back(session);
  if (choice & 0x04) toc.sessions.push_back(CCdxSession());  // not a blank disc of one session
  const int before = toc.TrackTot();
  uint32_t freeBefore = 0;
  toc.TOCSize(&freeBefore);

  NamedTracks reader;
  int cdg = -1;
  const int code = zav::ReadCueSheet(&reader, toc, &cdg, sheet.Path(), (choice >> 3) & 1);
  if (cdg != 0 && cdg != 1) __builtin_trap();
  if (code != zav::kOk && code != zav::kInvalidInput && code != zav::kDiscInvalid && code != zav::kNoSpace &&
      code != zav::kInvalidMusicFile)
    __builtin_trap();
  if (code == zav::kOk) {
    const int added = toc.TrackTot() - before;
    if (toc.TrackTot() > zav::kMaxTracks) __builtin_trap();
    if (added > 0 && (toc.firstTrack < 1 || toc.firstTrack + toc.TrackTot() - 1 > zav::kMaxTracks)) __builtin_trap();
    uint64_t taken = 0;
    for (size_t i = static_cast<size_t>(before); i < toc.sessions[0].tracks.size(); ++i) {
      const CCdxTrack& t = toc.sessions[0].tracks[i];
      if (t.indices.size() < 2) __builtin_trap();
      taken += t.Length();
    }
    if (taken > freeBefore) __builtin_trap();
  }
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  auto seed = [](uint8_t choice, const std::string& text) {
    std::vector<uint8_t> s{choice};
    s.insert(s.end(), text.begin(), text.end());
    return s;
  };
  return {
      // What the disc write writes: a karaoke disc with pre-gaps.
      seed(0x80, "[ROVEroZizaz]\nCDG = 1\n\n[TRACK00]\nPathName = /temp/01-a.wav\nCtrl = 2\nIndex00 = 0\n\n"
                 "[TRACK01]\nPathName = /temp/02-b.mp3\nCtrl = 2\nIndex00 = 150\n"),
      // Every key of the format.
      seed(0x88, "[ROVEroZizaz]\nFirstTrackNumber=5\nUPC=0123456789012\nCDTEXT_Enable=1\nCDTEXT_Title=\"T\"\n"
                 "CDTEXT_Artist=A\nCDTEXT_Language=9\n[Track00]\nPathName=/x.wav\nIndex00=200\nPause=50\n"
                 "Index01=100\nIndex02=4000000000\nISRC=USABC1234567\nCDTEXT_Title=One\nCDTEXT_Artist=B\n"
                 "[Track01]\nPathName=!broken.wav\n"),
      seed(0x01, "[ROVEroZizaz]\nFirstTrackNumber=4294967295\n[Track00]\nPathName=/a.wav\n[Track02]\nPathName=/c.wav\n"),
      seed(0x80, "; a gap\n[roverozizaz]\n[track00]\npathname=/a.wav\n[track01]\npathname=\n[track02]\npathname=/b.wav\n"),
  };
}

}  // namespace fuzz
