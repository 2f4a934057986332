#pragma once

// The exported C interface of libzav.so, the disc-access library.

#include <stdint.h>

#ifdef __cplusplus
#define ZAV_API extern "C" __attribute__((visibility("default")))
#else
#define ZAV_API extern __attribute__((visibility("default")))
#endif

// What ZavGetCfg fills: 68 bytes, owned by the caller.
typedef struct DriveConfigRecord {
  uint8_t device;            // the engine device index (its low byte)
  uint8_t reserved1[3];      // not written
  uint32_t infoWord1;        // the engine's device-information words, copied unchanged
  uint32_t infoWord2;
  uint8_t reserved2[8];      // not written
  uint32_t readsRw;          // 1 when the drive reads R-W subcode
  uint32_t writesRw;         // the engine's R-W write capability
  char name[40];             // "vcd0 VENDOR PRODUCT REV" as the drive layer names it, at most 39 chars
} DriveConfigRecord;

#ifdef __cplusplus
static_assert(sizeof(DriveConfigRecord) == 68, "DriveConfigRecord is 68 bytes");
#endif

// The caller's progress function: (text, percent, 0), called on the caller's thread.
typedef void (*ProgressCallback)(const char* text, int percent, int reserved);

// How the library's prompts reach the user: the program routes them to its message boxes, owned
// by the window given to ZavInit. Returns the button pressed (the Win32 ids: 1 OK, 2 Cancel,
// 6 Yes, 7 No). Without a handler the prompts are printed and answered No, Cancel or OK.
typedef int (*ZavPromptHandler)(void* owner, const char* text, const char* caption, unsigned type);
ZAV_API void ZavSetPromptHandler(ZavPromptHandler handler);

// No export lets an exception out: one that fails on the way returns its failure value (0, or the
// text "unknown error") and the reason goes to the engine log on standard output.
ZAV_API int ZavInit(void* ownerWindow);
ZAV_API void ZavDeInit(void);
ZAV_API void ZavClose(void);
ZAV_API int ZavGetDeviceCount(void);
ZAV_API int ZavGetCfg(char* name, int nameLength, int device, void* record, int unused);
// Caches the TOC of an audio disc only; for any other disc it returns 0 and nothing is cached.
ZAV_API int ZavGetTOC(int device, void* abortEvent, int lookup, char* artist, char* title);
ZAV_API int ZavValidateTOC(void);
ZAV_API unsigned long ZavGetNumTracks(void* abortEvent);
ZAV_API int ZavGetTrackInfo(int track, unsigned long* word1, unsigned long* word2, void* unused,
                            char* artist, char* title);
// Copies a track of the cached TOC into a file whose name says what it holds: ".bin" raw 2448-byte
// sectors with their subcode as the drive gives it (whatever `raw` says), ".wav" or ".wma" its
// audio. Any other name, or none, is refused with the reason in the engine log.
ZAV_API int ZavReadTrack(int track, char* destination, int raw, void* abortEvent,
                         void* progress, unsigned long readSpeed, void* unused);
ZAV_API const char* ZavWriteDisc(int writer, unsigned long writeSpeed, void* progress,
                                 const char* cueSheet, int test, void* abortEvent);
ZAV_API const char* ZavDupeDisc(unsigned long source, unsigned long readSpeed,
                                unsigned long destination, unsigned long writeSpeed,
                                void* progress, const char* imagePath, int test,
                                void* abortEvent);
