/*
 * Moves a disc's tracks from an engine reader to an engine writer, and releases the devices once
 * an export is done with them. CopyProcess switches the drive filter on for the reader and for
 * each writer unit and starts the log's progress line. For each session and track that needs
 * processing, it opens the track on the reader and passes blocks of up to 16 sectors through the
 * writer's buffer, reporting percent, speed and time left. Only the first failure is kept in the
 * CopyOutcome, and a scoped Bracket undoes the filter and the progress line on every way out.
 * HeldDevices and CloseDevices free the queue first and then put away and close the reader and
 * writer.
 */
#include "CopyProcess.h"

#include <chrono>
#include <cstdio>
#include <memory>

#include "ConsoleProgressLog.h"
#include "Library.h"
#include "ResultText.h"

namespace zav {

namespace {

// Compares the last four characters, lowered, with the four extensions, so "Song.MP3" matches
// through ".mp3". A name shorter than four characters never matches.
bool EndsWithAny(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".iso" || ext == ".mp3" || ext == ".wma" || ext == ".wav";
}

// The two negative stages have fixed text. Any other stage N reads as track N+1, so stage 0 gives
// "Importing Track #01...".
std::string StageText(int stage) {
  if (stage == kStageWriting) return "Writing tracks to Disc...";
  if (stage == kStageDuplication) return "Duplicating Disc...";
  char text[64];
  std::snprintf(text, sizeof text, "Importing Track #%02d...", stage + 1);
  return text;
}

}  // namespace

// Does nothing for a null writer. A unit whose info cannot be read is skipped, and every other
// unit is filtered.
void FilterDrives(CCdxCDWriter* writer, bool on, ConsoleProgressLog& log) {
  if (!writer) return;
  for (int u = 0; u < writer->UnitTot(); ++u) {
    CCdxDeviceInfo info;
    if (writer->UnitInfo(u, info)) FilterDrive(info.deviceNumber, on, &log);
  }
}

void CloseDevices(ConsoleProgressLog& log, CCdxCDReader* reader, bool ejectReader,
                  CCdxCDWriter* writer, bool ejectWriter) {
  (void)log;
  // Each device is closed even when putting its medium away fails.
  std::unique_ptr<CCdxCDReader, void (*)(CCdxCDReader*)> r(reader, CDReaderClose);
  // Declared after r, so the writer is closed before the reader when the function returns or
  // throws.
  std::unique_ptr<CCdxCDWriter, void (*)(CCdxCDWriter*)> w(writer, CDWriterClose);
  // The reader is unmounted only when it holds a mounted medium, and ejectReader decides whether
  // that unmount also ejects.
  if (r) {
    CCdxMedium* m = r->CurrentMedium();
    if (m && m->IsMounted()) r->Unmount(ejectReader);
  }
  if (w) {
    CCdxMedium* m = w->CurrentMedium();
    // The writer ejects only when asked to and when its medium is mounted. Release is called in
    // every case.
    if (m && m->IsMounted() && ejectWriter) w->Eject();
    w->Release();
  }
}

// The members are cleared before anything is freed, so a later Close, such as the one in the
// destructor, finds nothing left to free. The queue is freed before the devices are closed.
void HeldDevices::Close() {
  CCdxCDReader* r = reader;
  CCdxCDWriter* w = writer;
  CCdxQueue* q = cache;
  reader = nullptr, writer = nullptr, cache = nullptr;
  if (q) QueueFree(q);
  CloseDevices(log_, r, ejectReader, w, ejectWriter);
}

HeldDevices::~HeldDevices() {
  try {
    Close();
  } catch (...) {
    // CloseDevices closed every device even so.
  }
}

CopyOutcome CopyProcess(CCdxDeviceMgr&, ConsoleProgressLog& log, CCdxCDReader* reader,
                        CCdxCDWriter* writer, CCdxTOC& toc, CCdxQueue* cache, void* abortEvent,
                        ProgressCallback progress, uint32_t readSpeed, uint32_t writeSpeed,
                        int stage, uint32_t flags, int writeMode, int readFailure) {
  CopyOutcome out;
  // Keeps only the first failure. Later calls neither overwrite the code nor post to the log
  // again.
  auto fail = [&](int code, const std::string& what) {
    if (!out.failure) {
      out.failure = code;
      out.failureText = what;
      log.Post(code, what);
    }
  };
  using Clock = std::chrono::steady_clock;

  CCdxDeviceInfo readerInfo, writerInfo;
  reader->GetDeviceInfo(readerInfo);
  // The writer's details come from unit 0 only. Its Virtual flag marks an image writer, which
  // changes the flags, the finishing text and when the time left is shown.
  writer->UnitInfo(0, writerInfo);
  // The drive filter and the log's progress last as long as the copy, also when the caller's
  // progress function throws.
  struct Bracket {
    ConsoleProgressLog& log;
    int readerDevice;
    CCdxCDWriter* writer;
    ~Bracket() {
      try {
        log.Stop();
        FilterDrive(readerDevice, false, &log);
        FilterDrives(writer, false, log);
      } catch (...) {
        // The copy's own result stands.
      }
    }
  };
  // The reader's filter is switched on before Bracket exists, and Bracket is built before the
  // writer units are filtered, so a throw from that point on still switches all of them off.
  FilterDrive(readerInfo.deviceNumber, true, &log);
  Bracket bracket{log, readerInfo.deviceNumber, writer};
  FilterDrives(writer, true, log);
  log.Start(static_cast<platform::Event*>(abortEvent));
  std::string text = StageText(stage);
  if (progress) progress(text.c_str(), 0, 0);

  // The first session that needs processing.
  int firstSession = -1;
  // firstSession stays -1 when no session needs processing, which later records "nothing to
  // write".
  for (int s = 0; s < toc.SessionTot(); ++s)
    if (toc.SessionGet(s)->NeedProcessing()) {
      firstSession = s;
      break;
    }
  // The low byte of flags is replaced by the low byte of writeSpeed: flags 0x0E05 with writeSpeed
  // 16 gives 0x0E10.
  flags = (flags & ~0xFFu) | (writeSpeed & 0xFF);
  // A negative writeMode becomes 3 when the first session to process is session 0 in state 0, or
  // when bit 0x0200 is set. Otherwise it becomes 0.
  if (writeMode < 0)
    writeMode = (firstSession == 0 && toc.SessionGet(0)->State() == 0) || (flags & 0x0200) ? 3 : 0;
  CCdxMedium* writerMedium = writer->CurrentMedium();
  bool imageWriter = writerInfo.Virtual();
  // Bit 0x4000 is added only for an image writer whose medium name ends in one of the four
  // extensions and whose TOC holds exactly one session with one track.
  if (imageWriter && writerMedium && EndsWithAny(writerMedium->GetName()) && toc.SessionTot() == 1 &&
      toc.SessionGet(0)->TrackTot() == 1)
    flags |= 0x4000;
  bool dvd = writerMedium && writerMedium->IsDVD();

  bool began = false;
  // If the abort is already set, began stays false. Nothing is written and no failure is recorded.
  if (firstSession >= 0 && !IsAbortSet(abortEvent)) {
    if (writer->BeginWrite(toc, writeMode, cache, flags)) began = true;
    else fail(kWriteError, "the write could not begin: " + writer->LastError());
  } else if (firstSession < 0) {
    fail(kInvalidInput, "nothing to write");
  }
  uint64_t first = firstSession >= 0 ? toc.SessionAddress(firstSession) : 0;
  uint64_t total = toc.TOCSize();
  uint64_t address = first;
  auto started = Clock::now(), measured = started;
  uint64_t measuredAddress = address;
  int lastPercent = 0;
  uint32_t speed = 0;

  // The loop stops at the first failure. A track that needs no processing still moves address
  // forward by its length, so the percent keeps counting from the first session's address.
  for (int s = firstSession; began && s >= 0 && s < toc.SessionTot() && !out.failure; ++s) {
    CCdxSession* session = toc.SessionGet(s);
    if (!session->NeedProcessing()) continue;
    address = toc.SessionAddress(s);
    // A failed BeginSession makes the track loop below end at once, and EndSession is skipped.
    if (!writer->BeginSession(s)) fail(kWriteError, "the session could not begin");
    for (int t = 0; t < session->TrackTot() && !out.failure && !IsAbortSet(abortEvent); ++t) {
      CCdxTrack& track = *session->TrackGet(t);
      if (!track.NeedProcessing()) {
        address += track.Length();
        continue;
      }
      if (!writer->BeginTrack(track)) {
        fail(kWriteError, "track " + std::to_string(t + 1) + " could not begin");
        break;
      }
      CCdxMedium medium;
      if (!track.medium.empty()) medium.SetName(track.medium.c_str());
      else medium.SetIndex(0);
      // The low byte carries the read speed. The top bit is set only for the session's last track,
      // and 0x1800 is added when write bit 0x0200 is set.
      uint32_t readFlags = (readSpeed & 0xFF) | (t == session->TrackTot() - 1 ? 0x40000000u : 0) |
                           (flags & 0x0200 ? 0x1800u : 0);
      if (!reader->Mount(medium) || !reader->OpenTrack(track, readFlags)) {
        fail(readFailure, "track " + std::to_string(t + 1) + " cannot be read");
        break;
      }
      uint32_t left = track.Length();
      // Each round moves min(left, 16) sectors, read straight into the writer's buffer, so a
      // 40-sector track goes 16, 16, 8. A short read counts as a read failure.
      while (left > 0) {
        // An abort leaves the track part-copied without recording a failure. The track's loop
        // condition then ends the remaining tracks.
        if (IsAbortSet(abortEvent)) break;
        uint32_t n = std::min<uint32_t>(left, 16);
        uint8_t* buffer = writer->GetBuffer(n);
        uint32_t got = 0;
        if (!buffer) {
          fail(kWriteError, "no write buffer");
          break;
        }
        if (!reader->Read(n, buffer, &got) || got != n) {
          fail(readFailure, "reading track " + std::to_string(t + 1) + " failed");
          break;
        }
        if (!writer->Commit(n) || !writer->Write()) {
          fail(kWriteError, writer->LastError());
          break;
        }
        address += n;
        left -= n;
        int pct = CopyPercent(address, first, total);
        // The callback runs only when the whole percent rises. From 100 on, the text changes to
        // the finalizing message.
        if (pct > lastPercent) {
          lastPercent = pct;
          if (pct >= 100) text = imageWriter ? "Finalizing file..." : "Finalizing disc...";
          if (progress) progress(text.c_str(), pct, 0);
        }
        auto now = Clock::now();
        auto sinceMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - measured).count();
        // Speed is measured again only after more than a second, from the sectors moved since the
        // last measurement. Time left is shown for an image writer, or for a disc after ten
        // seconds, and only when the speed is nonzero.
        if (sinceMs > 1000) {
          speed = SpeedTenths(address - measuredAddress, static_cast<uint64_t>(sinceMs), dvd, writeSpeed);
          log.SetSpeed(speed);
          measured = now;
          measuredAddress = address;
          auto allMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
          if ((imageWriter || allMs > 10000) && speed)
            log.SetTimeLeft(SecondsLeft(total > address ? total - address : 0, dvd, speed));
        }
      }
      // A break out of the block loop still reaches these three calls. A break at BeginTrack or at
      // the mount skips them.
      reader->CloseTrack();
      reader->Unmount(false);
      writer->EndTrack();
    }
    if (!out.failure) writer->EndSession();
    address += writer->SessionGap(s);
  }

  bool aborted = IsAbortSet(abortEvent);
  if (began) {
    // EndWrite leaves the disc as it was when the copy failed or was aborted.
    if (!writer->EndWrite() && !aborted && !out.failure) fail(kWriteError, writer->LastError());
  }
  // One active unit reports success. Any failure gives 0. An abort gives 0 unless bit 0x0100 is
  // set, which RunPass sets for a test write.
  out.cluster.SetTotActiveUnit(out.failure || (aborted && !(flags & 0x0100)) ? 0 : 1);
  return out;
}

}  // namespace zav
