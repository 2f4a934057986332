#pragma once

// The exported C interface of libzav.so. The exports are declared here as the library gains them.
#define ZAV_API extern "C" __attribute__((visibility("default")))
