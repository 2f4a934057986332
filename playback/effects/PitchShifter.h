#pragma once

#include <cstdint>
#include <vector>

// Time-domain key change for interleaved 16-bit PCM: each channel is read from a delay line by two
// taps that run faster or slower than the writer, crossfaded so the duration stays the same.
// One object holds the whole state of one stream; each engine owns its own.
class PitchShifter {
 public:
  static constexpr int kWindowCount = 12;
  static constexpr int kWindowSizes[kWindowCount] = {3520, 3728, 3952, 4184, 4440, 4704,
                                                     4976, 5272, 5592, 5920, 6272, 6644};
  static constexpr int kStartWindowIndex = 10;
  static constexpr int kLineLength = 65536;
  static constexpr int kMaxKey = 12;

  PitchShifter();

  // See PitchShiftInit and PitchShiftProcess below.
  int Init(int sampleRate, int key, bool ratioAsPercent);
  int Process(int bytes, int channels, int bytesPerSample, int* outStartOffset,
              int clearStartOffset, uint8_t* buffer, void* reserved, int* outStartFlag,
              int analysisSpan);

  // The speed difference of the read taps for a key of -12..+12 (0 outside).
  static double RatioForKey(int key);

  bool IsReady() const { return ready_; }
  int SampleRate() const { return sampleRate_; }
  int Key() const { return key_; }
  double Ratio() const { return ratio_; }
  int WindowLength() const { return windowLength_; }
  int WindowIndex() const { return windowIndex_; }
  int TargetWindowIndex() const { return targetIndex_; }
  int BestWindowIndex() const { return bestIndex_; }
  int Adaptations() const { return adaptations_; }

 private:
  struct Channel {
    std::vector<double> line;
    uint16_t write = 0;
    uint16_t tapA = 0, tapAPrev = 0, tapB = 0, tapBPrev = 0;
    double gainA = 1.0, gainB = 0.0;
    int crossfade = 0;
    int countdown = 1;
    bool bFadesInNext = true;
    const double* tableA = nullptr;
    const double* tableB = nullptr;
    int32_t accumulator = 0x10000;
  };

  // keepLine: the music goes on (the window adapts) and the delay line keeps what it holds.
  int SetUp(int sampleRate, int key, bool ratioAsPercent, bool keepLine = false);
  void Analyse(const uint8_t* buffer, int pos, int analysisSpan);
  int16_t ShiftSample(Channel& c, int16_t input);
  void StartCrossfade(Channel& c);
  // Both taps of a channel at `tap`, tap A sounding, the first crossfade due at once.
  void StartTaps(Channel& c, uint16_t tap) const;

  Channel channel_[2];
  bool ready_ = false;
  int sampleRate_ = 44100;
  int key_ = 0;
  bool percent_ = false;
  double ratio_ = 0.0;
  int32_t increment_ = 0;
  bool raising_ = false;
  int windowLength_ = 0;
  int depth_ = 0;
  int placeLowering_ = 65533;
  int placeRaising_ = 65533;
  double outGain_ = 0.999;
  double dryGain_ = 0.0;

  int windowIndex_ = kStartWindowIndex;
  int targetIndex_ = kStartWindowIndex;
  int bestIndex_ = kStartWindowIndex;
  int analysed_ = 0;
  double sums_[kWindowCount] = {};
  int adaptations_ = 0;
  bool startReported_ = false;
};

// The engines' callback forms. PitchShiftInit sets the shifter up for a key (-12..+12, or a
// ratio of key / 100 when ratioAsPercent is nonzero); 1 on success, 0 on failure.
int PitchShiftInit(PitchShifter* shifter, int sampleRate, int key, int ratioAsPercent);
// Shifts the buffer in place; 1 when done. *outStartOffset gets the byte offset of the first
// frame at which the first tap sits at the start of its delay line (reported once per set-up
// through *outStartFlag). A nonzero clearStartOffset clears *outStartOffset first.
int PitchShiftProcess(PitchShifter* shifter, int bytes, int channels, int bytesPerSample,
                      int* outStartOffset, int clearStartOffset, uint8_t* buffer, void* reserved,
                      int* outStartFlag, int analysisSpan);

// The forms of the engines' callback slots.
using PitchShiftInitFn = int (*)(PitchShifter* shifter, int sampleRate, int key, int ratioAsPercent);
using PitchShiftProcessFn = int (*)(PitchShifter* shifter, int bytes, int channels,
                                    int bytesPerSample, int* outStartOffset, int clearStartOffset,
                                    uint8_t* buffer, void* reserved, int* outStartFlag,
                                    int analysisSpan);
