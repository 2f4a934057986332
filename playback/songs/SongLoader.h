#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Brings a song's CD+G data into memory for the pack interpreter and, for containers, writes the
// song's audio into a file the audio player can read. The CD+G buffer belongs to this loader:
// another loader neither sees nor frees it.
class CSongLoader {
 public:
  CSongLoader() = default;
  ~CSongLoader() = default;
  CSongLoader(const CSongLoader&) = delete;
  CSongLoader& operator=(const CSongLoader&) = delete;

  // Source modes; none set means the KMA chunk split.
  void SetEmptyBufferMode(bool on) { emptyBuffer_ = on; }
  void SetCompanionMode(bool on) { companion_ = on; }
  void SetHeaderStripMode(bool on) { headerStrip_ = on; }

  // 1 on success, 0 on failure (after its message).
  int Load(const std::string& audioPath, const std::string& outputPath, uint32_t cdgSize);
  // Replaces the CD+G buffer by the whole file at path; false when it cannot be read.
  bool LoadCdgFile(const std::string& path);
  int FreeBuffers();
  int Stop() { return 1; }

  // The importer's bookkeeping of a track: its callback gets 1 when prepared and 3 when the rip's
  // writer is closed.
  using ImportCallback = int (*)(int event);
  void PrepareImport(ImportCallback callback, const std::string& sourceName, const std::string& targetName,
                     int value, int flag, const std::string& tempFolder);
  int CloseWriter(bool keep);
  const std::string& GetOutputName() const { return outputName_; }
  const std::string& GetTargetName() const { return targetName_; }

  const uint8_t* GetCdgBuffer() const { return cdg_.empty() ? nullptr : cdg_.data(); }
  uint8_t* GetCdgBuffer() { return cdg_.empty() ? nullptr : cdg_.data(); }
  uint32_t GetCdgSize() const { return static_cast<uint32_t>(cdg_.size()); }

 private:
  int LoadCompanion(const std::string& audioPath);
  int StripHeader(const std::string& audioPath, const std::string& outputPath);
  int SplitContainer(const std::string& audioPath, const std::string& outputPath);

  bool emptyBuffer_ = false;
  bool companion_ = false;
  bool headerStrip_ = false;
  std::vector<uint8_t> cdg_;
  std::string sourceName_, targetName_, outputName_;
  ImportCallback importCallback_ = nullptr;
  int importValue_ = 0;
  int importFlag_ = 0;
};
