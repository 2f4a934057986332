#pragma once

// The recording engine: devices, media, tables of contents and the readers and writers that
// move sectors between them. Device 0 is the image device (it reads track files and disc images
// and writes disc images, and single tracks as .bin, .wav or .wma files); devices 1..n are the
// machine's CD drives (the emulated ones when they are chosen), read and written through MMC
// commands: device N is the drive layer's drive N-1.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/PcmFormat.h"

#define PFC_API __attribute__((visibility("default")))

namespace platform {
class Event;
}

inline constexpr uint32_t kPfcRawSector = pcm::kRawSectorBytes;
inline constexpr uint32_t kPfcAudioSector = pcm::kSectorAudioBytes;
inline constexpr uint32_t kPfcMaxBlock = 16;  // sectors per read or buffer
// Medium types of the image device and its capacities in sectors.
inline constexpr uint32_t kPfcImageTypeCd = 0x980000;
inline constexpr uint32_t kPfcImageTypeDvd = 0x3A0010;
inline constexpr uint32_t kPfcCdCapacity = 360000;
inline constexpr uint32_t kPfcDvdCapacity = 2304000;
// Bits of a medium's type.
inline constexpr uint32_t kPfcMediumRewritable = 1;
inline constexpr uint32_t kPfcMediumPressed = 2;  // a CD-ROM: it cannot be written
// Session states.
inline constexpr int kPfcSessionClosed = 0;
inline constexpr int kPfcSessionOpen = 4;  // blank and open

// A message of the engine, handed over to the log's message sink, which frees it.
struct PFC_API CCdxMessage {
  int code = 0;
  std::string text;
};

// The engine's log: its user derives from it.
class PFC_API CCdxLog {
 public:
  explicit CCdxLog(void* instance = nullptr);
  virtual int MessageBoxPFC(const char* text, const char* caption, unsigned type);
  // The message sink: takes over the message.
  virtual void Message(CCdxMessage* message);
  virtual int MessageBoxA(const char* text, const char* caption, unsigned type);
  virtual void MessageBoxKill();
  virtual void Signal(int what);
  virtual int Copies();
  virtual ~CCdxLog();

  // Engine side: builds a message and hands it to the sink.
  void Post(int code, const std::string& text);

 private:
  void* instance_;
};

class PFC_API CCdxAVInfo {
 public:
  void SetQuality(int v) { quality = v; }
  void SetBitRate(int v) { bitRate = v; }
  void SetChannels(int v) { channels = v; }
  void SetBits(int v) { bits = v; }
  void SetFrequency(int v) { frequency = v; }
  int quality = 0, bitRate = 0, channels = 2, bits = 16, frequency = 44100;
};

class PFC_API CCdxTextTrack {
 public:
  CCdxTextTrack() = default;
  CCdxTextTrack(std::string t, std::string a) : title(std::move(t)), artist(std::move(a)) {}
  std::string title, artist;
};

class PFC_API CCdxTextAlbum {
 public:
  std::string title, artist;
  int language = 9, text = 1, genre = 20;
};

class PFC_API CCdxTrack {
 public:
  bool NeedProcessing() const { return needProcessing; }
  void SetNeedProcessing(bool on) { needProcessing = on; }
  // Sectors of all its indices (pre-gap included).
  uint32_t Length() const;
  uint32_t IndexLength(size_t i) const { return i < indices.size() ? indices[i] : 0; }

  // The engine's two words for the track: its first sector (the LBA of index 1), and its length
  // after the pre-gap in the low 24 bits with the control bits above.
  uint32_t Word1() const { return address + IndexLength(0) - 150; }
  uint32_t Word2() const { return ((Length() - IndexLength(0)) & 0xFFFFFF) | uint32_t(control) << 24; }

  std::vector<uint32_t> indices;  // index 0 (pre-gap), index 1, ...
  // The sector of the source medium read first (for index 0); what lies before the medium's
  // first sector or after its last reads as silence with empty subcode.
  int64_t start = 0;
  uint32_t address = 0;  // address of index 0 on the disc, counted from MSF 00:00:00
  uint8_t control = 0;
  int dataMode = 0;  // 0 audio
  std::string isrc;
  bool isrcFlag = false;
  std::vector<CCdxTextTrack> texts;
  std::string medium;  // the file the track is read from; empty: the disc itself
  int fileType = 0;    // of an image-writer destination: 1 WAV or raw, 2 WMA
  CCdxAVInfo av;
  bool needProcessing = false;
};

class PFC_API CCdxSession {
 public:
  int TrackTot() const { return static_cast<int>(tracks.size()); }
  CCdxTrack* TrackGet(int i) { return i >= 0 && i < TrackTot() ? &tracks[i] : nullptr; }
  uint32_t SessionSize() const;
  bool NeedProcessing() const;
  int State() const { return state; }

  std::vector<CCdxTrack> tracks;
  int state = kPfcSessionOpen;
  int mode = 0;
};

