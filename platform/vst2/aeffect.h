/*
 * Lays down the memory layout and numbers through which a host and a plug-in, built separately,
 * call each other. The host drives the plug-in through the function pointers in AEffect, and the
 * plug-in calls back through an audioMasterCallback of the same shape. An opcode decides what
 * index, value, ptr and opt mean in a call, so the compiler cannot check these arguments. Events,
 * pins, rectangles and time records travel behind ptr or a returned address. Nothing here runs by
 * itself; the checks at the end stop the build when a layout moves.
 */
#pragma once

// Our own declarations of the VST 2.4 binary interface: the descriptor a plug-in
// hands to its host, the opcodes both sides exchange, events, pins and the small
// records that travel through the dispatcher. Layouts are fixed by what hosts
// and plug-ins already compiled expect; the static_asserts below hold them to the
// measured offsets on i686 and x86_64.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// Both sides must agree on who clears the stack after a call. On i686 that depends on the
// convention, so it is spelled out and does not follow compiler settings; on x86_64 it has no
// effect.
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

namespace veltrane {

using VstInt16 = int16_t;
using VstInt32 = int32_t;
using VstIntPtr = intptr_t;

// Four characters packed first-character-highest, as hosts print them.
constexpr VstInt32 fourCharCode(char a, char b, char c, char d) {
    // Each character passes through uint8_t first, because a negative char would otherwise spread
    // its sign bits over the higher bytes. 'V', 's', 't', 'P' are 0x56, 0x73, 0x74, 0x50 and give
    // 0x56737450.
    return static_cast<VstInt32>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                 static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// Stands in the magic field, where a host looks to tell a real descriptor from something else.
inline constexpr VstInt32 kEffectMagic = fourCharCode('V', 's', 't', 'P');
// The answer a plug-in gives to effIdentify.
inline constexpr VstInt32 kEffectIdentify = fourCharCode('N', 'v', 'E', 'f');
inline constexpr VstInt32 kDefaultUniqueId = fourCharCode('N', 'o', 'E', 'f');
// Version 2.4 written as a plain decimal number, the form in which effGetVstVersion is answered.
inline constexpr VstInt32 kVstVersion = 2400;

// The same 0x56737450 in decimal; a change in the packing order would fail here.
static_assert(kEffectMagic == 1450406992);
static_assert(kEffectIdentify == 0x4E764566);
static_assert(kDefaultUniqueId == 0x4E6F4566);

// Declared early because the function types below take a pointer to it, while the struct itself
// holds members of those types.
struct AEffect;

// Host callback and dispatcher share one signature.
using audioMasterCallback = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                    void* ptr, float opt);
using AEffectDispatcherProc = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                      void* ptr, float opt);
using AEffectProcessProc = void(VSTCALLBACK*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void(VSTCALLBACK*)(AEffect* effect, double** inputs, double** outputs,
                                                    VstInt32 sampleFrames);
using AEffectSetParameterProc = void(VSTCALLBACK*)(AEffect* effect, VstInt32 index, float value);
using AEffectGetParameterProc = float(VSTCALLBACK*)(AEffect* effect, VstInt32 index);

// The order, types and sizes of these fields are the interface: inserting or reordering one makes
// every later field land elsewhere for the other side. Compilers add padding on x86_64, for
// example 4 bytes after magic so that dispatcher starts at 8.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    // Adds its result to what the output buffers already hold, whereas processReplacing overwrites
    // them.
    AEffectProcessProc process;  // accumulating; deprecated in 2.4 but still ours
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    VstIntPtr resvd1;  // the host's own: a plug-in never writes it
    VstIntPtr resvd2;  // the host's own
    // The plug-in's latency in sample frames, which hosts use to line up tracks.
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object;  // the plug-in's instance
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Spare room that keeps the total size fixed; a new field would have to be taken out of these
    // bytes.
    char future[56];
};

// Bits for AEffect::flags, to be combined with or. Bits 6 and 7 are not assigned here, so the
// values jump from 1 << 5 to 1 << 8.
enum VstAEffectFlags : VstInt32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsHasClip = 1 << 1,
    effFlagsHasVu = 1 << 2,
    effFlagsCanMono = 1 << 3,
    // Promises that processReplacing can be called; effFlagsCanDoubleReplacing does the same for
    // processDoubleReplacing.
    effFlagsCanReplacing = 1 << 4,
    // Tells the host to save and restore state through effGetChunk and effSetChunk, not parameter
    // by parameter.
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsExtIsAsync = 1 << 10,
    effFlagsExtHasBuffer = 1 << 11,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host to plug-in, through AEffect::dispatcher.
