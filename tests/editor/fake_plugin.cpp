/*
 * Gives a real editor a host whose whole state tests can read and set. A changed parameter is
 * stored in the current program and in the live values before the editor hears of it, and a
 * program change sends the stored values down that same path. Host calls leave entries in a
 * mutex-guarded log, which takeLog drains and inOrder checks. Clicks need openWindow first,
 * because they are injected into the offscreen window.
 */
#include "fake_plugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "library/sample_set_loader.h"

namespace editortest {

using namespace veltrane;

FakePlugin::FakePlugin() {
    for (int i = 0; i < kProgramCount; ++i)
        std::snprintf(programs[static_cast<std::size_t>(i)].name, sizeof programs[0].name, "Program %d", i);
    // -1 marks a controller with no parameter assigned.
    controllerMap.fill(-1);
    synthEditor = new SynthEditor(*this);
}

FakePlugin::~FakePlugin() {
    // The window goes while this object can still hear of it.
    if (synthEditor->isOpen()) synthEditor->close();
    delete synthEditor;
}

void FakePlugin::log(const std::string& entry) {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_.push_back(entry);
}

std::vector<std::string> FakePlugin::takeLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::vector<std::string> out;
    out.swap(log_);
    return out;
}

int FakePlugin::count(const std::vector<std::string>& log, const std::string& entry) const {
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

void FakePlugin::setParameter(int index, float value) {
    if (index >= 0 && index < kProgramParamCount) {
        storeParameter(index, value);
        synthEditor->postUpdate();
    }
    // Reached for indexes outside the stored range too: those skip the store and the redraw, but
    // the editor is still told.
    synthEditor->setParameter(index, value);
}

// Relaxed atomics, as the plug-in's: threaded tests set parameters from another thread.
float FakePlugin::getParameter(int index) {
    if (index < 0 || index >= kProgramParamCount) return 0.0f;
    return std::atomic_ref<float>(liveParams[static_cast<std::size_t>(index)]).load(std::memory_order_relaxed);
}

void FakePlugin::setProgram(int program) {
    if (program < 0 || program >= kProgramCount) return;
    program_.store(program);
    if (editorOpen) synthEditor->followProgram(program);
    log("allNotesOff");
    // Put back to its starting value before applyProgram, so a set marked while the parameters go
    // out is not overwritten afterwards.
    loadedSampleSet = -2;
    applyProgram(program);
}

void FakePlugin::setParameterAutomated(int index, float value) {
    automated.push_back({index, value});
    setParameter(index, value);
}

void FakePlugin::storeParameter(int index, float value) {
    if (index < 0 || index >= kProgramParamCount) return;
    // An edit changes the current program's record as well as the live value. Each store is atomic
    // by itself, but relaxed order promises another thread nothing about which of the two it sees
    // first.
    std::atomic_ref<float>(programs[static_cast<std::size_t>(currentProgram())].params[index])
        .store(value, std::memory_order_relaxed);
    std::atomic_ref<float>(liveParams[static_cast<std::size_t>(index)]).store(value, std::memory_order_relaxed);
}

std::string FakePlugin::programName(int program) {
    if (program < 0 || program >= kProgramCount) return {};
    const char* name = programs[static_cast<std::size_t>(program)].name;
    // The length is bounded by the field, so a name that fills it without a terminating zero is
    // still read correctly.
    return std::string(name, strnlen(name, sizeof programs[0].name));
}

void FakePlugin::renameProgram(std::string_view name) {
    char* field = programs[static_cast<std::size_t>(currentProgram())].name;
    // Clearing the whole field first keeps the tail of a longer old name from showing after a
    // shorter new one.
    std::memset(field, 0, sizeof programs[0].name);
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), kProgramNameMax));
    log("rename " + std::string(name));
}

void FakePlugin::applyProgram(int program) {
    // Logged before the range check, so a refused number leaves an entry too.
    log("applyProgram " + std::to_string(program));
    if (program < 0 || program >= kProgramCount) return;
    // Must come before the loop: setParameter writes into the current program, so with the old
    // number still set these values would overwrite the previous program's record.
    program_.store(program);
    const ProgramRecord& record = programs[static_cast<std::size_t>(program)];
    for (int i = kMultisample; i < kProgramParamCount; ++i) setParameter(i, record.params[i]);
}

void FakePlugin::markSampleSetLoading() {
    loadedSampleSet = -1;
    log("loading");
}

void FakePlugin::setLoadedSampleSet(int set) {
    loadedSampleSet = set;
    log("loaded " + std::to_string(set));
}

void FakePlugin::clearLearnCaptures() {
    learnController = -1;
    learnParameter = -1;
}

// MIDI learn's pairing as the plug-in does it: the touched parameter is
// captured, and with a controller captured too Learn switches itself off.
void FakePlugin::learnAssign(int index) {
    log("learnAssign " + std::to_string(index));
    if (index != kLearn) learnParameter = index;
    if (!(liveParams[kLearn] > 0.5f)) return;
    if (learnController == -1 || learnParameter == -1) return;
    // With learnController 7, Learn on and index 12 touched, controllerMap[7] becomes 12, both
    // captures return to -1 and Learn drops to 0.
    controllerMap[static_cast<std::size_t>(learnController)] = index;
    learnController = -1;
    learnParameter = -1;
    setParameter(kLearn, 0.0f);
}

bool FakePlugin::sampleSetAvailable(int set) {
    const int soundpack = soundpackOfSet(set);
    // Soundpack 0 counts as present whatever the flags say; a negative number is never available.
    return soundpack == 0 || (soundpack > 0 && soundpackPresent(soundpack));
}

std::string FakePlugin::soundpackLabel(int set) { return SampleLibrary::soundpackLabel(set); }

void FakePlugin::runFileOperation(FileAction action) {
    // Indexed by the action's numeric value, so the order here must match FileAction.
    static const char* const kNames[] = {"openPatch", "savePatch", "openBank", "saveBank"};
    log(std::string("file ") + kNames[static_cast<int>(action)]);
    if (onFileOperation) onFileOperation(action);
}

void FakePlugin::openWindow() { synthEditor->open(nullptr); }

kit::CPoint FakePlugin::centreOf(int tag) const {
    const kit::CRect r = synthEditor->findControl(tag)->getViewSize();
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void FakePlugin::click(int tag, long buttons) {
    window()->injectClick(centreOf(tag), buttons);
    // Delivers the injected click, so its effects can be checked as soon as this returns.
    idle();
}

::testing::AssertionResult inOrder(const std::vector<std::string>& log, const std::vector<std::string>& entries) {
    // Counts the entries matched so far; each log line can match only one. For the log "load 1",
    // "loading", "loaded 1" and the entries "load 1", "loaded 1" it goes 1, 1, 2 and succeeds. An
    // entry listed twice must therefore occur twice.
    std::size_t next = 0;
    for (const std::string& e : log)
        if (next < entries.size() && e == entries[next]) ++next;
    if (next == entries.size()) return ::testing::AssertionSuccess();
    std::string all;
    for (const std::string& e : log) all += "\n  " + e;
    return ::testing::AssertionFailure() << "\"" << entries[next] << "\" missing (in order) from the log:" << all;
}

kit::OffscreenWindow* FakePlugin::window() const {
    kit::CFrame* frame = synthEditor->getFrame();
    // Null while the editor has no frame, or when its platform window is not an offscreen one.
    return frame ? dynamic_cast<kit::OffscreenWindow*>(frame->getPlatformWindow()) : nullptr;
}

}  // namespace editortest
