// The disc lookup client on any answer of a server: the answer arrives in pieces (the first byte
// sets their size) and is read as the client reads it, until it is whole; then it is taken as the
// answer of a query and of a read. Nothing may crash, and what comes out must hold together.
#include <string>

#include "platform/net/CDDB.h"
#include "tests/fuzz/Fuzz.h"

namespace {

constexpr uint32_t kDiscId = 0x10025603;

void CheckMatches(const std::vector<CCDDBQueryResult>& results) {
  for (const CCDDBQueryResult& r : results) {
    // The category is the text before the first blank of a line, never empty.
    if (r.category.empty() || r.category.find_first_of(" \r\n") != std::string::npos) __builtin_trap();
    if (r.artist.find('\n') != std::string::npos || r.title.find('\n') != std::string::npos) __builtin_trap();
  }
}

void CheckRecord(const CCDDBDiscRecord& r) {
  if (r.trackTitles.size() != r.extendedTrackData.size()) __builtin_trap();
  if (r.trackTitles.size() > static_cast<size_t>(CCDDB::kMaxTrackIndex) + 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0];
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (input.size() > CCDDB::kMaxReply) return 0;

  // As the client reads: piece by piece, asking after each whether the answer is whole.
  std::string reply;
  bool whole = false;
  for (size_t at = 0; at < input.size() && !whole; at += step) {
    reply.append(input, at, step);
    std::string copy = reply;
    if (CCDDB::ReplyComplete(copy)) {
      whole = true;
      // A whole answer only ever loses its end: the terminator of a multi-line one.
      if (copy.size() > reply.size() || reply.compare(0, copy.size(), copy) != 0) __builtin_trap();
      reply = copy;
    }
  }

  const int status = CCDDB::HttpStatus(reply);
  if (status < -1 || status > 999) __builtin_trap();

  std::vector<CCDDBQueryResult> results;
  const bool matched = CCDDB::ParseQueryResponse(reply, results);
  if (matched != !results.empty()) __builtin_trap();
  if (matched && status != 200) __builtin_trap();
  CheckMatches(results);

  CCDDBDiscRecord record;
  try {
    CCDDB::ParseReadResponse(reply, kDiscId, record);
    if (status != 200) __builtin_trap();
    if (record.discId != kDiscId) __builtin_trap();
    CheckRecord(record);
  } catch (const CCDDBException& e) {
    if (e.GetCode() != CCDDBException::kReadFailed && e.GetCode() != CCDDBException::kParseFailed) __builtin_trap();
  }

  // The record's text on its own, as a read's body would carry it.
  CCDDBDiscRecord direct;
  if (CCDDB::ParseXmcd(input, direct)) CheckRecord(direct);
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  const std::string xmcd =
      "# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n#\t14250\r\n#\r\n# Disc length: 600 seconds\r\n"
      "# Revision: 3\r\n# Submitted via: KaraokeMaker 2.0 beta\r\nDISCID=10025603,10025604\r\n"
      "DTITLE=SoundBrand / SB1234-05\r\nDYEAR=1999\r\nDGENRE=Karaoke\r\nTTITLE0=Singer One / First Song\r\n"
      "TTITLE1=A title split\r\nTTITLE1= over two lines\r\nEXTD=\r\nEXTT0=Tab\\there\\nand \\\\ slash\r\nEXTT1=\r\n"
      "PLAYORDER=1,0\r\n";
  const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
  const std::vector<std::string> replies = {
      head + "200 rock 7a0b1c0d Brand / DISC-01\r\n",
      head + "210 Found exact matches, list follows (until terminating `.')\r\nmisc 10025603 AC/DC / Back In Black\r\n"
             "data 10025603 NoSlashHere \r\n.\r\n",
      "HTTP/1.1 200 OK\nServer: x\n\n211 Found inexact matches\nsoundtrack 7a0b1c0d Brand/DISC-02\n.\n",
      head + "210 karaoke 10025603 CD database entry follows\r\n" + xmcd + ".\r\n",
      head + "202 No match for disc ID 10025603.\r\n",
      "HTTP/1.0 500 Internal Server Error\r\n\r\n200 rock 7a0b1c0d Brand / DISC-01\r\n",
      head + "401 karaoke 10025603 No such CD entry in database.\r\n",
  };
  std::vector<std::vector<uint8_t>> out;
  // Pieces of one byte, of a few bytes and all at once.
  const uint8_t steps[] = {0, 6, 255};
  for (size_t i = 0; i < replies.size(); ++i) {
    std::vector<uint8_t> seed{steps[i % 3]};
    seed.insert(seed.end(), replies[i].begin(), replies[i].end());
    out.push_back(std::move(seed));
  }
  return out;
}

}  // namespace fuzz
