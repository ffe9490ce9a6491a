#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/import/sample_audio.h"
#include "library/import/source_region.h"

namespace veltrane::import {

// One zone of an imported set, in the set definition's units.
struct BuiltZone {
    std::size_t sample = 0;  // entry of ImportedSet::samples
    int looped = 0;
    uint32_t loopStart = 0, loopEnd = 0;    // frames of the written sample, end exclusive; 0 0: none
    int loopSustain = 0;                    // 1: the loop plays while the key is held
    int lowKey = 0, highKey = 0;            // MIDI note + 12
    int lowVelocity = 0, highVelocity = 0;  // as the voices test them
    double gainLeft = 0, gainRight = 0;
    double keyOffset = 0, tuneOffset = 0;  // semitones
};

struct BuiltSample {
    std::string name;             // file name without ".raw"
    std::vector<int16_t> frames;  // mono, 44.1 kHz
};

struct ImportedSet {
    std::string name;
    std::vector<BuiltZone> zones;
    std::vector<BuiltSample> samples;
    std::vector<std::string> merged;  // one line per key range the thinning gave to its neighbours
};

// Gives a region's frames from its start to its end, with the loop points of
// the clip relative to that start. It may settle the region's loop mode (an
// SFZ region that names no loop takes its file's own). False with the place.
using ClipProvider = std::function<bool(SourceRegion& region, Clip& clip, std::string& error)>;

// Makes the zones and 16-bit samples of a set from source regions:
// - every sample at 44.1 kHz (resampled otherwise), each channel its own mono
//   sample, a stereo region two zones with left-only and right-only gains;
// - the region's level (gain, pan law) times the sample's peak before it is
//   scaled to full scale goes into the zone gains, relative to the loudest
//   zone, so the loader's normalisation keeps the source's balance;
// - more than 128 zones: layers that differ only in level are joined
//   (mergeSharedLayers), then key ranges thinned (thinKeyRanges); both reported.
bool buildSet(const std::string& name, std::vector<SourceRegion> regions, const ClipProvider& clips, ImportedSet& out,
              std::string& error);

// The thinning rule, alone for its tests: while the regions need more than
// `limit` zones (`zonesOf` each), the narrowest key range of a velocity layer
// that has more than one (ties: the lowest) is removed and its keys go to the
// neighbouring ranges of its layer, split at its middle. Regions with the same
// key and velocity ranges (a stereo pair, stacked layers) go together. Every
// velocity layer keeps at least one range. False when that is not enough.
bool thinKeyRanges(std::vector<SourceRegion>& regions, const std::vector<int>& zonesOf, int limit,
                   std::vector<std::string>& merged);

// Before the keys are thinned: when the regions need more than `limit` zones,
// velocity layers that differ only in level (the same sample frames, loop,
// pitch, pan and keys, as many SoundFonts' layers do, which vary the filter we
// do not play) are joined into one, with the upper layer's level, so the keys
// need not give way to them. `regions` carry the index of their entry of
// `sources` in their start field. Reported in `merged`.
bool mergeSharedLayers(const std::vector<SourceRegion>& sources, std::vector<SourceRegion>& regions,
                       std::vector<int>& zonesOf, int limit, std::vector<std::string>& merged);

// The lowest and highest velocity the voices test for the MIDI velocities
// low..high. Note-on stores velocity/127 as a float and the zones compare its
// truncated product with 127, which is one below for 67 of the 128 velocities;
// adjacent layers thus meet without a gap or an overlap.
void testedVelocityRange(int low, int high, int& testedLow, int& testedHigh);

}  // namespace veltrane::import
