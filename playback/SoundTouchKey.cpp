#include "playback/SoundTouchKey.h"

#include "platform/samples/Samples.h"

SoundTouchKey::SoundTouchKey() = default;
SoundTouchKey::~SoundTouchKey() = default;

void SoundTouchKey::Init(int key) { shifter_ = platform::media::NewKeyShifter(44100, 2, key); }

void SoundTouchKey::ApplyKey(int key) {
  if (!shifter_) return;
  shifter_->SetSemitones(key);
  // What it holds is the song just before this buffer: from one key to another it comes out at
  // the new key. At 0 the shifter no longer runs, and its rest would come out only at the next
  // key, out of place.
  if (key == 0) shifter_->Clear();
}

PcmSpan SoundTouchKey::Run(PcmSpan pcm, int key) {
  if (newSong_.exchange(false) && shifter_) shifter_->Clear();
  if (key == 0 || !shifter_) return pcm;
  const uint32_t frames = pcm.bytes / 4;
  in_.resize(static_cast<size_t>(frames) * 2);
  samples::ToFloat(pcm.data, frames * 2, in_.data());
  shifter_->Put(in_.data(), frames);
  out_.resize(static_cast<size_t>(frames) * 2 * 4);
  const uint32_t got = shifter_->Receive(out_.data(), frames * 4);
  result_.resize(static_cast<size_t>(got) * 4);
  samples::FromFloat(out_.data(), got * 2, result_.data());
  return {result_.data(), static_cast<uint32_t>(result_.size())};
}

std::vector<uint8_t> SoundTouchKey::Flush() {
  std::vector<uint8_t> rest;
  if (!shifter_) return rest;
  shifter_->Flush();
  std::vector<float> out(8192);
  while (true) {
    const uint32_t got = shifter_->Receive(out.data(), 4096);
    if (got == 0) break;
    const size_t at = rest.size();
    rest.resize(at + static_cast<size_t>(got) * 4);
    samples::FromFloat(out.data(), got * 2, rest.data() + at);
  }
  shifter_->Clear();
  return rest;
}