enum AEffectOpcodes : VstInt32 {
    // The numbers are compiled into hosts and plug-ins, so an opcode can be neither renumbered nor
    // reused, even one that is no longer handled.
    effOpen = 0,
    // The last call for an instance: the plug-in frees itself, and the descriptor must not be used
    // afterwards.
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    // The rate arrives in opt, being a float, while effSetBlockSize carries its whole number in
    // value.
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // Value 1 switches processing on and 0 switches it off.
    effMainsChanged = 12,
    // ptr is the address of an ERect pointer, which the plug-in points at a rectangle of its own;
    // that rectangle must outlive the call.
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditDraw = 16,
    effEditMouse = 17,
    effEditKey = 18,
    effEditIdle = 19,
    effEditTop = 20,
    effEditSleep = 21,
    effIdentify = 22,
    // The plug-in stores the address of its data through ptr and returns the size in bytes. A
    // non-zero index asks for the current program only, zero for the whole bank. effSetChunk
    // brings the size back in value.
    effGetChunk = 23,
    effSetChunk = 24,
    // ptr leads to a VstEvents whose events belong to the block processed next.
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effCopyProgram = 30,
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetCurrentPosition = 36,
    effGetDestinationBuffer = 37,
    effOfflineNotify = 38,
    effOfflinePrepare = 39,
    effOfflineRun = 40,
    effProcessVarIo = 41,
    effSetSpeakerArrangement = 42,
    effSetBlockSizeAndSampleRate = 43,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetErrorText = 46,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    // ptr is a text naming a feature. The answer has three values: 1 for yes, -1 for no and 0 for
    // not known.
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetIcon = 54,
    effSetViewPosition = 55,
    effGetParameterProperties = 56,
    effKeysRequired = 57,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetMidiProgramName = 62,
    effGetCurrentMidiProgram = 63,
    effGetMidiProgramCategory = 64,
    effHasMidiProgramsChanged = 65,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    // Lets one binary offer several plug-ins: each call returns the next one's unique id, and 0
    // ends the list.
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Plug-in to host, through the audioMaster callback.
enum AudioMasterOpcodes : VstInt32 {
    // index is the parameter and opt its new value, so the host can record a move made in the
    // editor.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterPinConnected = 4,
    // The numbering skips 5, so these values cannot be taken as a dense table index without a
    // hole.
    audioMasterWantMidi = 6,
    // value carries the VstTimeInfoFlags the plug-in would like filled. The answer is the address
    // of a VstTimeInfo cast to VstIntPtr, or zero when the host has none.
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterSetTime = 9,
    audioMasterTempoAt = 10,
    audioMasterGetNumAutomatableParameters = 11,
    audioMasterGetParameterQuantization = 12,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    // index carries the width and value the height.
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetPreviousPlug = 20,
    audioMasterGetNextPlug = 21,
    audioMasterWillReplaceOrAccumulate = 22,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterOfflineStart = 25,
    audioMasterOfflineRead = 26,
    audioMasterOfflineWrite = 27,
    audioMasterOfflineGetCurrentPass = 28,
    audioMasterOfflineGetCurrentMetaPass = 29,
    audioMasterSetOutputSampleRate = 30,
    audioMasterGetOutputSpeakerArrangement = 31,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterVendorSpecific = 35,
    audioMasterSetIcon = 36,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterOpenWindow = 39,
    audioMasterCloseWindow = 40,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    // Brackets a user's gesture on the parameter in index; each begin needs its
    // audioMasterEndEdit, or the host goes on treating the control as held.
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
    audioMasterOpenFileSelector = 45,
    audioMasterCloseFileSelector = 46,
    audioMasterEditFile = 47,
    audioMasterGetChunkFile = 48,
    audioMasterGetInputSpeakerArrangement = 49,
};

// What audioMasterGetCurrentProcessLevel answers.
enum VstProcessLevels {
    // This enum has no fixed underlying type, unlike its neighbours, and is not a member of any
    // record here; the level travels as a VstIntPtr result.
    kVstProcessLevelUnknown = 0,
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    kVstProcessLevelPrefetch = 3,
    kVstProcessLevelOffline = 4,
};

// String limits in characters, the terminator not counted.
enum VstStringConstants : VstInt32 {
    // A buffer for a full text needs one byte more, 25 for a program name. The label arrays in the
    // records below are exactly as long as their constant, so there the terminator has to fit
    // inside: 63 characters in a 64-byte label. Changing such a constant also changes the layout.
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
    kVstMaxNameLen = 64,
    kVstMaxLabelLen = 64,
    kVstMaxShortLabelLen = 8,
    kVstMaxCategLabelLen = 24,
    kVstMaxFileNameLen = 100,
};

enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategAnalysis = 3,
    kPlugCategMastering = 4,
    kPlugCategSpacializer = 5,
    kPlugCategRoomFx = 6,
    kPlugSurroundFx = 7,
    kPlugCategRestoration = 8,
    kPlugCategOfflineProcess = 9,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
    // Not a category but the number of them: valid values run from 0 to 11.
    kPlugCategMaxCount = 12,
};

