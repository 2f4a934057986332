#include "tests/platform/MmcTestWriter.h"

#include <algorithm>
#include <cstdio>

namespace mmctest {

ScsiResult Send(ScsiTransport& drive, std::vector<uint8_t> cdb, Direction direction, std::vector<uint8_t>* data) {
  uint8_t* buffer = data && !data->empty() ? data->data() : nullptr;
  return drive.Execute(cdb.data(), cdb.size(), buffer ? direction : Direction::None, buffer,
                       buffer ? data->size() : 0, 10000);
}

std::string SenseOf(const ScsiResult& r) {
  if (r.ok) return "GOOD";
  char text[16];
  std::snprintf(text, sizeof text, "%02X/%02X/%02X", r.SenseKey(), r.Asc(), r.Ascq());
  return text;
}

size_t BlockBytes(Block block) { return block == Block::Audio ? 2352 : 2448; }

std::vector<uint8_t> WriteParameters(Block block, bool testWrite, int writeType) {
  std::vector<uint8_t> list(8 + 2 + 0x32, 0);
  list[1] = static_cast<uint8_t>(list.size() - 2);
  uint8_t* p = list.data() + 8;
  p[0] = 0x05;
  p[1] = 0x32;
  p[2] = static_cast<uint8_t>(0x40 | (testWrite ? 0x10 : 0) | writeType);
  p[4] = static_cast<uint8_t>(block);
  p[15] = 150;
  return list;
}

std::vector<uint8_t> CueSheet(const BurnPlan& plan) {
  const uint8_t form = plan.block == Block::RawPw ? 0x40 : plan.block == Block::PackedPw ? 0xC0 : 0x00;
  std::vector<uint8_t> cue;
  auto entry = [&](uint8_t ctlAdr, uint8_t tno, uint8_t index, uint8_t dataForm, uint32_t address) {
    cue.insert(cue.end(), {ctlAdr, tno, index, dataForm, 0, static_cast<uint8_t>(address / 4500),
                           static_cast<uint8_t>(address / 75 % 60), static_cast<uint8_t>(address % 75)});
  };
  if (!plan.upc.empty() && plan.upc.size() == 13) {
    cue.push_back(0x02);
    cue.insert(cue.end(), plan.upc.begin(), plan.upc.begin() + 7);
    cue.push_back(0x02);
    cue.insert(cue.end(), plan.upc.begin() + 7, plan.upc.end());
    cue.push_back(0);
  }
  entry(0x01, 0, 0, 0x01, 0);
  uint32_t address = 0;
  for (size_t i = 0; i < plan.tracks.size(); ++i) {
    const BurnTrack& t = plan.tracks[i];
    const uint8_t ctl = static_cast<uint8_t>(t.control << 4 | 1), tno = static_cast<uint8_t>(i + 1);
    const uint32_t pregap = i == 0 ? 150 : t.pregap;
    if (pregap) entry(ctl, tno, 0, form, address);
    address += pregap;
    entry(ctl, tno, 1, form, address);
    address += static_cast<uint32_t>(t.audio.size() / 2352);
  }
  entry(0x01, 0xAA, 1, 0x01, address);
  return cue;
}

std::vector<uint8_t> SessionData(const BurnPlan& plan) {
  const bool withSub = plan.block != Block::Audio;
  std::vector<uint8_t> data;
  auto silence = [&](uint32_t sectors) { data.resize(data.size() + sectors * BlockBytes(plan.block), 0); };
  for (size_t i = 0; i < plan.tracks.size(); ++i) {
    const BurnTrack& t = plan.tracks[i];
    silence(i == 0 ? 150 : t.pregap);
    for (size_t s = 0; s < t.audio.size() / 2352; ++s) {
      data.insert(data.end(), t.audio.begin() + static_cast<std::ptrdiff_t>(s * 2352),
                  t.audio.begin() + static_cast<std::ptrdiff_t>((s + 1) * 2352));
      if (withSub) {
        const size_t at = s * 96;
        for (size_t b = 0; b < 96; ++b) data.push_back(at + b < t.sub.size() ? t.sub[at + b] : 0);
      }
    }
  }
  return data;
}

ScsiResult Burner::SelectWriteParameters() {
  std::vector<uint8_t> list = WriteParameters(plan_.block, plan_.testWrite);
  return Send(drive_, {0x55, 0x10, 0, 0, 0, 0, 0, static_cast<uint8_t>(list.size() >> 8), static_cast<uint8_t>(list.size()), 0},
              Direction::Out, &list);
}

ScsiResult Burner::SendCueSheet() {
  std::vector<uint8_t> cue = CueSheet(plan_);
  return Send(drive_, {0x5D, 0, 0, 0, 0, 0, static_cast<uint8_t>(cue.size() >> 16), static_cast<uint8_t>(cue.size() >> 8),
                       static_cast<uint8_t>(cue.size()), 0},
              Direction::Out, &cue);
}

ScsiResult Burner::Write(uint32_t sectors, uint32_t chunk) {
  const size_t block = BlockBytes(plan_.block);
  const int64_t end = sectors ? std::min<int64_t>(next_ + sectors, Total() - 150) : Total() - 150;
  ScsiResult r;
  r.ok = true;
  while (next_ < end && r.ok) {
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(chunk, end - next_));
    const size_t at = static_cast<size_t>(next_ + 150) * block;
    std::vector<uint8_t> part(data_.begin() + static_cast<std::ptrdiff_t>(at),
                              data_.begin() + static_cast<std::ptrdiff_t>(at + n * block));
    const uint32_t lba = static_cast<uint32_t>(static_cast<int32_t>(next_));
    r = Send(drive_, {0x2A, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16), static_cast<uint8_t>(lba >> 8),
                      static_cast<uint8_t>(lba), 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0},
             Direction::Out, &part);
    if (r.ok) next_ += n;
  }
  return r;
}

ScsiResult Burner::SynchronizeCache() { return Send(drive_, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }

ScsiResult Burner::Run() {
  for (auto step : {&Burner::SelectWriteParameters, &Burner::SendCueSheet}) {
    ScsiResult r = (this->*step)();
    if (!r.ok) return r;
  }
  ScsiResult r = Write();
  return r.ok ? SynchronizeCache() : r;
}

}  // namespace mmctest
