#pragma once

#include <cstdint>

// What the drive layer knows of one CD or DVD drive. Texts are NUL-terminated and cut to their
// fields.
struct DriveRecord {
  int index = 0;          // the record's own position in the drive table
  int deviceType = 0;     // 2 CD-ROM device, 51 DVD device
  int busType = 0;        // STORAGE_BUS_TYPE value
  uint16_t readSpeedMask = 0;
  uint16_t writeSpeedMask = 0;
  char root[10] = {};
  char displayName[128] = {};
  char mediaKind[10] = {};
  char devicePath[240] = {};
  char vendor[100] = {};
  char product[100] = {};
  char revision[20] = {};
  char serial[20] = {};
  uint8_t present = 0;
  uint8_t writer = 0;
  uint8_t readsCdR = 0;
  uint8_t readsCdRw = 0;
  uint8_t writesCdR = 0;
  uint8_t writesCdRw = 0;
  uint8_t readsRwSubcode = 0;
  uint8_t cdWriter = 0;
  uint8_t multiSession = 0;
  uint8_t testWrite = 0;
  uint8_t readsDvd = 0;
  uint8_t writesDvd = 0;
  uint8_t rwCorrected = 0;
  uint8_t profileFlagsLoaded = 0;
};

// Copies text into a fixed field, cut to fit and always NUL-terminated.
template <size_t N>
void CopyField(char (&field)[N], const char* text, size_t textLength) {
  size_t n = textLength < N - 1 ? textLength : N - 1;
  for (size_t i = 0; i < n; ++i) field[i] = text[i];
  field[n] = '\0';
}
