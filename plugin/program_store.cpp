#include <algorithm>
#include <atomic>
#include <cstring>

#include "plugin/instrument_view.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

namespace {

bool isProgram(int program) { return program >= 0 && program < kProgramCount; }

}  // namespace

void SynthPlugin::storeCurrentProgram(int program) {
    std::atomic_ref<int32_t>(currentProgram_).store(program, std::memory_order_relaxed);
    ctx_.programParams.store(programRecords_[static_cast<std::size_t>(program)].params, std::memory_order_relaxed);
}

void SynthPlugin::setProgram(int program) {
    if (!isProgram(program)) return;
    // With the window open the two program menus move before the program applies.
    if (view_ && editorOpen_.load()) view_->followProgram(program);
    sampleSetLoadDelay_.store(2);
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
    int32_t marker = loadedSampleSet_.load();
    while (marker != kSampleSetLoading)
        if (loadedSampleSet_.compare_exchange_weak(marker, kSampleSetReloadRequested)) return;
    reloadAfterLoading_.store(true);
}

void SynthPlugin::applyProgram(int program) {
    if (!isProgram(program)) return;
    storeCurrentProgram(program);
    ProgramRecord& record = programRecords_[static_cast<std::size_t>(program)];
    for (int index = kMultisample; index < kProgramParamCount; ++index)
        setParameter(index, std::atomic_ref<float>(record.params[index]).load(std::memory_order_relaxed));
}

std::string SynthPlugin::programName(int program) {
    if (!isProgram(program)) return {};
    const ProgramRecord& record = programRecords_[static_cast<std::size_t>(program)];
    return std::string(record.name, strnlen(record.name, sizeof record.name));
}

void SynthPlugin::renameProgram(std::string_view name) {
    ProgramRecord& record = programRecords_[static_cast<std::size_t>(currentProgram())];
    const std::size_t length = strnlen(name.data(), std::min<std::size_t>(name.size(), kProgramNameMax));
    // Character by character, as copyStoreTo reads them on another thread.
    for (std::size_t c = 0; c < sizeof record.name; ++c)
        std::atomic_ref<char>(record.name[c]).store(c < length ? name[c] : '\0', std::memory_order_relaxed);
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
