#pragma once

#include "playback/cdg/RwRenderer.h"

// One renderer device per QScreen, in the order Qt lists them (the primary screen first): the
// devices of a renderer that draws into the program's viewer windows.
MRwRenderer::DeviceEnumerator ScreenDevices();
