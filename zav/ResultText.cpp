/*
 * Maps a result code to its fixed English text. The table has one entry for every code below
 * kResultCount, including the codes the enum leaves unnamed, such as 5 and 11.
 */
#include "ResultText.h"

namespace zav {

namespace {
// Indexed by code, so the order of the entries is the numbering: entry 22 is "write error",
// matching kWriteError, and entry 37 is "invalid destination".
const char* const ResultTextTable[kResultCount] = {
    "OK",
    "unknown error",
    "user abort",
    "invalid user input",
    "unable to initialize PFC",
    "failed to create abort event",
    "no compatible source found",
    "no compatible destination found",
    "unable to open source device",
    "unable to open destination device",
    "destination device not ready",
    "erase request denied",
    "error erasing disc",
    "destination disc corrupted",
    "destination disc invalid",
    "invalid speed information",
    "error importing session",
    "error creating dummy files",
    "not enough space available on the mounted disc",
    "error mounting file system",
    "error creating file-system",
    "unable to allocate L2 cache",
    "write error",
    "verify error",
    "invalid music file",
    "error creating VCD/SVCD/DVD file system",
    "error generating VCD/SVCD/DVD core files",
    "failed to create SRB notification event",
    "error waiting for SRB completion",
    "SRB failed",
    "check SRB condition",
    "authoring error",
    "source and destination drives cannot be the same",
    "error initializing autoloader",
    "error while unmounting discs from the autoloader",
    "error loading device medium",
    "loader is empty",
    "invalid destination",
    "DVD discs are not supported by this product",
};
}  // namespace

const char* ErrorText(int code) {
  // The texts are string literals with static lifetime, so a caller may keep or return the
  // pointer. ErrorText(-1) and ErrorText(39) both give "unknown error".
  if (code < 0 || code >= kResultCount) code = kUnknownError;
  return ResultTextTable[code];
}

}  // namespace zav
