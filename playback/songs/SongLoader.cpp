/*
 * Implements CSongLoader's source modes and the importer's bookkeeping. Load checks the mode flags
 * in a fixed order: empty buffer, companion .cdg file, header strip, then the KMA chunk split. The
 * first two fill only the CD+G buffer. The last two write audio to outputPath, and the split also
 * fills the buffer. Files are held by unique_ptr so early returns close them, while a finished
 * copy closes its output explicitly to see a close error. CloseWriter reads the flag and callback
 * that PrepareImport stored.
 */
#include "playback/songs/SongLoader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "playback/songs/CdgReader.h"
#include "platform/kma/KmaFile.h"
#include "playback/songs/SongFiles.h"
#include "shell/UiServices.h"

namespace {

// Deleter for unique_ptr, so every return path closes an open file.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

int CSongLoader::Load(const std::string& audioPath, const std::string& outputPath, uint32_t cdgSize) {
  if (emptyBuffer_) {
    // Fills a zeroed buffer of cdgSize bytes without reading any file; a size of 0 leaves it
    // empty, and GetCdgBuffer then gives nullptr.
    cdg_.assign(cdgSize, 0);
    return 1;
  }
  // The first set flag decides the path, so companion mode takes precedence over header strip
  // mode.
  if (companion_) return LoadCompanion(audioPath);
  if (headerStrip_) return StripHeader(audioPath, outputPath);
  return SplitContainer(audioPath, outputPath);
}

bool CSongLoader::LoadCdgFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  const std::string found = songfiles::FindIgnoringCase(path);
  // On failure the current buffer is kept unchanged.
  if (found.empty() || !songfiles::ReadWhole(found, bytes)) return false;
  cdg_ = std::move(bytes);
  return true;
}

int CSongLoader::FreeBuffers() {
  // Swapping with an empty vector releases the capacity, which clear would keep.
  std::vector<uint8_t>().swap(cdg_);
  return 1;
}

int CSongLoader::LoadCompanion(const std::string& audioPath) {
  // "song.mp3" becomes "song.CDG", and the case-insensitive search then also finds "song.cdg". A
  // path shorter than 3 characters gives "", which finds nothing and leads to the message.
  const std::string path = audioPath.size() >= 3 ? audioPath.substr(0, audioPath.size() - 3) + "CDG" : "";
  const std::string found = songfiles::FindIgnoringCase(path);
  std::vector<uint8_t> bytes;
  if (found.empty() || !songfiles::ReadWhole(found, bytes)) {
    AfxMessageBox("Error opening MP3+G file.");
    return 0;
  }
  // An empty .cdg file fails without a message and keeps the current buffer.
  if (bytes.empty()) return 0;
  cdg_ = std::move(bytes);
  return 1;
}

int CSongLoader::StripHeader(const std::string& audioPath, const std::string& outputPath) {
  File in(std::fopen(audioPath.c_str(), "rb"));
  if (!in) return 0;
  File out(std::fopen(outputPath.c_str(), "wb"));
  if (!out) return 0;
  // Everything after the KMA header is copied as it stands, in blocks of 1 MiB.
  if (std::fseek(in.get(), static_cast<long>(kma::kHeaderBytes), SEEK_SET) != 0) return 0;
  std::vector<uint8_t> block(1048576);
  size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), in.get())) > 0) {
    if (std::fwrite(block.data(), 1, got, out.get()) != got) return 0;
  }
  // release stops the deleter from closing the file a second time; fclose's result reports a
  // failed final write.
  return std::fclose(out.release()) == 0 ? 1 : 0;
}

int CSongLoader::SplitContainer(const std::string& audioPath, const std::string& outputPath) {
  File in(std::fopen(audioPath.c_str(), "rb"));
  if (!in) {
    AfxMessageBox("Error opening KMA file");
    return 0;
  }
  File out(std::fopen(outputPath.c_str(), "wb"));
  if (!out) {
    AfxMessageBox("Write error on WMA!");
    return 0;
  }
  const std::optional<kma::Header> h = kma::ReadHeader(in.get());
  // The counts come from the file: no count may ask for more than the file holds.
  struct stat st {};
  // When the header or fstat fails, the counts are bounded against 0 bytes, and a default header
  // stands in for a missing one.
  const uint64_t fileBytes = h && ::fstat(fileno(in.get()), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  const kma::Counts counts = kma::BoundedCounts(h.value_or(kma::Header()), fileBytes);
  // The buffer is sized to the bounded CD+G count before SplitChunks writes into it.
  cdg_.assign(counts.cdg, 0);
  if (!kma::SplitChunks(in.get(), out.get(), counts.audio, counts.cdg, cdg_.data())) return 0;
  return std::fclose(out.release()) == 0 ? 1 : 0;
}

void CSongLoader::PrepareImport(ImportCallback callback, const std::string& sourceName,
                                const std::string& targetName, int value, int flag,
                                const std::string& tempFolder) {
  importCallback_ = callback;
  sourceName_ = sourceName;
  targetName_ = targetName;
  importValue_ = value;
  importFlag_ = flag;
  // Only a lower-case "kma" ending counts, so "x.kma" gives tempFolder + "out.wav", while "x.KMA"
  // keeps its own name.
  const bool container = sourceName.size() >= 3 && sourceName.compare(sourceName.size() - 3, 3, "kma") == 0;
  outputName_ = container ? tempFolder + "out.wav" : sourceName;
  if (importCallback_) importCallback_(1);
}

int CSongLoader::CloseWriter(bool keep) {
  // With flag 1, nothing changes and no callback runs.
  if (importFlag_ == 1) return 1;
  if (!keep) {
    // When the rip is not kept and a CD+G reader exists, the output name becomes that reader's
    // source file.
    if (CCDGReader* reader = GetCdgReader()) outputName_ = reader->GetSourceFile();
    if (importCallback_) importCallback_(3);
  }
  return 1;
}
