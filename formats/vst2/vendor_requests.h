#pragma once

// What our instrument answers beyond the VST 2 interface, shared by the front
// end that answers and the host tools that ask. Constants only, so a tool that
// loads the plug-in by path needs no link to the front end.

#include <cstddef>

#include "platform/vst2/aeffect.h"

namespace veltrane {

inline constexpr VstInt32 kUniqueId = fourCharCode('q', 'f', 'V', 'T');

// A host tool's request for a picture of the panel: effVendorSpecific with this
// index and value, and ptr a zero-terminated path (at most 4095 characters). The
// panel is drawn offscreen from the current state (or redrawn where the window is
// open) and written there as an RGBA PNG; answers 1 when the file was written.
// The host's user-interface thread, like every editor call.
inline constexpr VstInt32 kSnapshotVendorIndex = kUniqueId;
inline constexpr VstIntPtr kSnapshotVendorValue = fourCharCode('s', 'n', 'a', 'p');

// The same index with this value asks why the instrument is silent: ptr is a
// buffer of kLibraryNoticeBytes that receives the panel's no-library line,
// zero-terminated; answers 1 when there is one (the folder holds no sound
// library), 0 when all is well. Any thread.
inline constexpr VstIntPtr kLibraryNoticeVendorValue = fourCharCode('n', 'o', 't', 'e');
inline constexpr std::size_t kLibraryNoticeBytes = 8192;

}  // namespace veltrane
