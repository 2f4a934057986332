#pragma once

// The disc-access library's drive functions, called as the drive layer tells the library of the
// drives. The library may not be loaded (tools, tests): then the calls do nothing and give 0. No
// answer of the library steers the drive layer.
namespace zavcall {
int Init(void* ownerWindow);
int GetDeviceCount();
int GetCfg(char* name, int nameLength, int device, void* record, int reserved);
// Ends the library's engine, so that the next Init finds the drives again (tests: the program
// never ends it).
void DeInit();
}  // namespace zavcall
