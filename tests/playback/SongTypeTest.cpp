/*
 * Checks the SongType helpers: the stored text of each type and the lookup back from it, and
 * whether a type plays on the CD+G engine, has graphics, or is audio only. Texts that match no
 * type give Unknown, whose text is empty and for which all three predicates are false. KMA kind
 * codes from kma::TypeCodeOf resolve through the same texts.
 */
#include "playback/songs/SongType.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kma/KmaFile.h"

namespace {

// The texts are what song lists and Play List files hold: each type reads back from its own text,
// and how it plays follows from the type.
TEST(SongType, EveryTypeHasItsStoredTextAndWayOfPlaying) {
  struct Case {
    SongType type;
    const char* text;
    bool cdgEngine, graphics, audioOnly;
  };
  // Only WAVG, WAV and BIN play on the CD+G engine. ZIP is neither graphics nor audio only, while
  // HDZIP counts as graphics.
  const Case cases[] = {
      {SongType::Mp3g, "MP3G", false, true, false},    {SongType::Wmag, "WMAG", false, true, false},
      {SongType::Wavg, "WAVG", true, true, false},     {SongType::Zip, "ZIP", false, false, false},
      {SongType::Mp3, "MP3", false, false, true},      {SongType::Wma, "WMA", false, false, true},
      {SongType::Wav, "WAV", true, false, false},      {SongType::Bin, "BIN", true, true, false},
      {SongType::Cdg, "CDG", false, true, false},      {SongType::CdCdg, "CDCDG", false, true, false},
      {SongType::HdCdg, "HDCDG", false, true, false},  {SongType::HdBin, "HDBIN", false, true, false},
      {SongType::HdMp3g, "HDMP3G", false, true, false}, {SongType::HdZip, "HDZIP", false, true, false},
      {SongType::HdAud, "HDAUD", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(songtype::Text(c.type), c.text);
    EXPECT_EQ(songtype::FromText(c.text), c.type);
    EXPECT_EQ(songtype::PlaysOnCdgEngine(c.type), c.cdgEngine);
    EXPECT_EQ(songtype::HasGraphics(c.type), c.graphics);
    EXPECT_EQ(songtype::IsAudioOnly(c.type), c.audioOnly);
  }
}

TEST(SongType, OtherTextsNameNoType) {
  // Lookup is exact: lower case, other spellings, a trailing space, prefixes and longer texts all
  // fail.
  for (const char* text : {"", "mp3g", "MP3+G", "KMA", "header", "MP3G ", "HD", "WAVGX"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(songtype::FromText(text), SongType::Unknown);
  }
  EXPECT_STREQ(songtype::Text(SongType::Unknown), "");
  EXPECT_FALSE(songtype::HasGraphics(SongType::Unknown) || songtype::IsAudioOnly(SongType::Unknown) ||
               songtype::PlaysOnCdgEngine(SongType::Unknown));
}

// A KMA header's kind names its type by the same stored texts.
TEST(SongType, KmaKindsAreTheirTypes) {
  EXPECT_EQ(songtype::FromText(kma::TypeCodeOf(kma::kHdMp3g)), SongType::HdMp3g);
  EXPECT_EQ(songtype::FromText(kma::TypeCodeOf(kma::kHdAud)), SongType::HdAud);
  EXPECT_EQ(songtype::FromText(kma::TypeCodeOf(kma::kChunkContainer)), SongType::CdCdg);
  // An unknown kind gets the chunk container's code, so it reads back as CdCdg.
  EXPECT_EQ(songtype::FromText(kma::TypeCodeOf(99)), SongType::CdCdg);
}

}  // namespace
