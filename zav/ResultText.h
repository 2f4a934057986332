#pragma once

namespace zav {

inline constexpr int kResultCount = 39;
enum Result : int {
  kOk = 0,
  kUnknownError = 1,
  kUserAbort = 2,
  kInvalidInput = 3,
  kNoEngine = 4,
  kNoSource = 6,
  kNoDestination = 7,
  kCannotOpenSource = 8,
  kCannotOpenDestination = 9,
  kDestinationNotReady = 10,
  kDiscCorrupted = 13,
  kDiscInvalid = 14,
  kImportError = 16,
  kNoSpace = 18,
  kNoCache = 21,
  kWriteError = 22,
  kInvalidMusicFile = 24,
  kInvalidDestination = 37,
};

// The text of a result code; codes outside the table give the text of code 1.
const char* ErrorText(int code);

}  // namespace zav