class PFC_API CCdxTOC {
 public:
  int SessionTot() const { return static_cast<int>(sessions.size()); }
  CCdxSession* SessionGet(int i) { return i >= 0 && i < SessionTot() ? &sessions[i] : nullptr; }
  int TrackTot() const;
  // Used length in sectors (the end of the last written session); free length when asked.
  uint32_t TOCSize(uint32_t* freeLength = nullptr) const;
  // Address of a session's first sector.
  uint32_t SessionAddress(int session) const;
  void Clear();
  void CDTextSet(const CCdxTextAlbum& album);
  void CDTextEncode();
  // Places the tracks: each one's address follows the one before.
  void Relayout();

  static constexpr uint32_t kFlagCdText = 8;
  std::vector<CCdxSession> sessions;
  std::vector<CCdxTextAlbum> albums;
  std::string text;
  uint32_t flags = 0;
  uint32_t discWord1 = 0, discWord2 = 0;
  int firstTrack = 1;
  std::string upc;
  bool catalogFlag = false;
  std::vector<uint8_t> cdText;  // raw CD-Text packs once encoded
  uint32_t capacity = 0;        // sectors the medium holds; 0 = not set
};

class PFC_API CCdxMedium {
 public:
  void SetIndex(int i) { index_ = i; }
  void SetName(const char* name) { name_ = name ? name : ""; }
  void SetType(uint32_t type) { type_ = type; }
  void SetSize(uint32_t size) { size_ = size; }
  bool IsMounted() const { return mounted_; }
  bool IsCompatible() const { return compatible_; }
  bool IsValid() const { return valid_; }
  bool IsDVD() const { return dvd_; }
  bool IsBlank() const { return blank_; }
  uint32_t GetMediumType() const { return mediumType_; }
  const char* GetName() const { return name_.c_str(); }
  uint32_t GetSerial() const { return serial_; }
  int GetIndex() const { return index_; }
  uint32_t GetType() const { return type_; }
  uint32_t GetSize() const { return size_; }

  // Why a writer cannot write the medium, in words for the user (a DVD, a pressed CD, a disc
  // already written, too small); empty when it can or when nothing is known.
  const char* GetProblem() const { return problem_.c_str(); }

  // Engine side.
  void SetProblem(const std::string& text) { problem_ = text; }
  void SetState(bool mounted, bool compatible, bool valid, bool dvd, bool blank,
                uint32_t mediumType, uint32_t serial) {
    mounted_ = mounted, compatible_ = compatible, valid_ = valid, dvd_ = dvd, blank_ = blank;
    mediumType_ = mediumType, serial_ = serial;
  }

 private:
  int index_ = 0;
  std::string name_;
  uint32_t type_ = 0, size_ = 0;
  bool mounted_ = false, compatible_ = false, valid_ = false, dvd_ = false, blank_ = false;
  uint32_t mediumType_ = 0;
  uint32_t serial_ = 0xFFFFFFFFu;
  std::string problem_;
};

class PFC_API CCdxDeviceInfo {
 public:
  bool Virtual() const { return isVirtual; }
  bool HasChanger() const { return changer; }
  bool Reader(int = 0) const { return reader; }
  bool Writer(int = 0) const { return writer; }
  const uint32_t* ReadCapabilities() const { return readCaps; }
  int WriteRW() const { return writeRW; }
  int WriteCDTEXT() const { return writeCdText; }
  int WriteRAWSDAO() const { return writeRawSdao; }
  int WriteRAWMMC() const { return writeRawMmc; }
  int WriteBurnProof() const { return burnProof; }
  static constexpr uint32_t kReadsRw = 1u << 26;

  int deviceNumber = 0;
  // The short name the drive layer gives the drive ("sr0", or "vcd0" for an emulated drive): there
  // are no drive letters here.
  std::string root;
  std::string vendor, product, revision;
  uint32_t word1 = 0, word2 = 0;
  bool isVirtual = false, changer = false, reader = false, writer = false;
  uint32_t readCaps[4] = {};
  int writeRW = 0, writeCdText = 0, writeRawSdao = 0, writeRawMmc = 0, burnProof = 0;
  // Engine side: where the device's discs are (an emulated drive's folder, a real drive's node).
  std::string path;
  bool emulated = false;
};

class PFC_API CCdxCDChangerRange {
 public:
  int main = 1, first = 0, reject = 0, last = -1;
};

// A cluster of writer units: which of them are still writing.
class PFC_API CCdxActiveCluster {
 public:
  void SetTotActiveUnit(int n) { active_ = n; }
  bool IsAnyUnitActive() const { return active_ > 0; }

 private:
  int active_ = 0;
};

// The writer's block queue.
class PFC_API CCdxQueue {
 public:
  uint32_t blocks = 0, blockSize = 0;
  std::vector<uint8_t> memory;
};

class PFC_API CCdxDeviceMgr {
 public:
  CCdxDeviceMgr(int& result, uint32_t timeoutMs, CCdxLog* log, int, int);
  ~CCdxDeviceMgr();
  int DeviceTot(int, CCdxLog* log) const;
  int DeviceGet(int index, CCdxDeviceInfo& info, int, CCdxLog* log) const;

