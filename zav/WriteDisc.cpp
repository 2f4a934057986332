// Burning a disc from a cue sheet.

#include "CopyProcess.h"
#include "CueSheet.h"
#include "ExportGuard.h"
#include "Library.h"
#include "ResultText.h"

using namespace zav;

namespace {

// The prompt for a disc the writer cannot use, with the cause the engine found when it knows one.
std::string UnusableText(const CCdxMedium& medium) {
  std::string text = "The disc in the Write drive is unusable.\n";
  // The engine's problem text is added as its own line only when it is non-empty.
  if (*medium.GetProblem()) text += std::string(medium.GetProblem()) + "\n";
  return text + "Please replace it and click \"OK\".";
}

// Prepares the disc in the write drive with the user's help: kOk when a blank disc is mounted.
int PrepareWriteDisc(CCdxCDWriter* writer, uint32_t timeoutMs) {
  // Loops until a usable disc is mounted or the user gives up. No at the not-ready prompt gives
  // kUserAbort; Cancel at an unusable-disc prompt gives kDiscCorrupted. A failed mount retries at
  // once, without a prompt.
  for (;;) {
    CCdxMedium* medium = writer->CurrentMedium();
    CCdxMedium probe;
    // probe starts as a copy of the writer's current medium when there is one, so settings made on
    // it, such as the virtual writer's image name, carry into the wait and the mount.
    if (medium) probe = *medium;
    if (!writer->WaitReady(timeoutMs, probe)) {
      std::string text = std::string("Error: ") + ErrorText(kDestinationNotReady) + ".\n\nWould you like to Retry?";
      if (Prompt(text, "Drive Not Ready", kMbYesNo | kMbIconQuestion) != kIdYes) return kUserAbort;
      continue;
    }
    if (!writer->Mount(probe)) continue;
    if (probe.IsDVD()) {
      // Said in words: a DVD taken out again without a word looks like a drive that never gets ready.
      writer->Eject();
      if (Prompt(UnusableText(probe), "Unusable Disc", kMbOkCancel | kMbIconWarning) != kIdOk) return kDiscCorrupted;
      continue;
    }
    // The low bit of the medium type triggers the CD/RW prompt. Declining ejects the disc and
    // waits for another.
    if (probe.GetMediumType() & 1) {
      if (Prompt("You have inserted a CD/RW disc into the write drive.\nIf you continue, your disc will not be readable by most\nKaraoke machines.\n\nDo you wish to continue?",
                 "Media Type Mismatch", kMbYesNo | kMbIconQuestion) != kIdYes) {
        writer->Eject();
        continue;
      }
    }
    CCdxTOC toc;
    // A disc is usable only when its TOC reads, it has at least one session, its TOC size is 0 and
    // its last session is open. Anything else is ejected and reported as unusable.
    bool usable = writer->ReadTOC(toc) && toc.SessionTot() > 0 && toc.TOCSize() == 0 &&
                  toc.SessionGet(toc.SessionTot() - 1)->State() == kPfcSessionOpen;
    if (usable) return kOk;
    writer->Eject();
    if (Prompt(UnusableText(probe), "Unusable Disc", kMbOkCancel | kMbIconWarning) != kIdOk) return kDiscCorrupted;
  }
}

const char* WriteDisc(int writerDevice, unsigned long writeSpeed, void* progress, const char* cueSheet,
                      int test, void* abortEvent) {
  // Returns a result text, not a code: every path ends in ErrorText, so the caller gets a static
  // string, "OK" on success.
  auto engine = Engine();
  if (!engine) return ErrorText(kNoEngine);
  ConsoleProgressLog& log = Log();
  // The source is the engine's virtual reader, through which ReadCueSheet reads the tracks.
  int source = FindVirtualDevice(false);
  if (source < 0) return ErrorText(kNoSource);
  CCdxDeviceInfo writerInfo;
  if (!engine->DeviceGet(writerDevice, writerInfo, 0, &log) || !writerInfo.Writer(0)) {
    // The device is looked up a second time to tell two cases apart. A known device that cannot
    // write is logged and gives kCannotOpenDestination; a device the engine does not know gives
    // kNoDestination.
    if (engine->DeviceGet(writerDevice, writerInfo, 0, &log) && !writerInfo.Writer(0)) {
      log.Post(kNoDestination, "device " + std::to_string(writerDevice) + " (" + writerInfo.vendor + " " +
                                   writerInfo.product + ") cannot write discs: it offers no session-at-once CD writing");
      return ErrorText(kCannotOpenDestination);
    }
    return ErrorText(kNoDestination);
  }
  auto* event = static_cast<platform::Event*>(abortEvent);
  HeldDevices held(log);
  int unit = writerDevice;
  held.writer = CDWriterOpen(&unit, 1, 1, 16, nullptr, &log, event);
  if (!held.writer) return ErrorText(kCannotOpenDestination);
  CCdxCDWriter* writer = held.writer;
  if (writerInfo.Virtual()) {
    // The image writer's disc is a file: its path is the engine's image setting.
    CCdxMedium* m = writer->CurrentMedium();
    m->SetName(PfcDefaultImagePath().c_str());
    m->SetType(kPfcImageTypeCd);
    m->SetSize(kPfcCdCapacity);
  }

  int code = PrepareWriteDisc(writer, engine->TimeoutMs());
  if (code == kOk) {
    // The reader opens only after the disc has been prepared, and without the abort event.
    held.reader = CDReaderOpen(source, 16, nullptr, &log, nullptr);
    if (!held.reader) code = kCannotOpenSource;
  }
  CCdxTOC toc;
  int cdg = 0;
  if (code == kOk) {
    writer->ReadTOC(toc);
    // cdg is filled in by ReadCueSheet and, when non-zero, adds 0x0600 to the copy flags below.
    code = ReadCueSheet(held.reader, toc, &cdg, cueSheet ? cueSheet : "", 1);
    // A cue sheet without tracks would burn nothing: that is no success.
    if (code == kOk && toc.TrackTot() == 0) {
      log.Post(kInvalidInput, "the cue sheet names no track");
      code = kInvalidInput;
    }
  }
  if (code == kOk && !writerInfo.Virtual()) {
    // A cache is allocated only for a physical writer; the image writer copies without one.
    held.cache = QueueAllocate(kCacheBlocks, kCacheBlockBytes, 128, &log, writerInfo.WriteBurnProof(), 0);
    if (!held.cache) code = kNoCache;
  }
  if (code == kOk) {
    // 0x2000 is always set, 0x0600 is added with cdg and 0x0100 for a test write. A test write
    // with cdg gives 0x2700.
    uint32_t flags = 0x2000 | (cdg ? 0x0600 : 0) | (test ? 0x0100 : 0);
    CopyOutcome outcome = CopyProcess(*engine, log, held.reader, writer, toc, held.cache, abortEvent,
                                      reinterpret_cast<ProgressCallback>(progress), 0,
                                      static_cast<uint32_t>(writeSpeed), kStageWriting, flags, -1,
                                      kInvalidMusicFile);
    // An abort takes precedence over any failure. A failure other than kWriteError is returned as
    // it is, while kWriteError, or a copy that left no unit active, ends in the write-error
    // prompt.
    if (IsAbortSet(abortEvent)) {
      Prompt("Write Disc aborted.", "Write Disc Abort", kMbOk | kMbIconError);
      code = kUserAbort;
    } else if (outcome.failure && outcome.failure != kWriteError) {
      code = outcome.failure;
    } else if (outcome.failure || !outcome.cluster.IsAnyUnitActive()) {
      // What the writer knows of the cause goes with the prompt.
      std::string text = "A write error has occurred. Please\ncheck your CD media and try again.";
      const std::string why = writer->LastError();
      if (!why.empty()) text += "\n\n" + why;
      Prompt(text.c_str(), "Write Error", kMbOk | kMbIconError);
      code = kWriteError;
    }
  }
  // Reached on every path after the writer opened, so the held devices are released before the
  // text is returned.
  held.Close();
  return ErrorText(code);
}

}  // namespace

ZAV_API const char* ZavWriteDisc(int writerDevice, unsigned long writeSpeed, void* progress,
                                 const char* cueSheet, int test, void* abortEvent) {
  // An exception anywhere inside returns the "unknown error" text.
  return Guarded("ZavWriteDisc", ErrorText(kUnknownError),
                 [&] { return WriteDisc(writerDevice, writeSpeed, progress, cueSheet, test, abortEvent); });
}
