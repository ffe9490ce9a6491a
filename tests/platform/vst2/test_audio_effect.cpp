/*
 * Drives the VST 2 base classes the way a host does: requests go in through the function pointers
 * of the AEffect descriptor, and a probe effect and a recording host callback note what comes out
 * on either side. Each effect test builds its effect with the fixture's make(), sends opcodes
 * through dispatch(), then compares the notes in probe_ and gHostCalls with what the opcode should
 * have caused. The effect is deleted by effClose and not by the test, so the notes live outside
 * it. The last tests need no effect: they check the character limits of float2string, copyHostText
 * and readHostText.
 */
#include "platform/vst2/audio_effect_x.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vst2/host_text.h"

namespace veltrane {
namespace {

// What the plug-in said to its host, in order.
struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};
// Global because the host callback is a plain function with no context argument of its own. SetUp
// empties it, so a test counts just its own calls.
std::vector<HostCall> gHostCalls;

// Answers 2400 to the version query and 1 to everything else, so a yes-or-no question such as
// canHostDo comes back true.
VstIntPtr VSTCALLBACK recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float opt) {
    gHostCalls.push_back({opcode, index, value, opt});
    return opcode == audioMasterVersion ? 2400 : 1;
}

// Outlives the effect that writes to it, so a test can still read it after effClose has deleted
// the effect. The -1 values mean that the method was not called.
struct Probe {
    std::vector<std::string> calls;
    VstInt32 lastProgram = -1;
    bool lastChunkWasPreset = false;
    VstInt32 lastChunkSize = -1;
    bool destroyed = false;
};

class ProbeEffect : public AudioEffectX {
public:
    ProbeEffect(Probe& probe, VstInt32 programs = 16) : AudioEffectX(recordingHost, programs, 4), probe_(probe) {}
    ~ProbeEffect() override { probe_.destroyed = true; }

    void open() override { probe_.calls.push_back("open"); }
    void close() override { probe_.calls.push_back("close"); }
    void suspend() override { probe_.calls.push_back("suspend"); }
    // The base call must stay: it is what asks the host for MIDI when the effect is an instrument,
    // and ResumeOfAnInstrumentAsksForMidi depends on it.
    void resume() override {
        probe_.calls.push_back("resume");
        AudioEffectX::resume();
    }
    // Notes the number, then lets the base store it, so that effGetProgram can read it back.
    void setProgram(VstInt32 program) override {
        probe_.lastProgram = program;
        AudioEffectX::setProgram(program);
    }
    void setParameter(VstInt32 index, float value) override {
        probe_.calls.push_back("setParameter " + std::to_string(index) + " " + std::to_string(value));
        // The mask keeps the index inside the four slots: 5 lands in slot 1. getParameter masks
        // the same way, so both reach the same slot.
        params_[index & 3] = value;
    }
    float getParameter(VstInt32 index) override { return params_[index & 3]; }
    // Hands out a pointer to the effect's own array, which stays valid only as long as the effect.
    // The size returned is the 10 that the chunk test expects from effGetChunk.
    VstInt32 getChunk(void** data, bool isPreset) override {
        probe_.lastChunkWasPreset = isPreset;
        *data = chunk_;
        return sizeof chunk_;
    }
    VstInt32 setChunk(void*, VstInt32 byteSize, bool isPreset) override {
        probe_.lastChunkWasPreset = isPreset;
        probe_.lastChunkSize = byteSize;
        return 0;
    }
    float getVu() override { return vu; }
    void processReplacing(float**, float**, VstInt32) override {
        // Thrown before the call is noted, so a failing block adds nothing to calls.
        if (throwInProcess) throw std::runtime_error("stage failure");
        probe_.calls.push_back("processReplacing");
    }

    using AudioEffectX::isSynth;
    float vu = 0.0f;
    bool throwInProcess = false;
    char chunk_[10] = {};

private:
    Probe& probe_;
    float params_[4] = {};
};

// Writes to a log and a flag owned by the test, through references. Both must still exist when the
// editor is deleted, which happens when its effect is closed.
class ProbeEditor : public AEffEditor {
public:
    ProbeEditor(AudioEffect* effect, std::vector<std::string>& log, bool& destroyed)
        : AEffEditor(effect), log_(log), destroyed_(destroyed) {
        // The order is top, left, bottom, right: 470 is the height and 600 the width.
        rect_ = {0, 0, 470, 600};
    }
    ~ProbeEditor() override { destroyed_ = true; }
    bool getRect(ERect** rect) override {
        *rect = &rect_;
        return true;
    }
    bool open(void* ptr) override {
        // The window pointer is logged as a number and not followed, so a test may pass a made-up
        // value such as 7.
        log_.push_back("open " + std::to_string(reinterpret_cast<uintptr_t>(ptr)));
        return true;
    }
    void close() override { log_.push_back("close"); }
    void idle() override { log_.push_back("idle"); }

