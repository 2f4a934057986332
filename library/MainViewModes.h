#pragma once

// My Songs modes.
enum MySongsMode : int { kModeKaraokeFiles = 0, kModeCdgTracks = 1, kModeAudioFiles = 2, kModeCdTracks = 3, kModeNone = 4 };
// The transport state.
enum ViewPlayState : int { kStatePlaying = 1, kStatePaused = 2, kStateRecordingAlone = 3, kStateIdle = 4 };
