// Removed once the first playback sources are listed in CMakeLists.txt.
