#pragma once

#include "playback/audio/AudioSongReader.h"
#include "shell/Util.h"

namespace testparts {

// The process's utility object as the program makes it: songs measured and named through the
// media reader.
inline CUtil* UtilWithSongReader() {
  static CAudioSongReader reader;
  return CreateUtil({&reader, {}});
}

}  // namespace testparts
