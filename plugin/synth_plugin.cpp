#include "plugin/synth_plugin.h"

#include <cstdio>
#include <string_view>

#include "platform/vst2/host_text.h"

namespace veltrane {

SynthPlugin::SynthPlugin(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kProgramCount, kParamCount) {
    ctx.liveParams = liveParams.data();

    // Controller map: every entry unmapped, and no learn capture. (Reading
    // "cm.inf" from the installation folder is wired in with the settings readers.)
    controllerMap.fill(-1);
    learnController = -1;
    learnParameter = -1;

    curProgram = 0;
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
    // The engine's tables and buffers, the multisample catalogue and the
    // soundpack banks join construction here with their stages and readers;
    // until then the chain has no stages and every program takes its default name.
    fillDefaultPrograms();

    loadedSampleSet.store(kSampleSetReloadRequested);
    sampleSetLoadDelay.store(2);

    maxVoices = 12;  // the default until the voice-limit file is read here
    editorOpen.store(false);
    currentGroup = 0;
    currentSlot = 0;

    selectInitialProgram();
}

SynthPlugin::~SynthPlugin() = default;

void SynthPlugin::fillDefaultPrograms() {
    for (int i = 0; i < kProgramCount; ++i) {
        ProgramRecord& record = programs[static_cast<std::size_t>(i)];
        std::snprintf(record.name, sizeof record.name, "%s %d", kProductName, i + 1);
        record.params[kPatchSelect] = 0.0f;
        record.params[kGroupSelect] = 0.0f;
        record.params[kChangeName] = 0.0f;
    }
}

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
