#pragma once

#include <cstdint>

namespace platform::media {

// Result codes in the HRESULT form the playback code acts on: below 0 is a failure.
using HRESULT = int32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
// Win32 errors in HRESULT form.
constexpr HRESULT E_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT E_INVALID_DATA = static_cast<HRESULT>(0x8007000Du);
constexpr HRESULT E_NOT_SUPPORTED = static_cast<HRESULT>(0x80070032u);
// A path that names a folder, a pipe or a device instead of a file.
constexpr HRESULT E_BAD_FILE_TYPE = static_cast<HRESULT>(0x800700DEu);
// An open that did not finish within its deadline.
constexpr HRESULT E_TIMEOUT = static_cast<HRESULT>(0x800705B4u);
// The media reader's own: a call that its state does not allow, and a header attribute the file
// does not carry.
constexpr HRESULT NS_E_INVALID_REQUEST = static_cast<HRESULT>(0xC00D002Bu);
constexpr HRESULT ASF_E_NOTFOUND = static_cast<HRESULT>(0xC00D07F0u);

}  // namespace platform::media
