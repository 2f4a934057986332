// Copying a disc, with two drives in one pass or with one drive through a disc image.

#include <cstdio>

#include "CopyProcess.h"
#include "ExportGuard.h"
#include "Library.h"
#include "ResultText.h"

using namespace zav;

namespace {

// False for a null engine or a negative device. Otherwise DeviceGet's result decides, and it fills
// *info.
bool DeviceExists(CCdxDeviceMgr* engine, int device, CCdxDeviceInfo* info) {
  return engine && device >= 0 && engine->DeviceGet(device, *info, 0, &Log());
}

// Control bits, capacity and minimum track length of a TOC about to be written to a CD.
bool FixDupeToc(CCdxTOC& toc, bool repair) {
  // With repair false this only reports. RunPass calls it once to check and again with repair true
  // to change the TOC. It returns true when any rule below is broken.
  bool fault = false;
  for (CCdxSession& s : toc.sessions)
    for (CCdxTrack& t : s.tracks) {
      // For data tracks, bits 1 and 2 are kept and bit 2 is forced on. For audio tracks, bits 0, 1
      // and 3 are kept. So a data track with control 0x01 becomes 0x04, and an audio track with
      // 0x04 becomes 0x00.
      uint8_t want = t.dataMode != 0 ? static_cast<uint8_t>((t.control & 6) | 4) : static_cast<uint8_t>(t.control & 0x0B);
      if (want != t.control) {
        fault = true;
        if (repair) t.control = want;
      }
    }
  // From the second session on, the first open session that would end past a nonzero capacity is
  // dropped, together with every session after it.
  for (int i = 1; i < toc.SessionTot(); ++i) {
    CCdxSession& s = toc.sessions[i];
    if (s.state == kPfcSessionOpen && toc.capacity && toc.capacity < toc.SessionAddress(i) + s.SessionSize()) {
      fault = true;
      if (repair) toc.sessions.resize(i);
      break;
    }
  }
  // Each track needs at least 302 sectors after its index-0 part, and any shortfall is added to
  // indices[1]: 250 sectors gets 52 more. A track with fewer than two indices ends the check for
  // every later track and session.
  for (CCdxSession& s : toc.sessions) {
    bool stop = false;
    for (CCdxTrack& t : s.tracks) {
      if (t.indices.size() < 2) {
        stop = true;
        break;
      }
      uint32_t after = t.Length() - t.IndexLength(0);
      if (after < 302) {
        fault = true;
        if (repair) t.indices[1] += 302 - after;
      }
    }
    if (stop) break;
  }
  return fault;
}

// Every track is marked as needing processing, so CopyProcess writes all of it. The source's
// capacity is taken only when it is nonzero and smaller than the source's content; otherwise the
// destination keeps its own capacity.
void CopyToc(const CCdxTOC& from, CCdxTOC& to) {
  to.text = from.text;
  to.flags = from.flags;
  to.discWord1 = from.discWord1;
  to.discWord2 = from.discWord2;
  to.firstTrack = from.firstTrack;
  to.cdText = from.cdText;
  to.albums = from.albums;
  to.upc = from.upc;
  to.catalogFlag = from.catalogFlag;
  to.sessions = from.sessions;
  for (CCdxSession& s : to.sessions)
    for (CCdxTrack& t : s.tracks) t.needProcessing = true;
  uint32_t end = from.TOCSize();
  if (from.capacity && from.capacity < end) to.capacity = from.capacity;
  to.Relayout();
}

struct PassArgs {
  int source, destination;
  uint32_t readSpeed, writeSpeed;
  ProgressCallback progress;
  std::string image;
  bool test;
  bool onePassOfTwo;  // pass 1 of a one-drive copy
  void* abort;
};

// Checks both devices and opens them into HeldDevices. It then prompts until the source yields a
// TOC and the destination holds an open, empty medium, prepares the TOC and flags, allocates a
// cache for a real writer, and runs CopyProcess. It returns a result code.
int RunPass(CCdxDeviceMgr* engine, const PassArgs& a) {
  ConsoleProgressLog& log = Log();
  CCdxDeviceInfo srcInfo, dstInfo;
  if (!DeviceExists(engine, a.source, &srcInfo)) {
    Prompt("Read Drive is not ready.", "Drive Not Ready", kMbOk | kMbIconError);
    return kNoSource;
  }
  if (!DeviceExists(engine, a.destination, &dstInfo)) {
    Prompt("Write Drive is not ready.", "Drive Not Ready", kMbOk | kMbIconError);
    return kNoDestination;
  }
  auto* event = static_cast<platform::Event*>(a.abort);
  CCdxCDChangerRange range;
  HeldDevices held(log);
  held.reader = CDReaderOpen(a.source, 16, &range, &log, event);
  if (!held.reader) return kCannotOpenSource;
  // While the writer is being opened, ejectReader is false, so a failed CDWriterOpen closes the
  // reader without ejecting it. It is set back to true once both devices are open.
  held.ejectReader = false;
  int unit = a.destination;
  held.writer = CDWriterOpen(&unit, 1, 1, 16, &range, &log, event);
  if (!held.writer) return kCannotOpenDestination;
  held.ejectReader = true;
  CCdxCDReader* reader = held.reader;
  CCdxCDWriter* writer = held.writer;
  int code = kOk;
  uint32_t timeout = engine->TimeoutMs();
  // The source: the image, or the disc in the drive.
  CCdxTOC sourceToc;
  CCdxMedium source;
  for (;;) {
    // The medium and TOC are rebuilt on each round. A virtual reader mounts the image path, and a
    // real one mounts medium index 0.
    source = CCdxMedium();
    if (srcInfo.Virtual()) source.SetName(a.image.c_str());
    else source.SetIndex(0);
    if (!reader->WaitReady(timeout, source) || !reader->Mount(source)) {
      if (Prompt("The Source Drive is not ready. Please insert a disc and try again.\nPress 'Cancel' to abort this process.",
                 "Drive Not Ready", kMbOkCancel | kMbIconWarning) != kIdOk) {
        code = kCannotOpenSource;
        break;
      }
      continue;
    }
    sourceToc = CCdxTOC();
    if (reader->ReadTOC(sourceToc, 0) && sourceToc.SessionTot() > 0 && sourceToc.TOCSize() > 0) break;
    if (Prompt("There is an invalid source disc.\nWould you like to try another disc/image?", "Invalid Source Disc",
               kMbYesNo | kMbIconQuestion) != kIdYes) {
      code = kDiscCorrupted;
      break;
    }
    // Ejecting before the retry lets the user swap the disc.
    reader->Unmount(true);
  }
  // The destination.
  CCdxTOC destToc;
  bool dvdDestination = false;
  // Why the disc last taken out of the destination could not be written: said with the prompt
  // that follows, which would otherwise only say the drive is not ready.
  std::string ejectedWhy;
  // An image writer gets the image path, with a type and size that follow whether the source is a
  // DVD, written back into the writer's current medium. Only a medium with a zero-size TOC whose
  // last session is open is accepted. Any other is ejected, and its reason is put in front of the
  // next not-ready prompt.
  while (code == kOk) {
    CCdxMedium* current = writer->CurrentMedium();
    CCdxMedium dest;
    if (current) dest = *current;
    if (dstInfo.Virtual()) {
      dest.SetName(a.image.c_str());
      bool dvdSource = source.IsDVD();
      dest.SetType(dvdSource ? kPfcImageTypeDvd : kPfcImageTypeCd);
      dest.SetSize(dvdSource ? kPfcDvdCapacity : kPfcCdCapacity);
      *writer->CurrentMedium() = dest;
    }
    if (!writer->WaitReady(timeout, dest) || !writer->Mount(dest)) {
      std::string text = "The destination drive is not ready or error mounting medium.\nWould you like to try another disc/image?";
      if (!ejectedWhy.empty()) text = ejectedWhy + "\n\n" + text;
      ejectedWhy.clear();
      if (Prompt(text, "Drive Not Ready", kMbYesNo | kMbIconQuestion) != kIdYes) {
        code = kDestinationNotReady;
        break;
      }
      continue;
    }
    destToc = CCdxTOC();
    if (!(writer->ReadTOC(destToc) && destToc.SessionTot() > 0 && destToc.TOCSize() == 0 &&
          destToc.SessionGet(destToc.SessionTot() - 1)->State() == kPfcSessionOpen)) {
      ejectedWhy = *dest.GetProblem() ? dest.GetProblem() : "The disc in the destination drive cannot be written.";
      writer->Eject();
      continue;
    }
    dvdDestination = dest.IsDVD();
    // A DVD destination is accepted only when every source track has data mode 1.
    bool allData = true;
    for (const CCdxSession& s : sourceToc.sessions)
      for (const CCdxTrack& t : s.tracks) allData = allData && t.dataMode == 1;
    if (dvdDestination && !allData) {
      writer->Eject();
      if (Prompt("You are attempting to write CD Data to a DVD.\nInsert a CD into the write drive and click \"OK\".",
                 "Media Mismatch", kMbOkCancel | kMbIconWarning) != kIdOk) {
        code = kDiscInvalid;
        break;
      }
      continue;
    }
    break;
  }
  if (code == kOk) {
    reader->Unmount(false);
    uint32_t freeLength = 0;
    destToc.TOCSize(&freeLength);
    // The space check is skipped on the first pass of a one-drive copy, because that pass writes
    // to an image.
    if (!a.onePassOfTwo && sourceToc.TOCSize() > freeLength) code = kNoSpace;
  }
  uint32_t flags = 0;
  if (code == kOk) {
    // Only a CD destination gets its TOC repaired and flags from the writer's capabilities. The
    // test bit is set only on the pass that writes the real disc.
    if (!dvdDestination) {
      if (FixDupeToc(sourceToc, false)) FixDupeToc(sourceToc, true);
      if (dstInfo.WriteRW()) flags |= 0x0400;
      if (dstInfo.WriteRAWSDAO() || dstInfo.WriteRAWMMC()) flags |= 0x0E00;
      if (a.test && !a.onePassOfTwo) flags |= 0x0100;
    }
    CopyToc(sourceToc, destToc);
    if (!dstInfo.Virtual()) {
      // The cache holds 33554432 bytes in blocks of 16 raw sectors and is allocated only for a
      // real writer.
      held.cache = QueueAllocate(kCacheBlocks, kCacheBlockBytes, 128, &log, dstInfo.WriteBurnProof(), 0);
      if (!held.cache) code = kNoCache;
    }
  }
  if (code == kOk) {
    std::printf("Writing disc: please wait...\n\n");
    std::fflush(stdout);
    CopyOutcome outcome = CopyProcess(*engine, log, reader, writer, destToc, held.cache, a.abort, a.progress,
                                      a.readSpeed, a.writeSpeed, kStageDuplication, flags,
                                      dvdDestination ? 0 : 3, kImportError);
    // The abort is checked first, so an aborted copy reports a user abort even when CopyProcess
    // recorded a failure. No failure and no active unit still counts as a write error.
    if (IsAbortSet(a.abort)) code = kUserAbort;
    else if (outcome.failure) code = outcome.failure;
    else if (!outcome.cluster.IsAnyUnitActive()) code = kWriteError;
  }
  held.Close();
  return code;
}

// When source and destination are the same nonzero device, the first pass copies to the virtual
// device from FindVirtualDevice(true). After the user swaps discs, the second pass reads that
// virtual device back into the original drive with the same image path. The final code is returned
// as text.
const char* DupeDisc(unsigned long sourceDevice, unsigned long readSpeed, unsigned long destinationDevice,
                     unsigned long writeSpeed, void* progress, const char* imagePath, int test,
                     void* abortEvent) {
  auto engine = Engine();
  PassArgs a;
  a.source = static_cast<int>(sourceDevice);
  a.destination = static_cast<int>(destinationDevice);
  a.readSpeed = static_cast<uint32_t>(readSpeed);
  a.writeSpeed = static_cast<uint32_t>(writeSpeed);
  a.progress = reinterpret_cast<ProgressCallback>(progress);
  a.image = imagePath ? imagePath : "";
  a.test = test != 0;
  a.abort = abortEvent;
  a.onePassOfTwo = engine && sourceDevice == destinationDevice && sourceDevice != 0;
  int drive = a.destination;
  if (a.onePassOfTwo) a.destination = FindVirtualDevice(true);
  int code = RunPass(engine.get(), a);
  if (code == kOk && a.onePassOfTwo) {
    // Resets the caller's progress to 0 with empty text between the two passes.
    if (a.progress) a.progress("", 0, 0);
    if (Prompt("Source copy is complete. Please remove the source disc and insert\na blank disc of the same size & type and click \"OK\".\n\nClick \"Cancel\" if you wish to quit at this time.",
               "Source Copy Complete", kMbOkCancel | kMbIconInformation) != kIdOk) {
      code = kUserAbort;
    } else {
      a.source = a.destination;
      a.destination = drive;
      a.onePassOfTwo = false;
      code = RunPass(engine.get(), a);
    }
  }
  return ErrorText(code);
}

}  // namespace

ZAV_API const char* ZavDupeDisc(unsigned long sourceDevice, unsigned long readSpeed,
                                unsigned long destinationDevice, unsigned long writeSpeed,
                                void* progress, const char* imagePath, int test, void* abortEvent) {
  // Guarded turns any exception into the text for kUnknownError.
  return Guarded("ZavDupeDisc", ErrorText(kUnknownError), [&] {
    return DupeDisc(sourceDevice, readSpeed, destinationDevice, writeSpeed, progress, imagePath, test, abortEvent);
  });
}