// ---- Events -------------------------------------------------------------

enum VstEventTypes : VstInt32 {
    kVstMidiType = 1,
    kVstAudioType = 2,
    kVstVideoType = 3,
    kVstParameterType = 4,
    kVstTriggerType = 5,
    kVstSysExType = 6,
};

// The common head of every event. Read type first, then cast to the matching record; the first
// four fields sit at the same offsets in each.
struct VstEvent {
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;  // frame of the next processed block the event belongs to
    VstInt32 flags;
    char data[16];
};

enum VstMidiEventFlags : VstInt32 { kVstMidiEventIsRealtime = 1 << 0 };

// Fills exactly the 32 bytes of a VstEvent, with its own fields from offset 16, where data begins.
struct VstMidiEvent {
    VstInt32 type;  // kVstMidiType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;  // frames, 0 when unknown
    VstInt32 noteOffset;  // frames, 0 when unknown
    char midiData[4];     // one to three MIDI bytes, [3] zero
    char detune;          // -64..+63 cents
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// On x86_64 this takes 48 bytes against 32 for a VstEvent, so copying one as a plain VstEvent
// would lose its last 16 bytes. The dump lies outside the record, and its bytes must be copied if
// they are needed after the call.
struct VstMidiSysexEvent {
    VstInt32 type;  // kVstSysExType
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 dumpBytes;
    VstIntPtr resvd1;
    char* sysexDump;  // host-owned bytes
    VstIntPtr resvd2;
};

// A block's events. Declared with two slots; hosts allocate as many as they send.
struct VstEvents {
    // Bounds the loop over events, not the declared array size. Five events on x86_64 take 16 + 5
    // * 8 = 56 bytes, while sizeof gives 32.
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

// ---- Pins, rectangle, parameter properties, time -------------------------

enum VstPinPropertiesFlags : VstInt32 {
    kVstPinIsActive = 1 << 0,
    kVstPinIsStereo = 1 << 1,
    kVstPinUseSpeaker = 1 << 2,
};

struct VstPinProperties {
    char label[kVstMaxLabelLen];
    VstInt32 flags;
    // Has a meaning only when kVstPinUseSpeaker is set in flags.
    VstInt32 arrangementType;
    char shortLabel[kVstMaxShortLabelLen];
    char future[48];
};

// The vertical edge comes first in each pair, unlike a Win32 RECT. Top 0, left 0, bottom 300,
// right 400 is 400 wide and 300 high.
struct ERect {
    VstInt16 top;
    VstInt16 left;
    VstInt16 bottom;
    VstInt16 right;
};

enum VstParameterFlags : VstInt32 {
    // Several of these bits say which fields of VstParameterProperties are filled in; a field
    // whose bit is clear should not be read.
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};

struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[kVstMaxLabelLen];
    VstInt32 flags;
    VstInt32 minInteger;
    VstInt32 maxInteger;
    VstInt32 stepInteger;
    VstInt32 largeStepInteger;
    char shortLabel[kVstMaxShortLabelLen];
    VstInt16 displayIndex;
    VstInt16 category;
    VstInt16 numParametersInCategory;
    VstInt16 reserved;
    char categoryLabel[kVstMaxCategLabelLen];
    char future[16];
};

enum VstTimeInfoFlags : VstInt32 {
    // Bits 0 to 3 describe the transport, 6 and 7 automation, and 8 to 15 mark which fields of
    // VstTimeInfo are valid; 4 and 5 are not assigned.
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

struct VstTimeInfo {
    // samplePos and sampleRate have no validity bit, unlike the fields after them, whose bit must
    // be tested first.
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    // Counted in quarter notes, as are the bar and cycle positions. At a steady 120 beats per
    // minute, 44100 samples at 44100 Hz advance it by 2.
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

// ---- Layout checks: offsets in bytes, i686 first, x86_64 second ----------

namespace abi {
inline constexpr bool k64 = sizeof(void*) == 8;
// Picks the expected offset for the current build, so one assert serves both targets: at(4, 8) is
// 8 with 8-byte pointers.
constexpr std::size_t at(std::size_t i686, std::size_t x86_64) { return k64 ? x86_64 : i686; }
}  // namespace abi

// Without this, another pointer size would silently be checked against the i686 column.
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8);
static_assert(sizeof(VstIntPtr) == sizeof(void*));

static_assert(offsetof(AEffect, magic) == 0);
static_assert(offsetof(AEffect, dispatcher) == abi::at(4, 8));
static_assert(offsetof(AEffect, process) == abi::at(8, 16));
static_assert(offsetof(AEffect, setParameter) == abi::at(12, 24));
static_assert(offsetof(AEffect, getParameter) == abi::at(16, 32));
static_assert(offsetof(AEffect, numPrograms) == abi::at(20, 40));
static_assert(offsetof(AEffect, numParams) == abi::at(24, 44));
static_assert(offsetof(AEffect, numInputs) == abi::at(28, 48));
static_assert(offsetof(AEffect, numOutputs) == abi::at(32, 52));
static_assert(offsetof(AEffect, flags) == abi::at(36, 56));
// The five 32-bit counts end at 60 on x86_64, and 4 bytes of padding bring this pointer-sized
// field to 64.
static_assert(offsetof(AEffect, resvd1) == abi::at(40, 64));
static_assert(offsetof(AEffect, resvd2) == abi::at(44, 72));
static_assert(offsetof(AEffect, initialDelay) == abi::at(48, 80));
static_assert(offsetof(AEffect, realQualities) == abi::at(52, 84));
static_assert(offsetof(AEffect, offQualities) == abi::at(56, 88));
static_assert(offsetof(AEffect, ioRatio) == abi::at(60, 92));
static_assert(offsetof(AEffect, object) == abi::at(64, 96));
static_assert(offsetof(AEffect, user) == abi::at(68, 104));
static_assert(offsetof(AEffect, uniqueID) == abi::at(72, 112));
static_assert(offsetof(AEffect, version) == abi::at(76, 116));
static_assert(offsetof(AEffect, processReplacing) == abi::at(80, 120));
static_assert(offsetof(AEffect, processDoubleReplacing) == abi::at(84, 128));
static_assert(offsetof(AEffect, future) == abi::at(88, 136));
// Also pins the tail: 88 + 56 = 144 and 136 + 56 = 192.
static_assert(sizeof(AEffect) == abi::at(144, 192));

static_assert(offsetof(VstEvents, numEvents) == 0);
static_assert(offsetof(VstEvents, reserved) == abi::at(4, 8));
static_assert(offsetof(VstEvents, events) == abi::at(8, 16));
static_assert(sizeof(VstEvents) == abi::at(16, 32));

static_assert(offsetof(VstEvent, type) == 0);
static_assert(offsetof(VstEvent, byteSize) == 4);
static_assert(offsetof(VstEvent, deltaFrames) == 8);
static_assert(offsetof(VstEvent, flags) == 12);
static_assert(offsetof(VstEvent, data) == 16);
static_assert(sizeof(VstEvent) == 32);

static_assert(offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, noteOffset) == 20);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, noteOffVelocity) == 29);
static_assert(offsetof(VstMidiEvent, reserved1) == 30);
static_assert(offsetof(VstMidiEvent, reserved2) == 31);
static_assert(sizeof(VstMidiEvent) == 32);