  // Engine side.
  const std::vector<CCdxDeviceInfo>& Devices() const { return devices_; }
  uint32_t TimeoutMs() const { return timeoutMs_; }

 private:
  std::vector<CCdxDeviceInfo> devices_;
  uint32_t timeoutMs_;
};

// Reader operations, in slot order.
class PFC_API CCdxCDReader {
 public:
  virtual ~CCdxCDReader() = default;
  virtual int GetDeviceInfo(CCdxDeviceInfo& info) = 0;
  virtual int WaitReady(uint32_t timeoutMs, CCdxMedium& medium) = 0;
  virtual int Mount(CCdxMedium& medium) = 0;
  virtual int Unmount(bool eject) = 0;
  virtual CCdxMedium* CurrentMedium() = 0;
  virtual int ReadTOC(CCdxTOC& toc, uint32_t size) = 0;
  virtual int OpenTrack(const CCdxTrack& track, uint32_t flags) = 0;
  virtual int CloseTrack() = 0;
  // Reads up to 16 sectors of the open track, 2448 bytes each (audio and the sector's 96 subcode
  // bytes); *done = sectors read.
  virtual int Read(uint32_t sectors, uint8_t* out, uint32_t* done) = 0;
};

// Writer operations, in slot order.
class PFC_API CCdxCDWriter {
 public:
  virtual ~CCdxCDWriter() = default;
  virtual int UnitTot() = 0;
  virtual int UnitInfo(int unit, CCdxDeviceInfo& info) = 0;
  virtual int Eject() = 0;
  virtual int WaitReady(uint32_t timeoutMs, CCdxMedium& medium) = 0;
  virtual int Mount(CCdxMedium& medium) = 0;
  virtual int Release() = 0;
  virtual CCdxMedium* CurrentMedium() = 0;
  virtual int ReadTOC(CCdxTOC& toc) = 0;
  virtual uint32_t SessionGap(int session) = 0;
  virtual int BeginWrite(CCdxTOC& toc, int mode, CCdxQueue* queue, uint32_t flags) = 0;
  // Finishes the disc, or when the write failed or was aborted leaves it as it was.
  virtual int EndWrite() = 0;
  virtual int BeginSession(int session) = 0;
  virtual int EndSession() = 0;
  virtual int BeginTrack(const CCdxTrack& track) = 0;
  virtual int EndTrack() = 0;
  // A buffer for up to 16 sectors of 2448 bytes.
  virtual uint8_t* GetBuffer(uint32_t sectors) = 0;
  virtual int Commit(uint32_t sectors) = 0;
  virtual int Write() = 0;
  // The reason of the last failure, for the log.
  virtual std::string LastError() = 0;
};

// Write flags.
inline constexpr uint32_t kPfcWriteTest = 0x0100;
inline constexpr uint32_t kPfcWriteRaw = 0x0200;
inline constexpr uint32_t kPfcWriteRw = 0x0400;
inline constexpr uint32_t kPfcWriteRawCopy = 0x0800;
inline constexpr uint32_t kPfcWriteCdText = 0x2000;
inline constexpr uint32_t kPfcWriteFile = 0x4000;
// Track read flags.
inline constexpr uint32_t kPfcReadLastTrack = 0x40000000;
inline constexpr uint32_t kPfcReadRaw = 0x1800;

PFC_API CCdxCDReader* CDReaderOpen(int device, int value, const CCdxCDChangerRange* range,
                                   CCdxLog* log, platform::Event* abort);
PFC_API void CDReaderClose(CCdxCDReader* reader);
PFC_API CCdxCDWriter* CDWriterOpen(const int* units, int one, int unitCount, int value,
                                   const CCdxCDChangerRange* range, CCdxLog* log,
                                   platform::Event* abort);
PFC_API void CDWriterClose(CCdxCDWriter* writer);
PFC_API CCdxQueue* QueueAllocate(uint32_t blocks, uint32_t blockSize, int third, CCdxLog* log,
                                 int burnProof, int);
PFC_API void QueueFree(CCdxQueue* queue);
PFC_API int FilterDrive(int device, bool on, CCdxLog* log);

// The online lookup client. The server is "host" or "host/path" (path "/dblookup" when none is
// given) at the port (0: 80); without a host a query finds nothing.
struct PFC_API CCdxCDDBEntry {
  std::string artist, title;
  std::vector<std::string> tracks;
};
PFC_API int CDDBInit(int enabled, const char* server, int port, int);
// The user and host names of the hello part ("auto": the system's).
PFC_API void CDDBSetHello(const char* user, const char* host);
PFC_API int CDDBQuery(CCdxTOC& toc, std::vector<CCdxCDDBEntry>& entries);
PFC_API int CDDBDecode(CCdxTOC& toc, const CCdxCDDBEntry& entry);
PFC_API void CDDBDeinit();

// The file title of a path (its last part).
PFC_API std::string CdxGetFileTitle(const std::string& path);

// Where the image writer puts its image when the medium names none: a setting of the engine.
PFC_API std::string PfcDefaultImagePath();
