#pragma once

#include "platform/vst2/aeffect.h"

namespace veltrane {

class AudioEffect;

// The editor as the dispatcher sees it. The window kit's editor base derives
// from this; the calls come on the host's user-interface thread unless noted.
class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect) : effect(effect) {}
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    // Hands out a pointer to the editor's own rectangle; true when it is valid.
    virtual bool getRect(ERect** rect) {
        *rect = nullptr;
        return false;
    }
    // ptr is the host's native parent window (an X11 window id on Linux).
    virtual bool open(void* ptr) {
        systemWindow = ptr;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual void idle() {}

    // Told by the plug-in after it stored a parameter, on whichever thread set it.
    virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
    // Asks for a redraw at the next idle; any thread.
    virtual void postUpdate() {}

    AudioEffect* getEffect() const { return effect; }

protected:
    AudioEffect* effect;
    void* systemWindow = nullptr;
};

// The plug-in base: owns the AEffect descriptor the host holds, and turns the
// host's dispatcher opcodes into calls of the virtual operations below.
// Unless noted, operations run on the host's user-interface thread.
class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    // Deletes the attached editor.
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate);
    virtual void setBlockSize(VstInt32 size);

    // Any thread: the host's automation, the editor, MIDI on the audio thread.
    virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
    virtual float getParameter(VstInt32 /*index*/) { return 0.0f; }
    virtual void setParameterAutomated(VstInt32 index, float value);

    virtual void setProgram(VstInt32 program);
    virtual VstInt32 getProgram();
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { *name = '\0'; }
    virtual void getParameterLabel(VstInt32 /*index*/, char* label) { *label = '\0'; }
    virtual void getParameterDisplay(VstInt32 /*index*/, char* text) { *text = '\0'; }
    virtual void getParameterName(VstInt32 /*index*/, char* text) { *text = '\0'; }
    virtual float getVu() { return 0.0f; }
    // Chunks: *data points into memory the plug-in owns; answers the byte size.
    virtual VstInt32 getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
    virtual VstInt32 setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/) { return 0; }

    // Audio thread.
    virtual void process(float** /*inputs*/, float** /*outputs*/, VstInt32 /*sampleFrames*/) {}
    virtual void processReplacing(float** /*inputs*/, float** /*outputs*/, VstInt32 /*sampleFrames*/) {}
    virtual void processDoubleReplacing(double** /*inputs*/, double** /*outputs*/, VstInt32 /*sampleFrames*/) {}

    AEffect* getAeffect() { return &cEffect; }
    // Attaches an editor (or none) and raises or lowers effFlagsHasEditor.
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }
    audioMasterCallback getAudioMaster() const { return audioMaster; }

    // Any thread: the host sets it through effSetSampleRate while the audio thread reads it.
    float getSampleRate() const;
    VstInt32 getBlockSize() const { return blockSize; }

    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 n) { cEffect.numInputs = n; }
    void setNumOutputs(VstInt32 n) { cEffect.numOutputs = n; }
    void setInitialDelay(VstInt32 frames) { cEffect.initialDelay = frames; }
    void canProcessReplacing(bool state) { setFlag(effFlagsCanReplacing, state); }
    void canDoubleReplacing(bool state) { setFlag(effFlagsCanDoubleReplacing, state); }
    void canMono(bool state) { setFlag(effFlagsCanMono, state); }
    void programsAreChunks(bool state) { setFlag(effFlagsProgramChunks, state); }

    // The host's VST version, asked through audioMasterVersion; 1 without a host.
    VstInt32 getMasterVersion();

    // The value as eight characters, the sign and the point counted: integer
    // digits first, then as many fraction digits, truncated, as fill the eight.
    // Writes at most maxLen characters and a zero; a value of 1e8 or more, of
    // -1e7 or less, or not a number leaves the text unchanged.
    static void float2string(float value, char* text, VstInt32 maxLen);

protected:
    void setFlag(VstInt32 flag, bool state);
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;  // written by program changes on any thread; use atomic_ref
    AEffect cEffect;

private:
    static VstIntPtr VSTCALLBACK dispatchEffectClass(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                     void* ptr, float opt);
    static void VSTCALLBACK processClass(AEffect* e, float** inputs, float** outputs, VstInt32 frames);
    static void VSTCALLBACK processReplacingClass(AEffect* e, float** inputs, float** outputs, VstInt32 frames);
    static void VSTCALLBACK processDoubleReplacingClass(AEffect* e, double** inputs, double** outputs, VstInt32 frames);
    static void VSTCALLBACK setParameterClass(AEffect* e, VstInt32 index, float value);
    static float VSTCALLBACK getParameterClass(AEffect* e, VstInt32 index);
};

}  // namespace veltrane
