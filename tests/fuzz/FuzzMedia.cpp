// The media reader on any file: it is opened, and when it opens, decoded to its end as fast as
// decoding goes. Every step must answer within a deadline; one that does not is a hang.
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/media/MediaModule.h"
#include "platform/media/Reader.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/fuzz/Fuzz.h"

using namespace platform::media;

namespace {

class Waiter : public ReaderCallback {
 public:
  explicit Waiter(Reader* reader) : reader_(reader) {}
  void OnStatus(WmtStatus status, HRESULT hr) override {
    if (status == WMT_STARTED) reader_->DeliverTime(std::numeric_limits<int64_t>::max());
    std::lock_guard<std::mutex> g(lock_);
    seen_.push_back({status, hr});
    changed_.notify_all();
  }
  HRESULT OnSample(uint32_t, int64_t, int64_t, uint32_t, uint8_t* data, uint32_t length) override {
    if (length > 0 && data == nullptr) __builtin_trap();
    return S_OK;
  }
  // The result of the first of these statuses to come; a hang when none comes in time.
  HRESULT WaitFor(std::initializer_list<WmtStatus> statuses) {
    std::unique_lock<std::mutex> g(lock_);
    HRESULT hr = E_FAIL;
    bool came = changed_.wait_for(g, std::chrono::seconds(30), [&] {
      for (size_t i = next_; i < seen_.size(); ++i)
        for (WmtStatus s : statuses)
          if (seen_[i].first == s) {
            hr = seen_[i].second;
            next_ = i + 1;
            return true;
          }
      return false;
    });
    if (!came) __builtin_trap();
    return hr;
  }

 private:
  Reader* reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<WmtStatus, HRESULT>> seen_;
  size_t next_ = 0;
};

}  // namespace

// The decoder is in the media module: loaded before the fuzzing starts, so that its code counts
// for the coverage from the first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::GetMediaModule();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TempFile file(data, size, ".mp3");
  if (!file.Ok()) return 0;
  Reader reader;
  Waiter waiter(&reader);
  reader.SetOpenTimeout(std::chrono::seconds(10));
  if (FAILED(reader.Open(file.Path(), &waiter))) return 0;
  if (FAILED(waiter.WaitFor({WMT_OPENED}))) return 0;
  HeaderAttribute attr;
  reader.GetAttributeByName("Title", &attr);
  uint32_t outputs = 0;
  reader.GetOutputCount(&outputs);
  if (outputs > 0) {
    reader.SetOutputProps(0, platform::audio::WaveFormat::CdAudio());
    reader.SetUserProvidedClock(true);
    if (SUCCEEDED(reader.Start(0, 0, 1.0f))) waiter.WaitFor({WMT_EOF, WMT_ERROR});
  }
  reader.Close();
  waiter.WaitFor({WMT_CLOSED});
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  namespace pf = fixtures::pcm;
  const auto data = fixtures::ToBytes(fixtures::StereoSine(440, 0.05, 9000, 9000));
  std::vector<std::vector<uint8_t>> out;
  out.push_back(pf::PcmWav(data));
  // An ID3 tag before a frame header of MPEG-1 layer III: the prober's way into the MP3 reader.
  std::vector<uint8_t> mp3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 'T', 'I', 'T', '2', 0, 0, 0, 0, 0, 0};
  for (int frame = 0; frame < 4; ++frame) {
    const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    mp3.insert(mp3.end(), header, header + 4);
    for (int i = 0; i < 413; ++i) mp3.push_back(static_cast<uint8_t>(i * 13 + frame));
  }
  out.push_back(std::move(mp3));
  return out;
}

}  // namespace fuzz
