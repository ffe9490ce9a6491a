#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hosting/plugin_module.h"
#include "platform/vst2/aeffect.h"

namespace veltrane {

// What the host answers; tests change these to see how a plug-in copes.
struct HostOptions {
    VstIntPtr versionAnswer = kVstVersion;  // audioMasterVersion; 0 plays a host the SDK refuses
    float sampleRate = 44100.0f;            // audioMasterGetSampleRate and the time info
    VstInt32 blockSize = 512;               // audioMasterGetBlockSize
    // audioMasterGetCurrentProcessLevel. Offline, as a renderer: a plug-in may
    // then finish work on the audio thread that it would otherwise leave to
    // another; a test of real-time behaviour asks for kVstProcessLevelRealtime.
    VstIntPtr processLevel = kVstProcessLevelOffline;
};

struct AutomateCall {
    VstInt32 index;
    float value;
};

// One VST 2 plug-in instance, loaded by path (or from an entry function for
// in-process tests) and driven only through its binary interface. The
// dispatcher wrappers run on the caller's thread; like a real host, callers
// keep audio calls on one thread and the rest on another.
class HostedPlugin {
public:
    using Entry = AEffect*(VSTCALLBACK*)(audioMasterCallback);

    // Loads the library (see PluginModule), looks up VSTPluginMain and then main,
    // and calls it.
    // Null on failure, with the reason in *error.
    static std::unique_ptr<HostedPlugin> load(const std::string& path, const HostOptions& options = {},
                                              std::string* error = nullptr);
    static std::unique_ptr<HostedPlugin> fromEntry(Entry entry, const HostOptions& options = {},
                                                   std::string* error = nullptr);

    // Closes the instance (effClose) if it is still open, then unloads the library.
    ~HostedPlugin();
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    AEffect* effect() const { return effect_; }
    const std::string& path() const { return path_; }
    const HostOptions& options() const { return options_; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

    // effOpen, sample rate, block size: the set-up every host does first.
    void open();
    void start(float sampleRate, VstInt32 blockSize);
    void setSampleRate(float rate);
    void setBlockSize(VstInt32 frames);
    void resume();
    void suspend();
    // effClose; the descriptor is gone afterwards. Answers the dispatcher's result.
    VstIntPtr close();

    std::string effectName();
    std::string vendorString();
    std::string productString();
    VstInt32 vendorVersion();
    VstIntPtr vstVersion();
    VstIntPtr plugCategory();
    VstIntPtr canDo(const std::string& capability);

    std::string parameterName(VstInt32 index);
    std::string parameterLabel(VstInt32 index);
    std::string parameterDisplay(VstInt32 index);
    void setParameter(VstInt32 index, float value);
    float getParameter(VstInt32 index);

    void setProgram(VstInt32 program);
    VstInt32 program();
    std::string programName();
    void setProgramName(const std::string& name);
    // None when the plug-in answers 0.
    std::optional<std::string> programNameIndexed(VstInt32 index, VstInt32 category = -1);
    bool outputProperties(VstInt32 pin, VstPinProperties& out);

    // Chunk as the plug-in holds it (copied out), and a chunk handed back.
    std::vector<char> getChunk(bool preset);
    VstIntPtr setChunk(const std::vector<char>& data, bool preset);

    // The block's MIDI events, sent before the process call as hosts do.
    VstIntPtr processEvents(const std::vector<VstMidiEvent>& events);
    // Outputs are numOutputs channel arrays of `frames` floats; the inputs are
    // silent buffers made here.
    void processReplacing(float** outputs, VstInt32 frames);
    void process(float** outputs, VstInt32 frames);
    // With the caller's numInputs input arrays.
    void processReplacing(float** inputs, float** outputs, VstInt32 frames);

    // What the plug-in told the host.
    std::vector<AutomateCall> automateCalls() const;
    std::vector<VstIntPtr> wantMidiCalls() const;
    int callbackCount(VstInt32 opcode) const;
    std::map<VstInt32, int> callbackCounts() const;
    void clearRecords();

    static VstMidiEvent midiEvent(uint8_t status, uint8_t data1, uint8_t data2, VstInt32 deltaFrames = 0);

private:
    HostedPlugin(std::string path, const HostOptions& options) : path_(std::move(path)), options_(options) {}
    bool create(Entry entry, std::string* error);
    std::string readText(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0);
    float** silentInputs(VstInt32 frames);
    VstIntPtr answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    static VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                              void* ptr, float opt);

    std::string path_;
    std::string directory_;
    HostOptions options_;
    std::unique_ptr<PluginModule> library_;
    AEffect* effect_ = nullptr;
    bool closed_ = false;

    std::vector<std::vector<float>> inputBuffers_;
    std::vector<float*> inputPointers_;
    std::vector<VstMidiEvent> eventStorage_;
    std::vector<char> eventBlock_;  // a VstEvents with a slot for every event
    VstTimeInfo timeInfo_{};

    mutable std::mutex recordMutex_;
    std::vector<AutomateCall> automate_;
    std::vector<VstIntPtr> wantMidi_;
    std::map<VstInt32, int> counts_;
};

}  // namespace veltrane