static_assert(offsetof(VstMidiSysexEvent, dumpBytes) == 16);
// dumpBytes ends at 20, which suits a 4-byte field, but an 8-byte one moves on to 24.
static_assert(offsetof(VstMidiSysexEvent, resvd1) == abi::at(20, 24));
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == abi::at(24, 32));
static_assert(offsetof(VstMidiSysexEvent, resvd2) == abi::at(28, 40));
static_assert(sizeof(VstMidiSysexEvent) == abi::at(32, 48));

// No pointers in this record, so one set of offsets holds for both targets.
static_assert(offsetof(VstPinProperties, label) == 0);
static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(offsetof(VstPinProperties, future) == 80);
static_assert(sizeof(VstPinProperties) == 128);

static_assert(offsetof(ERect, top) == 0);
static_assert(offsetof(ERect, left) == 2);
static_assert(offsetof(ERect, bottom) == 4);
static_assert(offsetof(ERect, right) == 6);
static_assert(sizeof(ERect) == 8);

// Three 4-byte floats come before it; the 64-byte label then puts flags at 76.
static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, minInteger) == 80);
static_assert(offsetof(VstParameterProperties, maxInteger) == 84);
static_assert(offsetof(VstParameterProperties, stepInteger) == 88);
static_assert(offsetof(VstParameterProperties, largeStepInteger) == 92);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, category) == 106);
static_assert(offsetof(VstParameterProperties, numParametersInCategory) == 108);
static_assert(offsetof(VstParameterProperties, reserved) == 110);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(offsetof(VstParameterProperties, future) == 136);
static_assert(sizeof(VstParameterProperties) == 152);

// Fields not named here are held by their neighbours: nanoSeconds, for instance, has just the 8
// bytes left between 16 and 24.
static_assert(offsetof(VstTimeInfo, sampleRate) == 8);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, smpteOffset) == 72);
static_assert(offsetof(VstTimeInfo, smpteFrameRate) == 76);
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80);
static_assert(offsetof(VstTimeInfo, flags) == 84);
// Eight doubles and six 32-bit fields make 64 + 24 = 88, already a multiple of 8, so no padding
// follows on either target.
static_assert(sizeof(VstTimeInfo) == 88);

}  // namespace veltrane