    ERect rect_;

private:
    std::vector<std::string>& log_;
    bool& destroyed_;
};

// Calls through the descriptor's function pointer, as a host would, so the opcode routing is
// tested along with the method behind it.
VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f) {
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

class AudioEffectTest : public ::testing::Test {
protected:
    void SetUp() override { gHostCalls.clear(); }
    void TearDown() override {
        // effClose deletes the effect, so it is sent only if the test has not already done so; a
        // second one would use a deleted object.
        if (effect_ && !probe_.destroyed) dispatch(effect_->getAeffect(), effClose);
    }
    // Meant for one call per test, since TearDown closes just the effect made last. Ownership
    // stays with the effect itself until effClose.
    ProbeEffect& make(VstInt32 programs = 16) {
        effect_ = new ProbeEffect(probe_, programs);
        return *effect_;
    }
    Probe probe_;
    ProbeEffect* effect_ = nullptr;
};

TEST_F(AudioEffectTest, ConstructionFillsTheDescriptorAsHostsExpect) {
    ProbeEffect& fx = make();
    const AEffect* e = fx.getAeffect();
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->object, &fx);
    EXPECT_EQ(e->numPrograms, 16);
    EXPECT_EQ(e->numParams, 4);
    // ProbeEffect sets no channel counts, id or version, so these are the base's defaults.
    EXPECT_EQ(e->numInputs, 1);
    EXPECT_EQ(e->numOutputs, 2);
    // An exact match: the editor flag must be absent here, as it appears only once setEditor has
    // been called.
    EXPECT_EQ(e->flags, effFlagsCanReplacing);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_EQ(e->uniqueID, kDefaultUniqueId);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->resvd1, 0);
    ASSERT_NE(e->dispatcher, nullptr);
    ASSERT_NE(e->processReplacing, nullptr);
    // Carla takes a plug-in as replacing only when the two pointers differ.
    EXPECT_NE(reinterpret_cast<void*>(e->process), reinterpret_cast<void*>(e->processReplacing));
    EXPECT_EQ(fx.getSampleRate(), 44100.0f);
    EXPECT_EQ(fx.getBlockSize(), 1024);
    EXPECT_EQ(fx.getProgram(), 0);
}

TEST_F(AudioEffectTest, SetProgramIsRoutedOnlyInsideTheProgramRange) {
    struct Case {
        VstIntPtr value;
        VstInt32 routed;  // -1: setProgram not called
    };
    // With 16 programs the valid numbers are 0 to 15: 15 is the last one routed and 16 the first
    // one dropped.
    const Case cases[] = {{0, 0}, {5, 5}, {15, 15}, {16, -1}, {1024, -1}, {-1, -1}};
    ProbeEffect& fx = make(16);
    for (const Case& c : cases) {
        probe_.lastProgram = -1;
        EXPECT_EQ(dispatch(fx.getAeffect(), effSetProgram, 0, c.value), 0);
        EXPECT_EQ(probe_.lastProgram, c.routed) << "program " << c.value;
    }
    // The refused numbers that followed 15 left the current program alone.
    EXPECT_EQ(dispatch(fx.getAeffect(), effGetProgram), 15);
}

TEST_F(AudioEffectTest, MainsChangedSuspendsAndResumes) {
    ProbeEffect& fx = make();
    dispatch(fx.getAeffect(), effMainsChanged, 0, 1);
    dispatch(fx.getAeffect(), effMainsChanged, 0, 0);
    dispatch(fx.getAeffect(), effMainsChanged, 0, 1);
    EXPECT_EQ(probe_.calls, (std::vector<std::string>{"resume", "suspend", "resume"}));
}

