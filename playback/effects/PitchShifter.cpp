/*
 * Shifts the key of 16-bit PCM through a delay line per channel. SetUp turns the key into a 16.16
 * tap speed and places both taps. Process walks the whole frames: it feeds Analyse while enough
 * lookahead remains and passes each sample through ShiftSample. ShiftSample reads two interpolated
 * taps, writes the input and moves the taps; after every so many slips it calls StartCrossfade,
 * which moves the silent tap behind the writer and swaps the fade tables. Analyse keeps
 * correlation sums over the window sizes and, at most twice, steps the window one size and sets up
 * again, keeping the line.
 */
#include "playback/effects/PitchShifter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log/Log.h"
#include "platform/samples/Samples.h"

namespace {

// Indexed by key + kMaxKey: 25 entries for keys -12..+12.
constexpr double kRatio[2 * PitchShifter::kMaxKey + 1] = {
    -0.5,      -0.470268, -0.438769, -0.405396, -0.370039,  -0.33258,  -0.292893,
    -0.250846, -0.206099, -0.161099, -0.11210169, -0.060069, 0.0,     0.059069,
    0.120269,  0.185669,  0.263269,  0.33248,   0.414214,   0.498307,  0.587401,
    0.681793,  0.781797,  0.887749,  1.0};

// The longest crossfade the tables hold.
constexpr int kTableRow = 8192;
// Process runs Analyse only while kAnalysisWindowBytes + kLargestWindow bytes remain after the
// frame, which keeps Analyse's farthest read, at pos + kAnalysisWindowBytes + lag, inside the
// buffer.
constexpr int kAnalysisWindowBytes = 16384;
constexpr int kLargestWindow = 6644;
// Which window the largest correlation picks.
constexpr int kBestWindowFor[PitchShifter::kWindowCount] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 10};

// Quarter-period sine and cosine ramps for every window size; computed once, shared read-only by
// every shifter of the process.
struct CrossfadeTables {
  std::vector<double> sine, cosine;
  // Each window fills only the first n entries of its row; the rest stay 0. SetUp refuses windows
  // longer than a row.
  CrossfadeTables()
      : sine(static_cast<size_t>(PitchShifter::kWindowCount) * kTableRow),
        cosine(static_cast<size_t>(PitchShifter::kWindowCount) * kTableRow) {
    for (int i = 0; i < PitchShifter::kWindowCount; ++i) {
      const int n = PitchShifter::kWindowSizes[i];
      for (int j = 0; j < n; ++j) {
        const double a = j * 0.5 * 3.1415 / n;
        sine[static_cast<size_t>(i) * kTableRow + j] = std::sin(a);
        cosine[static_cast<size_t>(i) * kTableRow + j] = std::cos(a);
      }
    }
  }
  const double* Sine(int i) const { return &sine[static_cast<size_t>(i) * kTableRow]; }
  const double* Cosine(int i) const { return &cosine[static_cast<size_t>(i) * kTableRow]; }
};

const CrossfadeTables& Tables() {
  static const CrossfadeTables tables;
  return tables;
}

void Say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

PitchShifter::PitchShifter() {
  // A line of 65536 entries lets the uint16_t positions wrap around it with no mask.
  for (Channel& c : channel_) c.line.assign(kLineLength, 0.0);
}

double PitchShifter::RatioForKey(int key) {
  if (key < -kMaxKey || key > kMaxKey) return 0.0;
  return kRatio[key + kMaxKey];
}

int PitchShifter::Init(int sampleRate, int key, bool ratioAsPercent) {
  return SetUp(sampleRate, key, ratioAsPercent);
}

int PitchShifter::SetUp(int sampleRate, int key, bool ratioAsPercent, bool keepLine) {
  // Cleared first, so every failing return below leaves the shifter not ready.
  ready_ = false;
  if (!ratioAsPercent && (key < -kMaxKey || key > kMaxKey)) {
    platform::DebugTrace("PitchShifter: no ratio for key %d\n", key);
    return 0;
  }
  sampleRate_ = sampleRate;
  key_ = key;
  percent_ = ratioAsPercent;
  if (!keepLine)
    for (Channel& c : channel_) std::fill(c.line.begin(), c.line.end(), 0.0);
  std::fill(std::begin(sums_), std::end(sums_), 0.0);
  analysed_ = 0;
  // windowIndex_, targetIndex_, bestIndex_ and adaptations_ are not reset here, so a new set-up
  // keeps the window that analysis picked.
  windowLength_ = kWindowSizes[windowIndex_];

  ratio_ = ratioAsPercent ? key / 100.0 : kRatio[key + kMaxKey];
  // Key +12: increment 65536, and every sample slips and advances two. Key -12: increment -32768,
  // so the accumulator goes 65536, 32768, 0, then -32768 (a hold, masked back to 32768), 0, -32768
  // and so on: the taps hold every other sample, half speed.
  increment_ = static_cast<int32_t>(ratio_ * 65536.0);
  raising_ = ratio_ > 0.0;
  depth_ = static_cast<int>(ratio_ * windowLength_);
  // 65533 wraps to three behind the writer. A raising tap gains on the writer, so it starts a
  // further 2 * depth_ back. Key +12 at window 6272 gives 65533 - 12544 = 52989.
  placeLowering_ = 65533;
  placeRaising_ = 65533 - 2 * depth_;
  outGain_ = 0.999;
  dryGain_ = 0.0;

  if (windowLength_ >= kTableRow + 1) {
    Say("Can't do pitch change crossfade at this sample rate.\n");
    return 0;
  }
  // Only a raising ratio can fail here, since a lowering ratio makes depth_ negative.
  if (65533 - 2 * depth_ < 0) {
    Say("Can't do that much delay or depth at this sample rate.\n");
    return 0;
  }

  for (Channel& c : channel_) {
    if (keepLine) {
      // Tap A takes up reading where an incoming tap would, behind the newest sample, so the
      // music goes on with no gap; a fresh start reads a cleared line and fades in from silence.
      StartTaps(c, static_cast<uint16_t>(c.write + (raising_ ? placeRaising_ : placeLowering_)));
      continue;
    }
    c.write = 0;
    StartTaps(c, 0);
  }
  // Cleared on the adapting path too, so the start is reported again after each set-up.
  startReported_ = false;
  ready_ = true;
  return 1;
}

