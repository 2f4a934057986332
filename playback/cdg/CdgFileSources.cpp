/*
 * Plays two kinds of file source into a sink: raw sector files go through a splitter in batches,
 * and WAV audio is handed over in whole chunks. Each Read reports Stopped, Whole, or Failed with a
 * reason, and a file that was cut short or changed counts as failed.
 */
#include "playback/cdg/CdgFileSources.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/fs/Fs.h"
#include "platform/cd/RawSectorSplitter.h"
#include "platform/wav/RiffWaveReader.h"
#include "playback/audio/HResult.h"

namespace {

CdgSource::End Failed(std::string* why, const std::string& text) {
  if (why) *why = text;
  return CdgSource::End::Failed;
}

}  // namespace

CdgSource::End CdgRawFileSource::Read(CdgSourceSink& sink, uint32_t, std::string* why) {
  std::FILE* file = std::fopen(path_.c_str(), "rb");
  if (!file) return Failed(why, "the raw-sector file cannot be opened");
  CRawSectorSplitter splitter;
  if (!splitter.SetCallback(&SplitterToSink, kBatchSectors, kBatchSectors, &sink)) {
    std::fclose(file);
    return Failed(why, "no memory for the splitter");
  }
  sink.OnPositioned(0);
  // The file's stamp at opening is compared at the end to catch truncation or writes made during
  // play.
  const std::optional<platform::fs::FileStamp> opened = platform::fs::StampOf(fileno(file));
  std::vector<uint8_t> piece(kReadBytes);
  uint64_t read = 0;
  while (sink.Reading()) {
    const size_t got = std::fread(piece.data(), 1, piece.size(), file);
    if (got == 0) break;
    read += got;
    if (!splitter.Feed(piece.data(), static_cast<int>(got))) break;
  }
  // Read to its end, the file must have given all it held when it was opened, and held still.
  bool whole = !std::ferror(file);
  // With no stamp available, only a stream error can mark the read as incomplete.
  if (opened) {
    const std::optional<platform::fs::FileStamp> now = platform::fs::StampOf(fileno(file));
    if (read < opened->size || (now && platform::fs::WrittenSince(*opened, *now))) whole = false;
  }
  std::fclose(file);
  if (!sink.Reading()) return End::Stopped;
  if (!whole) return Failed(why, "the raw-sector file was cut or changed while it played");
  // Finish is reached only for a whole file that is still wanted. The sink is then checked again,
  // since it may stop during Finish.
  splitter.Finish();
  return sink.Reading() ? End::Whole : End::Stopped;
}

CdgSource::End CdgWavSource::Read(CdgSourceSink& sink, uint32_t startFrame, std::string* why) {
  CRiffWaveReader wav;
  if (wav.Open(path_) != S_OK) return Failed(why, "the WAV file cannot be played: " + wav.GetErrorText());
  std::vector<uint8_t> chunk(kChunkBytes);
  int64_t skipped = 0;
  // Skipping stops one chunk short of the start, at 4 bytes per frame. A start frame of 0 gives a
  // negative target, so nothing is skipped.
  const int64_t skipTo = static_cast<int64_t>(startFrame) * 4 - kChunkBytes;
  while (skipped < skipTo) {
    uint32_t got = 0;
    // A read error or an early end stops the skip, and the position then reports only what was
    // really skipped.
    if (wav.Read(kChunkBytes, chunk.data(), &got) != S_OK || got == 0) break;
    skipped += got;
  }
  sink.OnPositioned(static_cast<uint32_t>(skipped / 4));
  while (sink.Reading()) {
    uint32_t got = 0;
    // A failed read counts as the end of the data.
    if (wav.Read(kChunkBytes, chunk.data(), &got) != S_OK) got = 0;
    if (got > 0 && !sink.OnBlock(chunk.data(), got, nullptr, 0)) return End::Stopped;
    // A short chunk is the last one.
    if (got < kChunkBytes) {
      // The end of a WAV file that was cut or changed while it played is no end of the song.
      if (wav.EndedShort()) return Failed(why, "the WAV file was cut or changed while it played");
      return End::Whole;
    }
  }
  return End::Stopped;
}