TEST_F(AudioEffectTest, SampleRateAndBlockSizeAreStored) {
    ProbeEffect& fx = make();
    dispatch(fx.getAeffect(), effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(fx.getAeffect(), effSetBlockSize, 0, 256);
    EXPECT_EQ(fx.getSampleRate(), 48000.0f);
    EXPECT_EQ(fx.getBlockSize(), 256);
    // The combined opcode takes the block size from value and the rate from opt, the same
    // arguments the two separate opcodes use.
    dispatch(fx.getAeffect(), effSetBlockSizeAndSampleRate, 0, 64, nullptr, 96000.0f);
    EXPECT_EQ(fx.getSampleRate(), 96000.0f);
    EXPECT_EQ(fx.getBlockSize(), 64);
}

TEST_F(AudioEffectTest, OpenAndCloseReachTheObjectAndCloseDeletesIt) {
    ProbeEffect& fx = make();
    AEffect* e = fx.getAeffect();
    EXPECT_EQ(dispatch(e, effOpen), 0);
    EXPECT_EQ(dispatch(e, effClose), 1);
    // The effect is gone from here on, so only the probe may be read.
    EXPECT_TRUE(probe_.destroyed);
    EXPECT_EQ(probe_.calls, (std::vector<std::string>{"open", "close"}));
}

TEST_F(AudioEffectTest, EditorOpcodesReachAnAttachedEditorOnly) {
    ProbeEffect& fx = make();
    AEffect* e = fx.getAeffect();
    ERect* rect = nullptr;
    // With no editor attached the editor opcodes answer 0 and the test goes on to attach one.
    EXPECT_EQ(dispatch(e, effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(dispatch(e, effEditOpen, 0, 0, reinterpret_cast<void*>(7)), 0);
    EXPECT_EQ(dispatch(e, effEditIdle), 0);

    std::vector<std::string> log;
    bool editorDestroyed = false;
    fx.setEditor(new ProbeEditor(&fx, log, editorDestroyed));
    EXPECT_TRUE(e->flags & effFlagsHasEditor);
    EXPECT_EQ(dispatch(e, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 600);
    EXPECT_EQ(rect->bottom - rect->top, 470);
    // An editor is attached, but there is nowhere to put the rectangle, so the answer is 0.
    EXPECT_EQ(dispatch(e, effEditGetRect, 0, 0, nullptr), 0);
    EXPECT_EQ(dispatch(e, effEditOpen, 0, 0, reinterpret_cast<void*>(7)), 1);
    dispatch(e, effEditIdle);
    dispatch(e, effEditClose);
    EXPECT_EQ(log, (std::vector<std::string>{"open 7", "idle", "close"}));

    // Closed here and not left to TearDown: the editor's destructor writes to editorDestroyed, a
    // local that is gone by then.
    dispatch(e, effClose);
    EXPECT_TRUE(editorDestroyed) << "the base deletes its editor";
}

TEST_F(AudioEffectTest, ChunksTellBankFromProgramByIndex) {
    ProbeEffect& fx = make();
    AEffect* e = fx.getAeffect();
    void* data = nullptr;
    // Index 0 asks for the whole bank and index 1 for the single program; the return value is the
    // chunk's size in bytes.
    EXPECT_EQ(dispatch(e, effGetChunk, 0, 0, &data), 10);
    EXPECT_EQ(data, fx.chunk_);
    EXPECT_FALSE(probe_.lastChunkWasPreset);
    EXPECT_EQ(dispatch(e, effGetChunk, 1, 0, &data), 10);
    EXPECT_TRUE(probe_.lastChunkWasPreset);
    EXPECT_EQ(dispatch(e, effGetChunk, 0, 0, nullptr), 0);

    char bytes[300] = {};
    dispatch(e, effSetChunk, 0, 300, bytes);
    EXPECT_FALSE(probe_.lastChunkWasPreset);
    EXPECT_EQ(probe_.lastChunkSize, 300);
    // Back to the "not called" mark, so that either of the two refused calls below would show.
    probe_.lastChunkSize = -1;
    dispatch(e, effSetChunk, 0, 300, nullptr);
    dispatch(e, effSetChunk, 0, -5, bytes);
    EXPECT_EQ(probe_.lastChunkSize, -1) << "no data or a negative size never reaches setChunk";
}

TEST_F(AudioEffectTest, DefaultAnswersOfTheBaseClasses) {
    struct Case {
        VstInt32 opcode;
        VstIntPtr value;
        VstIntPtr expected;
    };
    // Most of these are fixed answers, but effSetTotalSampleToProcess hands its value back, and
    // the unknown opcode 9999 gets 0.
    const Case cases[] = {
        {effIdentify, 0, kEffectIdentify},
        {effGetVstVersion, 0, 2400},
        {effCanBeAutomated, 0, 1},
        {effConnectInput, 1, 1},
        {effConnectOutput, 1, 1},
        {effGetCurrentMidiProgram, 0, -1},
        {effSetTotalSampleToProcess, 4096, 4096},
        {effGetTailSize, 0, 0},
        {effGetPlugCategory, 0, kPlugCategUnknown},
        {effKeysRequired, 0, 0},
        {effGetVendorVersion, 0, 0},
        {effStartProcess, 0, 0},
        {effSetBypass, 1, 0},
        {9999, 0, 0},
    };
    ProbeEffect& fx = make();
    for (const Case& c : cases)
        EXPECT_EQ(dispatch(fx.getAeffect(), c.opcode, 0, c.value), c.expected) << "opcode " << c.opcode;
    char capability[] = "receiveVstEvents";
    EXPECT_EQ(dispatch(fx.getAeffect(), effCanDo, 0, 0, capability), 0) << "the base does not know";
    fx.isSynth(true);
    EXPECT_EQ(dispatch(fx.getAeffect(), effGetPlugCategory), kPlugCategSynth);
}

TEST_F(AudioEffectTest, TextOpcodesWithoutABufferAnswerZero) {
    ProbeEffect& fx = make();
    const VstInt32 opcodes[] = {effSetProgramName,     effGetProgramName,        effGetParamLabel,
                                effGetParamDisplay,    effGetParamName,          effGetProgramNameIndexed,
                                effGetInputProperties, effGetOutputProperties,   effGetEffectName,
                                effGetVendorString,    effGetProductString,      effCanDo,
                                effProcessEvents,      effGetParameterProperties};
    for (VstInt32 opcode : opcodes) EXPECT_EQ(dispatch(fx.getAeffect(), opcode), 0) << "opcode " << opcode;
}

TEST_F(AudioEffectTest, DefaultTextsAreEmpty) {
    ProbeEffect& fx = make();
    for (VstInt32 opcode : {effGetProgramName, effGetParamLabel, effGetParamDisplay, effGetParamName}) {
        // Filled beforehand so that a text written as empty can be told from one not written at
        // all. effGetEffectName below is the second kind: it answers 0 and leaves the buffer as it
        // was.
        char text[16] = "untouched";
        dispatch(fx.getAeffect(), opcode, 0, 0, text);
        EXPECT_STREQ(text, "") << "opcode " << opcode;
    }
    char text[16] = "untouched";
    EXPECT_EQ(dispatch(fx.getAeffect(), effGetEffectName, 0, 0, text), 0);
    EXPECT_STREQ(text, "untouched");
}

TEST_F(AudioEffectTest, SetParameterAutomatedStoresThenTellsTheHost) {
    ProbeEffect& fx = make();
    fx.setParameterAutomated(2, 0.75f);
    // One entry in each log: the parameter is set once and the host is told once.
    ASSERT_EQ(probe_.calls.size(), 1u);
    EXPECT_EQ(probe_.calls[0], "setParameter 2 0.750000");
    ASSERT_EQ(gHostCalls.size(), 1u);
    EXPECT_EQ(gHostCalls[0].opcode, audioMasterAutomate);
    EXPECT_EQ(gHostCalls[0].index, 2);
    EXPECT_EQ(gHostCalls[0].opt, 0.75f);
}

TEST_F(AudioEffectTest, ResumeOfAnInstrumentAsksForMidi) {
    ProbeEffect& fx = make();
    dispatch(fx.getAeffect(), effMainsChanged, 0, 1);
    EXPECT_TRUE(gHostCalls.empty()) << "an effect that takes no MIDI asks for none";
    fx.isSynth(true);
    dispatch(fx.getAeffect(), effMainsChanged, 0, 1);
    // Still one call in total, so the first resume, before isSynth, added none.
    ASSERT_EQ(gHostCalls.size(), 1u);
    EXPECT_EQ(gHostCalls[0].opcode, audioMasterWantMidi);
    EXPECT_EQ(gHostCalls[0].value, 1);
}

TEST_F(AudioEffectTest, HostQueries) {
    ProbeEffect& fx = make();
    EXPECT_EQ(fx.getMasterVersion(), 2400);
    char what[] = "sizeWindow";
    EXPECT_TRUE(fx.canHostDo(what));
    EXPECT_TRUE(fx.wantEvents());
    // The constructor makes no host call, so entry 0 is the version query.
    ASSERT_EQ(gHostCalls.size(), 3u);
    EXPECT_EQ(gHostCalls[1].opcode, audioMasterCanDo);
    EXPECT_EQ(gHostCalls[2].opcode, audioMasterWantMidi);
}

TEST_F(AudioEffectTest, VuIsScaledTo32767) {
    ProbeEffect& fx = make();
    fx.vu = 0.5f;
    // 0.5 * 32767 is 16383.5, and the fraction is dropped.
    EXPECT_EQ(dispatch(fx.getAeffect(), effGetVu), 16383);
}

TEST_F(AudioEffectTest, DescriptorFunctionsReachTheObjectAndContainExceptions) {
    ProbeEffect& fx = make();
    AEffect* e = fx.getAeffect();
    e->setParameter(e, 1, 0.25f);
    EXPECT_EQ(e->getParameter(e, 1), 0.25f);
    float left[4] = {}, right[4] = {};
    float* outs[] = {left, right};
    e->processReplacing(e, nullptr, outs, 4);
    fx.throwInProcess = true;
    // The exception must not cross the descriptor's function into the host.
    EXPECT_NO_THROW(e->processReplacing(e, nullptr, outs, 4));
    EXPECT_EQ(probe_.calls.back(), "processReplacing");
}

// The rule's consequences as the SDK's users have always seen them.
TEST(Float2String, EightCharactersTruncated) {
    struct Case {
        float value;
        const char* text;
    };
    // Digits are cut, not rounded: 0.7f is stored slightly below 0.7 and gives 0.699999. A minus
    // sign uses one of the eight places, so -0.5 loses a decimal. Seven whole digits leave room
    // for the point alone, and with eight the leading digit is lost: 12345678 gives "2345678."
    const Case cases[] = {
        {0.5f, "0.500000"},        {12.0f, "12.00000"}, {0.0f, "0.000000"},   {1.0f, "1.000000"},
        {0.25f, "0.250000"},       {0.1f, "0.100000"},  {0.7f, "0.699999"},   {3.14159f, "3.141590"},
        {123.456f, "123.4560"},    {-0.5f, "-0.50000"}, {-12.0f, "-12.0000"}, {1234567.0f, "1234567."},
        {12345678.0f, "2345678."},
    };
    for (const Case& c : cases) {
        char text[32] = "untouched";
        AudioEffect::float2string(c.value, text, kVstMaxParamStrLen);
        EXPECT_STREQ(text, c.text) << "value " << c.value;
    }
}

TEST(Float2String, HugeOrNonNumbersLeaveTheTextUnchanged) {
    // The limit is lower for negative numbers: -1e7 is already refused, while 12345678 in the test
    // above is still written.
    for (float value :
         {1e8f, 3e9f, -1e7f, -5e7f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        char text[16] = "untouched";
        AudioEffect::float2string(value, text, kVstMaxParamStrLen);
        EXPECT_STREQ(text, "untouched") << "value " << value;
    }
}

TEST(Float2String, NeverWritesBeyondMaxLenAndTheTerminator) {
    char text[16];
    std::memset(text, 'x', sizeof text);
    AudioEffect::float2string(0.5f, text, 3);
    // The length leaves out the terminator: 3 allows "0.5" plus a NUL, four bytes in all, so a
    // buffer needs one byte more than the length passed.
    EXPECT_EQ(std::string(text, 4), std::string("0.5\0", 4));
    EXPECT_EQ(text[4], 'x');
}

TEST(HostText, CopiesAreBoundedAndTerminated) {
    struct Case {
        const char* source;
        std::size_t bytes;
        const char* expected;
    };
    // Here the size includes the terminator, unlike float2string: "Veltrane" needs 9 bytes, 8 cut
    // it to seven letters, and 1 leaves room for the NUL alone.
    const Case cases[] = {
        {"Veltrane", 32, "Veltrane"},
        {"Veltrane", 9, "Veltrane"},
        {"Veltrane", 8, "Veltran"},
        {"Veltrane", 1, ""},
        {"", 4, ""},
    };
    for (const Case& c : cases) {
        char buffer[40];
        std::memset(buffer, 'x', sizeof buffer);
        copyHostText(buffer, c.source, c.bytes);
        EXPECT_STREQ(buffer, c.expected) << c.source << " in " << c.bytes;
        // The bytes past the given size must keep their filling.
        for (std::size_t i = c.bytes; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'x') << "byte " << i;
    }
    char untouched[4] = "abc";
    // A size of 0 has no room even for the terminator, so nothing is written.
    copyHostText(untouched, "zzz", 0);
    EXPECT_STREQ(untouched, "abc");
    copyHostText(nullptr, "zzz", 8);  // must not crash
}

TEST(HostText, ReadsStopAtTheLimitWithoutATerminator) {
    // There is no NUL in this array, so only the limit of 4 can end the read. A shorter text ends
    // at its own NUL, and a null pointer reads as empty.
    const char unterminated[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    EXPECT_EQ(readHostText(unterminated, 4), "abcd");
    EXPECT_EQ(readHostText("ab", 4), "ab");
    EXPECT_EQ(readHostText(nullptr, 4), "");
}

}  // namespace
}  // namespace veltrane
