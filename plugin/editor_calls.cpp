// The editor's calls on the instrument (EditorHost) that the other files do not hold.

#include <atomic>
#include <memory>
#include <new>

#include "library/launcher.h"
#include "library/program_files.h"
#include "library/sample_set_loader.h"
#include "library/soundpacks.h"
#include "platform/os/sleep.h"
#include "plugin/sample_set_loader_thread.h"
#include "plugin/staged_store.h"
#include "plugin/synth_plugin.h"

namespace veltrane {

// No wait on the audio thread: there no block can be in progress beside it.
void SynthPlugin::pause(int milliseconds) {
    if (insideOwnAudioCall()) return;
    sleepMilliseconds(milliseconds);
}

// Through the loader thread, waiting for it; inside an audio call (a MIDI
// program change with the window open) the loader is only asked, and it stores
// the number itself once the zones are in place, so setLoadedSampleSet stores
// nothing there.
void SynthPlugin::loadSampleSet(int set) {
    if (insideOwnAudioCall())
        setLoader().loadSampleSet(set);
    else
        setLoader().loadAndWait(set);
}

void SynthPlugin::setLoadedSampleSet(int set) {
    if (!insideOwnAudioCall()) loadedSampleSet_.store(set);
}

void SynthPlugin::clearLearnCaptures() {
    std::atomic_ref<int32_t>(learnController_).store(kNoController, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(learnParameter_).store(kNoParameter, std::memory_order_relaxed);
}

bool SynthPlugin::soundpackPresent(int soundpack) { return veltrane::soundpackPresent(installFolder(), soundpack); }

bool SynthPlugin::sampleSetAvailable(int set) { return SampleLibrary::sampleSetAvailable(installFolder(), set); }

std::string SynthPlugin::soundpackLabel(int set) { return SampleLibrary::soundpackLabel(set); }

void SynthPlugin::runFileOperation(FileAction action) {
    // Files are read into and written from a copy of the store: the audio
    // thread reads the current record while this runs on the editor's thread.
    const std::unique_ptr<ProgramRecord[]> records(new (std::nothrow) ProgramRecord[kProgramCount]);
    if (!records) return;
    StagedStore staged(*this, records.get());
    switch (action) {
        case FileAction::kOpenPatch: openPatch(staged); break;
        case FileAction::kOpenBank: openBank(staged); break;
        case FileAction::kSavePatch:
            savePatch(staged);
            staged.discard();  // a save changes nothing to write back
            break;
        case FileAction::kSaveBank:
            saveBank(staged);
            staged.discard();
            break;
    }
}

void SynthPlugin::openManual() { veltrane::openManual(); }

void SynthPlugin::runUpdateTool() { veltrane::runUpdateTool(); }

}  // namespace veltrane
