#pragma once

#include "platform/media/HResult.h"

// The playback engines hand back the same result words as the media reader: one vocabulary,
// named here without the namespace for the engine classes' callers.
using platform::media::E_FAIL;
using platform::media::E_UNEXPECTED;
using platform::media::FAILED;
using platform::media::HRESULT;
using platform::media::S_OK;
using platform::media::SUCCEEDED;
