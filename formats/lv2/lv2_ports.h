#pragma once

#include <cstdint>

#include "engine/param_index.h"

namespace veltrane::lv2 {

// The plug-in's and its panel's identities. They name the instrument in every
// saved session and preset: never change them.
inline constexpr const char* kPluginUri = "urn:quillfen:veltrane";
inline constexpr const char* kUiUri = "urn:quillfen:veltrane#ui";
inline constexpr const char* kBinaryName = "veltrane_lv2.so";
inline constexpr const char* kUiBinaryName = "veltrane_lv2_ui.so";

// Ports: the 53 parameters first, so that a port's index is its parameter's,
// then the MIDI and panel messages in, the messages to the panel out, the two
// audio outputs.
inline constexpr uint32_t kEventsInPort = kParamCount;
inline constexpr uint32_t kNotifyOutPort = kParamCount + 1;
inline constexpr uint32_t kLeftOutPort = kParamCount + 2;
inline constexpr uint32_t kRightOutPort = kParamCount + 3;
inline constexpr uint32_t kPortCount = kParamCount + 4;

// Bytes the host gives the message port to the panel: one refresh of the
// program parameters and a group's names fit in it with room to spare.
inline constexpr uint32_t kNotifyBufferBytes = 16384;

// State keys: the bank, byte for byte the VST 2 bank chunk, and the current program.
inline constexpr const char* kBankKey = "urn:quillfen:veltrane#bank";
inline constexpr const char* kProgramKey = "urn:quillfen:veltrane#program";

// A preset selects one program; its URI ends in the program number from 1.
inline constexpr const char* kPresetUriPrefix = "urn:quillfen:veltrane#program-";

}  // namespace veltrane::lv2