void PitchShifter::StartTaps(Channel& c, uint16_t tap) const {
  const CrossfadeTables& tables = Tables();
  c.tapA = tap;
  // The Prev positions stay one behind for interpolation.
  c.tapAPrev = static_cast<uint16_t>(tap - 1);
  c.tapB = c.tapA;
  c.tapBPrev = c.tapAPrev;
  c.accumulator = 0x10000;
  c.countdown = 1;
  c.crossfade = 0;
  c.bFadesInNext = true;
  c.tableA = tables.Sine(windowIndex_);
  c.tableB = tables.Cosine(windowIndex_);
  c.gainA = 1.0;
  c.gainB = 0.0;
}

void PitchShifter::StartCrossfade(Channel& c) {
  const CrossfadeTables& tables = Tables();
  c.crossfade = windowLength_;
  // The next crossfade waits for this many slips.
  c.countdown = std::abs(depth_);
  const uint16_t place =
      static_cast<uint16_t>(c.write + (raising_ ? placeRaising_ : placeLowering_));
  // The incoming tap ramps up along the cosine, the outgoing one down along the sine.
  if (c.bFadesInNext) {
    c.tapB = place;
    c.tapBPrev = static_cast<uint16_t>(place - 1);
    c.tableB = tables.Cosine(windowIndex_);
    c.tableA = tables.Sine(windowIndex_);
  } else {
    c.tapA = place;
    c.tapAPrev = static_cast<uint16_t>(place - 1);
    c.tableA = tables.Cosine(windowIndex_);
    c.tableB = tables.Sine(windowIndex_);
  }
  // The taps swap roles each time, so the tap that has just faded out is the one moved next.
  c.bFadesInNext = !c.bFadesInNext;
}

int16_t PitchShifter::ShiftSample(Channel& c, int16_t input) {
  // The accumulator's low 16 bits weight the two neighbouring line entries.
  const double f = static_cast<double>(c.accumulator & 0xFFFF);
  const double a = (f * c.line[c.tapA] + (65536.0 - f) * c.line[c.tapAPrev]) / 65536.0;
  const double b = (f * c.line[c.tapB] + (65536.0 - f) * c.line[c.tapBPrev]) / 65536.0;
  const int16_t out = samples::Clamp16((a * c.gainA + b * c.gainB) * outGain_ + input * dryGain_);

  // Written after the reads, so the taps never read the sample of the same step.
  c.line[c.write] = input;
  ++c.write;

  // The gains follow the tables from index windowLength_ - 1 down to 0 and then keep the last
  // values: sine 0 and cosine 1, so the incoming tap sounds alone.
  if (c.crossfade > 0) {
    --c.crossfade;
    c.gainA = c.tableA[c.crossfade];
    c.gainB = c.tableB[c.crossfade];
  }

  auto advance = [&c](int steps) {
    c.tapA = static_cast<uint16_t>(c.tapA + steps);
    c.tapB = static_cast<uint16_t>(c.tapB + steps);
    c.tapAPrev = static_cast<uint16_t>(c.tapA - 1);
    c.tapBPrev = static_cast<uint16_t>(c.tapB - 1);
  };
  c.accumulator += increment_;
  bool slip = false;
  if (raising_) {
    advance(1);
    if (c.accumulator > 65535) {
      advance(1);  // a skipped sample
      slip = true;
    }
  } else if (c.accumulator < 0) {
    slip = true;  // a repeated sample: the taps hold their place
  } else {
    advance(1);
  }
  if (slip) {
    // Keeps the fraction for the next step.
    c.accumulator &= 0xFFFF;
    if (c.countdown == 0)
      StartCrossfade(c);
    else
      --c.countdown;
  }
  return out;
}

