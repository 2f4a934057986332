#pragma once

#include <cstdint>

class RawSectorSink;
namespace platform {
class Event;
}

// The caller's progress function: text, percent, reserved 0.
using ProgressCallback = void (*)(const char* text, int percent, int reserved);

constexpr int kRawBatchSectors = 26;

// How a track read ended.
struct RawReadReport {
  int64_t sectorsRead = 0;  // sectors stored in the file or handed to the consumer
  int64_t sectorsLost = 0;  // sectors of the track that were not read
  bool aborted = false;
  int writeError = 0;  // errno of a write into the file that failed (ENOSPC: the disk is full)
};

// Reads track `track` of the last TOC from the current drive. A non-empty string names the file
// to create; an empty one (first byte 0) makes `pathOrBuffer` the consumer's buffer of at least
// 26 raw sectors, handed over batch by batch through `dataEvent`. cdg: raw sectors with corrected
// subcode, each with its own packs (up to 2 sectors past the track are read for the packs of its
// last sectors, where the disc has them), else audio only (a WAV file). A null abort event means the device manager's. A batch
// that does not read is tried again, then sector by sector (ReadCdSectors); one that still fails
// is a read error. True when the track was read, or when a read error past 90 % of it ended the
// read early (the report then counts the sectors lost). A read into a file that returns false
// removes the file.
bool ReadRawTrack(int track, char* pathOrBuffer, bool cdg, int* sectorsOut, ProgressCallback progress,
                  platform::Event* abort, platform::Event* dataEvent, RawReadReport* report = nullptr);
// The same read with every batch handed to the sink on this thread, as it is read (cdg: with
// corrected subcode; else the subcode is as the drive gave it). True when the track was read
// (a read error past 90 % aside, as above) and the sink took every batch.
bool ReadRawTrackToSink(int track, RawSectorSink& sink, bool cdg, ProgressCallback progress, platform::Event* abort,
                        RawReadReport* report = nullptr);
bool GetTrackExtent(int track, int* start, int* length);
bool SetCdSpeed(int readSpeed, int writeSpeed);
