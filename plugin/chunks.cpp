/*
 * Saves and restores plug-in state through staged copies of the program store.
 */
#include <new>

#include "library/program_files.h"
#include "plugin/staged_store.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

std::span<const uint8_t> SynthPlugin::getState(bool programOnly) {
    // The caller copies from a snapshot, which the audio thread never writes.
    if (!stateImage_) stateImage_.reset(new (std::nothrow) ProgramRecord[kProgramCount]);
    // The nothrow new leaves null when memory is short; the caller then gets an empty span.
    if (!stateImage_) return {};
    StagedStore image(*this, stateImage_.get());
    void* data = nullptr;
    const int32_t bytes = getChunk(image, &data, programOnly);
    // Saving leaves nothing to write back to the store.
    image.discard();
    if (!data) return {};
    return {static_cast<const uint8_t*>(data), bytes > 0 ? static_cast<std::size_t>(bytes) : 0};
}

int32_t SynthPlugin::setState(const void* data, int32_t byteSize, bool programOnly) {
    const std::unique_ptr<ProgramRecord[]> records(new (std::nothrow) ProgramRecord[kProgramCount]);
    if (!records) return 0;
    // Declared after records and so destroyed before them, while its memory still exists.
    StagedStore staged(*this, records.get());
    return setChunk(staged, data, byteSize, programOnly);
}

}  // namespace veltrane
