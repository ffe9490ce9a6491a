#include "plugin/synth_plugin.h"

#include <cstdio>
#include <string_view>

#include "engine/engine.h"
#include "library/catalogue.h"
#include "library/controller_map.h"
#include "library/file_selector.h"
#include "library/install_path.h"
#include "library/sample_set_loader.h"
#include "library/soundpacks.h"
#include "library/voice_limit.h"
#include "platform/vst2/host_text.h"
#include "plugin/engine_stages.h"

namespace veltrane {

static_assert(kControllerCount == kControllerMapEntries, "cm.inf holds one entry per controller of the map");

SynthPlugin::SynthPlugin(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kProgramCount, kParamCount) {
    ctx.liveParams = liveParams.data();
    ctx.programParams.store(programRecords_[0].params);
    // One reading for the whole construction; the audio thread's loader keeps it.
    const std::string folder = readInstallPath();

    // The controller map from "cm.inf" (every entry -1 without one), and no
    // learn capture.
    readControllerMap(folder, controllerMap.data());
    learnController = kNoController;
    learnParameter = kNoParameter;

    AudioEffect::curProgram = 0;
    setNumInputs(0);
    setNumOutputs(2);
    canProcessReplacing(true);
    canMono(true);
    isSynth(true);
    setUniqueID(kUniqueId);

    ctx.sampleRate = getSampleRate();  // the base's 44100 until a host sets one

    ctx.pitchBend = 0.0f;
    ctx.modWheel = 0.0f;
    pedalUp = 1;

    programsAreChunks(true);

    ctx.sampleClock = 0;
    ctx.sliceIndex = 0;
    // The engine: its states cleared, the reverb, the delay lines sized for
    // ctx.sampleRate, the cross-fade buffers, the shape tables (noise seeded
    // with 1) and the voice table; then the library's 121 path blocks.
    engine_ = std::make_unique<Engine>(ctx);
    engine_->voices.bendSmoothed = 0.0f;
    engineStages_ = std::make_unique<EngineStages>(*engine_);
    stages_ = engineStages_.get();
    library_ = std::make_unique<SampleLibrary>();
    ctx.zones = &library_->zoneTable();

    library_->readCatalogue(folder);
    libraryNotice_ = missingLibraryNotice(folder);
    libraryLoader_ = std::make_unique<LibraryLoader>(*library_, folder);
    loader_ = libraryLoader_.get();

    if (!loadSoundpacks(*this)) fillDefaultPrograms();

    library_->releaseZones();
    loadedSampleSet.store(kSampleSetReloadRequested);
    sampleSetLoadDelay.store(2);

    maxVoices = readVoiceLimit(folder);

    engine_->voices.voices.previousRatio.fill(0.0f);
    engine_->voices.voices.count = 0;
    editorOpen.store(false);
    currentGroup = 0;
    currentSlot = 0;

    selectInitialProgram();
}

SynthPlugin::~SynthPlugin() {
    // The library's path blocks and zones, then the engine's buffers and tables.
    loader_ = nullptr;
    libraryLoader_.reset();
    ctx.zones = nullptr;
    library_.reset();
    stages_ = nullptr;
    engineStages_.reset();
    ctx.shapes = nullptr;
    engine_.reset();
    // So that MIDI-learn pairings persist. Nothing may leave a destructor.
    try {
        writeControllerMap(readInstallPath(), controllerMap.data());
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

std::optional<std::string> SynthPlugin::runFileSelector(FileDialog dialog) {
    FileDialogKind kind = FileDialogKind::OpenBank;
    switch (dialog) {
        case FileDialog::kOpenBank: kind = FileDialogKind::OpenBank; break;
        case FileDialog::kSaveBank: kind = FileDialogKind::SaveBank; break;
        case FileDialog::kOpenPatch: kind = FileDialogKind::OpenPatch; break;
        case FileDialog::kSavePatch: kind = FileDialogKind::SavePatch; break;
    }
    std::string path = ::veltrane::runFileSelector(kind);
    if (path.empty()) return std::nullopt;
    return path;
}

std::string SynthPlugin::setDisplayName(int set) { return library_->setDisplayName(set); }

float SynthPlugin::getVu() {
    const float value = vu;
    vu = 0.0f;
    return value;
}

void SynthPlugin::suspend() {}

void SynthPlugin::resume() { wantEvents(1); }

bool SynthPlugin::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index >= kOutputPinCount) return false;
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    char text[kPinLabelBytes];
    std::snprintf(text, sizeof text, "%s %d", kProductName, index + 1);
    copyHostText(properties->label, text, kPinLabelBytes);
    // "Veltra 1" is eight characters and the field eight bytes: the blank goes,
    // so the pin number and the terminator both fit.
    std::snprintf(text, sizeof text, "%s%d", kShortProductLabel, index + 1);
    copyHostText(properties->shortLabel, text, kPinShortLabelBytes);
    return true;
}

bool SynthPlugin::getEffectName(char* name) {
    copyHostText(name, kProductName, kEffectNameBytes);
    return true;
}

bool SynthPlugin::getVendorString(char* text) {
    copyHostText(text, kVendorName, kVendorBytes);
    return true;
}

bool SynthPlugin::getProductString(char* text) {
    char product[kProductBytes];
    std::snprintf(product, sizeof product, "%s %s", kProductName, kProductVersion);
    copyHostText(text, product, kProductBytes);
    return true;
}

VstInt32 SynthPlugin::getVendorVersion() { return kVendorVersion; }

VstInt32 SynthPlugin::canDo(char* text) {
    // Capability names are short; a host's text is read no further than this.
    const std::string_view what = readHostText(text, 64);
    if (what == "receiveVstEvents" || what == "receiveVstMidiEvent") return 1;
    return -1;
}

}  // namespace veltrane
