#include <atomic>
#include <cstring>

#include "platform/vst2/host_text.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

namespace {

bool isProgram(VstInt32 program) { return program >= 0 && program < kProgramCount; }

// A record's name as text: at most 23 characters, even when a bank image left
// its 24 bytes without a terminator.
std::string_view recordName(const ProgramRecord& record) { return readHostText(record.name, kProgramNameMax); }

}  // namespace

void SynthPlugin::storeCurrentProgram(VstInt32 program) {
    std::atomic_ref<VstInt32>(AudioEffect::curProgram).store(program, std::memory_order_relaxed);
    ctx.programParams.store(programRecords_[static_cast<std::size_t>(program)].params, std::memory_order_relaxed);
}

void SynthPlugin::setProgram(VstInt32 program) {
    if (!isProgram(program)) return;
    sampleSetLoadDelay.store(2);
    storeCurrentProgram(program);
    allNotesOff();
    // The reset is carried out by the audio thread before its next block, so a
    // program change from another thread never clears state the audio thread is using.
    requestEngineReset();
    requestSampleSetReload();
    applyProgram(program);
}

// The marker of a load in progress on another thread is what keeps the audio
// thread away from the zones that load replaces, so a request never overwrites it.
void SynthPlugin::requestSampleSetReload() {
    int32_t marker = loadedSampleSet.load();
    while (marker != kSampleSetLoading)
        if (loadedSampleSet.compare_exchange_weak(marker, kSampleSetReloadRequested)) return;
    reloadAfterLoading_.store(true);
}

void SynthPlugin::applyProgram(VstInt32 program) {
    if (!isProgram(program)) return;
    storeCurrentProgram(program);
    ProgramRecord& record = programRecords_[static_cast<std::size_t>(program)];
    for (int index = kMultisample; index < kProgramParamCount; ++index)
        setParameter(index, std::atomic_ref<float>(record.params[index]).load(std::memory_order_relaxed));
}

void SynthPlugin::setProgramName(char* name) {
    ProgramRecord& record = programRecords_[static_cast<std::size_t>(currentProgram())];
    const std::string_view text = readHostText(name, kProgramNameMax);
    std::memset(record.name, 0, sizeof record.name);
    std::memcpy(record.name, text.data(), text.size());
}

void SynthPlugin::getProgramName(char* name) {
    copyHostText(name, recordName(programRecords_[static_cast<std::size_t>(currentProgram())]), kProgramNameBytes);
}

bool SynthPlugin::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
    if (!isProgram(index)) return false;
    copyHostText(text, recordName(programRecords_[static_cast<std::size_t>(index)]), kProgramNameBytes);
    return true;
}

void SynthPlugin::copyStoreTo(ProgramRecord* records) const {
    for (std::size_t p = 0; p < programRecords_.size(); ++p) {
        const ProgramRecord& from = programRecords_[p];
        // Not read by the audio thread, but a host's chunk and the editor's file
        // operations may copy the store on two other threads at once.
        for (std::size_t c = 0; c < sizeof from.name; ++c)
            records[p].name[c] = std::atomic_ref<char>(const_cast<char&>(from.name[c])).load(std::memory_order_relaxed);
        for (int i = 0; i < kProgramParamCount; ++i)
            records[p].params[i] =
                std::atomic_ref<float>(const_cast<float&>(from.params[i])).load(std::memory_order_relaxed);
    }
}

void SynthPlugin::copyStoreFrom(const ProgramRecord* records) {
    for (std::size_t p = 0; p < programRecords_.size(); ++p) {
        ProgramRecord& to = programRecords_[p];
        for (std::size_t c = 0; c < sizeof to.name; ++c)
            std::atomic_ref<char>(to.name[c]).store(records[p].name[c], std::memory_order_relaxed);
        for (int i = 0; i < kProgramParamCount; ++i)
            std::atomic_ref<float>(to.params[i]).store(records[p].params[i], std::memory_order_relaxed);
    }
}

}  // namespace veltrane