void PitchShifter::Analyse(const uint8_t* buffer, int pos, int analysisSpan) {
  auto at = [buffer](int offset) { return static_cast<double>(samples::Load16(buffer + offset)); };
  const double here = at(pos);
  const double ahead = at(pos + kAnalysisWindowBytes);
  for (int i = 0; i < kWindowCount; ++i) {
    const int lag = kWindowSizes[i];
    // For the first lag calls each sum gathers products; from then on it adds a pair
    // kAnalysisWindowBytes ahead and drops the oldest pair.
    if (analysed_ < lag)
      sums_[i] += here * at(pos + lag);
    else
      sums_[i] += ahead * at(pos + kAnalysisWindowBytes + lag) - here * at(pos + lag);
  }
  // 16380 calls with a span of 2 or more, otherwise 8188.
  const int span = (analysisSpan >= 2 ? 2 : 1) * 8192 - 4;
  if (analysed_ < span) {
    if (analysed_ > windowLength_) {
      int largest = 0;
      for (int i = 1; i < kWindowCount; ++i)
        if (sums_[i] > sums_[largest]) largest = i;
      bestIndex_ = kBestWindowFor[largest];
    }
    ++analysed_;
  }
  if (analysed_ < span) return;

  analysed_ = 0;
  // Nothing in this file resets adaptations_, so a shifter adapts at most twice in its life.
  if (targetIndex_ == bestIndex_ || adaptations_ >= 2) return;
  // One step toward the best window, the short way round the circle of sizes.
  const int ahead12 = ((bestIndex_ - targetIndex_) % kWindowCount + kWindowCount) % kWindowCount;
  if (ahead12 >= 1 && ahead12 <= 6)
    targetIndex_ = (targetIndex_ + 1) % kWindowCount;
  else
    targetIndex_ = (targetIndex_ + kWindowCount - 1) % kWindowCount;
  windowIndex_ = targetIndex_;
  ++adaptations_;
  // Set up again the way the ratio was first given: a percentage taken as a key would index
  // past the ratio table. The song plays on: its delay line stays, or the adapting would be
  // heard as a gap.
  SetUp(44100, key_, percent_, true);
}

int PitchShifter::Process(int bytes, int channels, int bytesPerSample, int* outStartOffset,
                          int clearStartOffset, uint8_t* buffer, void* /*reserved*/,
                          int* outStartFlag, int analysisSpan) {
  if (clearStartOffset && outStartOffset) *outStartOffset = 0;
  // At key 0 the buffer is left untouched, and the start is reported at offset 0 on every call.
  if (key_ == 0 && ready_) {
    if (outStartFlag) *outStartFlag = 1;
    if (outStartOffset) *outStartOffset = 0;
    return 1;
  }
  // A null or empty buffer counts as done when the shifter is ready.
  if (!ready_ || !buffer || bytes <= 0) return ready_ ? 1 : 0;
  if (bytesPerSample != 2 || (channels != 1 && channels != 2)) {
    platform::DebugTrace("PitchShifter: %d channels of %d bytes are not supported\n", channels,
                         bytesPerSample);
    return 0;
  }
  const int frameBytes = channels * bytesPerSample;
  // A trailing partial frame is not touched.
  const int frames = bytes / frameBytes;
  for (int i = 0; i < frames; ++i) {
    const int pos = i * frameBytes;
    if (bytes - (pos + frameBytes) >= kLargestWindow + kAnalysisWindowBytes)
      Analyse(buffer, pos, analysisSpan);
    // A failed re-setup inside Analyse stops the loop, with the earlier frames already shifted.
    if (!ready_) return 0;
    // After a fresh set-up tap A starts at 0, so the start is reported at the first frame. After
    // adapting, it is reported when tap A wraps round to the start.
    if (!startReported_ && channel_[0].tapA <= 1) {
      startReported_ = true;
      if (outStartOffset) *outStartOffset = pos;
      if (outStartFlag) *outStartFlag = 1;
    }
    for (int ch = 0; ch < channels; ++ch) {
      uint8_t* p = buffer + pos + ch * bytesPerSample;
      // Each channel keeps its own line and taps; mono uses only channel 0.
      samples::Store16(p, ShiftSample(channel_[ch], samples::Load16(p)));
    }
  }
  return 1;
}

int PitchShiftInit(PitchShifter* shifter, int sampleRate, int key, int ratioAsPercent) {
  // A null shifter fails with 0.
  return shifter ? shifter->Init(sampleRate, key, ratioAsPercent != 0) : 0;
}

int PitchShiftProcess(PitchShifter* shifter, int bytes, int channels, int bytesPerSample,
                      int* outStartOffset, int clearStartOffset, uint8_t* buffer, void* reserved,
                      int* outStartFlag, int analysisSpan) {
  if (!shifter) return 0;
  return shifter->Process(bytes, channels, bytesPerSample, outStartOffset, clearStartOffset,
                          buffer, reserved, outStartFlag, analysisSpan);
}
