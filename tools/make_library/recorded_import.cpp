#include "recorded_import.h"

#include <algorithm>
#include <map>

#include "library/import/importer.h"

namespace veltrane::make_library {

namespace {

bool findPreset(const import::SoundFont& font, int bank, int program, std::size_t& index) {
    for (std::size_t i = 0; i < font.presets.size(); ++i)
        if (font.presets[i].bank == bank && font.presets[i].program == program) {
            index = i;
            return true;
        }
    return false;
}

// The layer's part of a region, or false when none of its keys is left.
bool placeRegion(const RecordedLayer& layer, import::SourceRegion& region) {
    // Note n plays what note n + transpose played: keys and root move down.
    const int low = std::max(region.lowKey - layer.transpose, layer.lowNote);
    const int high = std::min(region.highKey - layer.transpose, layer.highNote);
    if (std::max(low, 0) > std::min(high, 127)) return false;
    region.lowKey = std::max(low, 0);
    region.highKey = std::min(high, 127);
    region.rootKey -= layer.transpose;
    region.tuneCents += layer.cents;
    region.gainDb += layer.levelDb;
    // The preset's own stereo narrows toward the layer's side.
    region.pan = std::clamp(region.pan * (1.0 - std::abs(layer.pan)) + layer.pan, -1.0, 1.0);
    return true;
}

// In a melodic preset every key sounds: in each velocity layer the recordings
// next to a gap reach over it (the one below takes it) and the outermost
// reach on to the ends of the keyboard. A drum kit keeps its keys.
void fillKeyGaps(std::vector<import::SourceRegion>& regions) {
    std::map<std::pair<int, int>, std::vector<import::SourceRegion*>> layers;
    for (import::SourceRegion& r : regions) layers[{r.lowVelocity, r.highVelocity}].push_back(&r);
    for (auto& [velocities, members] : layers) {
        std::vector<bool> covered(128, false);
        for (const import::SourceRegion* r : members)
            for (int k = std::max(r->lowKey, 0); k <= std::min(r->highKey, 127); ++k) covered[k] = true;
        const auto first = std::find(covered.begin(), covered.end(), true);
        if (first == covered.end()) continue;
        int below = static_cast<int>(first - covered.begin());
        for (import::SourceRegion* r : members)
            if (r->lowKey == below) r->lowKey = 0;
        for (int k = below + 1; k <= 128; ++k) {
            if (k < 128 && !covered[k]) continue;
            if (k > below + 1)
                for (import::SourceRegion* r : members)
                    if (r->highKey == below) r->highKey = k - 1;
            below = k;
        }
    }
}

}  // namespace

bool importRecordedSet(const import::SoundFont& font, const RecordedSet& plan, const std::string& name,
                       import::ImportedSet& out, std::string& error) {
    std::vector<import::SourceRegion> regions;
    for (const RecordedLayer& layer : plan.layers) {
        std::size_t preset = 0;
        if (!findPreset(font, layer.bank, layer.program, preset)) {
            error = "set " + name + ": the SoundFont has no preset " + std::to_string(layer.bank) + ":" +
                    std::to_string(layer.program);
            return false;
        }
        std::vector<import::SourceRegion> found;
        import::SkipReport skipped;  // modulators and filters we do not play: expected, not news
        if (!import::presetRegions(font, preset, found, skipped, error)) {
            error = "set " + name + ": " + error;
            return false;
        }
        if (layer.bank != kDrumBank) fillKeyGaps(found);
        for (import::SourceRegion& region : found)
            if (placeRegion(layer, region)) regions.push_back(std::move(region));
    }
    if (!import::buildSet(name, std::move(regions), import::soundFontClips(font), out, error)) {
        error = "set " + name + ": " + error;
        return false;
    }
    return true;
}

}  // namespace veltrane::make_library
