#include "plugin/synth_plugin.h"

#include <cstdio>

#include "engine/engine.h"
#include "library/catalogue.h"
#include "library/controller_map.h"
#include "library/file_selector.h"
#include "library/install_path.h"
#include "library/sample_set_loader.h"
#include "library/soundpacks.h"
#include "library/voice_limit.h"
#include "plugin/front_end.h"
#include "plugin/sample_set_loader_thread.h"

namespace veltrane {

static_assert(kControllerCount == kControllerMapEntries, "cm.inf holds one entry per controller of the map");

SynthPlugin::SynthPlugin(FrontEnd* frontEnd) : frontEnd_(frontEnd) {
    ctx_.liveParams = liveParams_.data();
    ctx_.programParams.store(programRecords_[0].params);
    // One reading for the whole construction; the audio thread's loader keeps it.
    const std::string folder = readInstallPath();

    // The controller map from "cm.inf" (every entry -1 without one), and no
    // learn capture.
    readControllerMap(folder, controllerMap_.data());
    controllerMapAsRead_ = controllerMap_;
    learnController_ = kNoController;
    learnParameter_ = kNoParameter;

    currentProgram_ = 0;
    buildEngine();
    // Two libraries with one catalogue, read once: the voices read one while
    // the loader thread fills the other.
    auto first = std::make_unique<SampleLibrary>();
    auto second = std::make_unique<SampleLibrary>();
    first->readCatalogue(folder);
    second->shareCatalogue(*first);
    libraryNotice_ = missingLibraryNotice(folder);
    loaderThread_ = std::make_unique<SampleSetLoaderThread>(folder, std::move(first), std::move(second), ctx_.zones,
                                                            loadedSampleSet_, [this] { waitForAudioOutsideBlock(); });
    loader_ = loaderThread_.get();

    if (!loadSoundpacks(*this)) fillDefaultPrograms();

    loadedSampleSet_.store(kSampleSetReloadRequested);
    sampleSetLoadDelay_.store(2);

    maxVoices_ = readVoiceLimit(folder);

    engine_->voices.voices.previousRatio.fill(0.0f);
    engine_->voices.voices.count = 0;
    editorOpen_.store(false);

    // No view is attached yet, so the selection reaches no editor.
    setProgram(currentProgram());
}

// What the constructor and startOver share: the clock, the MIDI controllers and
// the engine as a new instance has them.
void SynthPlugin::buildEngine() {
    ctx_.sampleRate = kConstructionRate;  // until the first slice reads the front end's
    firstSliceRendered_ = false;

    ctx_.pitchBend = 0.0f;
    ctx_.modWheel = 0.0f;
    pedalUp_ = 1;
    currentGroup_ = 0;
    currentSlot_ = 0;

    ctx_.sampleClock = 0;
    ctx_.sliceIndex = 0;
    ctx_.feedbackGain = 0.0f;
    ctx_.denormalGuard = EngineContext{}.denormalGuard;
    // The engine: its states cleared, the reverb, the delay lines sized for
    // ctx_.sampleRate, the cross-fade buffers, the shape tables (noise seeded
    // with 1) and the voice table; then the library's 121 path blocks.
    const bool ownStages = stages_ == nullptr || stages_ == engine_.get();
    engine_.reset();
    engine_ = std::make_unique<Engine>(ctx_);
    engine_->voices.bendSmoothed = 0.0f;
    if (ownStages) stages_ = engine_.get();
}

void SynthPlugin::startOver() {
    for (std::size_t c = 0; c < controllerMap_.size(); ++c)
        std::atomic_ref<int32_t>(controllerMap_[c]).store(controllerMapAsRead_[c], std::memory_order_relaxed);
    clearLearnCaptures();
    // The parameters no program holds (Learn among them) start at 0, as in a new
    // instance; setProgram applies the rest.
    for (float& value : liveParams_) std::atomic_ref<float>(value).store(0.0f, std::memory_order_relaxed);
    vu_ = 0.0f;
    buildEngine();
    engineResetPending_.store(false);
    setProgram(0);
}

SynthPlugin::~SynthPlugin() {
    // The loader (a load in progress ends first) with the libraries' path
    // blocks and zones, then the engine's buffers and tables.
    loader_ = nullptr;
    loaderThread_.reset();
    ctx_.zones = nullptr;
    stages_ = nullptr;
    ctx_.shapes = nullptr;
    engine_.reset();
    // So that MIDI-learn pairings persist. Nothing may leave a destructor.
    try {
        writeControllerMap(readInstallPath(), controllerMap_.data());
    } catch (...) {
    }
}

void SynthPlugin::fillDefaultPrograms() {
    for (int i = 0; i < kProgramCount; ++i) {
        ProgramRecord& record = programRecords_[static_cast<std::size_t>(i)];
        std::snprintf(record.name, sizeof record.name, "%s %d", kProductName, i + 1);
        record.params[kPatchSelect] = 0.0f;
        record.params[kGroupSelect] = 0.0f;
        record.params[kChangeName] = 0.0f;
    }
}

std::span<ProgramRecord, kProgramCount> SynthPlugin::programs() {
    return std::span<ProgramRecord, kProgramCount>(programRecords_);
}

std::string SynthPlugin::installFolder() { return readInstallPath(); }

std::optional<std::string> SynthPlugin::runFileSelector(FileAction action) {
    FileDialogKind kind = FileDialogKind::OpenBank;
    switch (action) {
        case FileAction::kOpenBank: kind = FileDialogKind::OpenBank; break;
        case FileAction::kSaveBank: kind = FileDialogKind::SaveBank; break;
        case FileAction::kOpenPatch: kind = FileDialogKind::OpenPatch; break;
        case FileAction::kSavePatch: kind = FileDialogKind::SavePatch; break;
    }
    std::string path = ::veltrane::runFileSelector(kind);
    if (path.empty()) return std::nullopt;
    return path;
}

std::string SynthPlugin::setDisplayName(int set) { return sampleLibrary().setDisplayName(set); }

SampleLibrary& SynthPlugin::sampleLibrary() { return loaderThread_->activeLibrary(); }

float SynthPlugin::takeVu() {
    const float value = vu_;
    vu_ = 0.0f;
    return value;
}

void SynthPlugin::resume() {
    if (frontEnd_) frontEnd_->wantMidi();
}

}  // namespace veltrane
