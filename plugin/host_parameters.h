#pragma once

namespace veltrane {

// Hosts automate parameters over 0..1. The five that hold whole numbers inside
// (PatchSlct, GroupSlct, Multisample, EffType, EffShape) are shown to a host as
// their number over the highest number, and read back by rounding; every other
// parameter passes unchanged. Program records, files, the engine and the editor
// keep the whole numbers. Plain functions: any thread.

// The highest whole number of a choice parameter; 0 for every other index.
int highestChoice(int index);

// The instrument's value as the host sees it: for a choice, the number read as
// trunc(value + 0.1), kept inside 0..highest, over highest.
float hostParameterValue(int index, float value);

// The host's value as the instrument stores it: for a choice, the nearest whole
// number of value x highest, the value first kept inside 0..1 (NaN reads as 0).
float instrumentParameterValue(int index, float hostValue);

}  // namespace veltrane
