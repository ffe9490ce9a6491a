#include <new>

#include "library/program_files.h"
#include "plugin/staged_store.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

VstInt32 SynthPlugin::getChunk(void** data, bool isPreset) {
    if (data == nullptr) return 0;
    // The host copies from a snapshot, which the audio thread never writes.
    if (!chunkImage_) chunkImage_.reset(new (std::nothrow) ProgramRecord[kProgramCount]);
    if (!chunkImage_) {
        *data = nullptr;
        return 0;
    }
    StagedStore image(*this, chunkImage_.get());
    const VstInt32 bytes = ::veltrane::getChunk(image, data, isPreset);
    image.discard();
    return bytes;
}

VstInt32 SynthPlugin::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
    const std::unique_ptr<ProgramRecord[]> records(new (std::nothrow) ProgramRecord[kProgramCount]);
    if (!records) return 0;
    StagedStore staged(*this, records.get());
    return ::veltrane::setChunk(staged, data, byteSize, isPreset);
}

}  // namespace veltrane
