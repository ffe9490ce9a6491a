/*
 * Loads a VST2 plug-in from a module, or takes an entry function already in the process, and plays
 * the host towards it. Both ways end in create, which runs the entry, checks the descriptor and
 * tags it with this object so that later callbacks find their host. Opcodes go out through
 * dispatch, while parameter and audio calls use the descriptor's own functions under the same
 * test; once the plug-in is closed, none of them reaches it. What the plug-in calls back is
 * recorded under a mutex that the record getters also take.
 */
#include "hosting/hosted_plugin.h"

#include <cstring>

#include "platform/vst2/host_text.h"

namespace veltrane {

namespace {

// The instance whose entry function is running on this thread: plug-ins call
// back before they have a descriptor (or before we could tag it), and that
// call must still reach the right host.
thread_local HostedPlugin* tlCreating = nullptr;

// Text buffers we hand to plug-ins: far larger than any limit, as real hosts do.
constexpr std::size_t kTextBytes = 512;

// Windows accepts both separators, so the later of the two counts there. "/a/b.so" gives "/a", and
// a bare "b.so" gives ".".
std::string folderOf(const std::string& path) {
#if defined(_WIN32)
    const auto slash = path.find_last_of("/\\");
#else
    const auto slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::unique_ptr<HostedPlugin> HostedPlugin::load(const std::string& path, const HostOptions& options,
                                                 std::string* error) {
    std::unique_ptr<PluginModule> library = PluginModule::open(path, error);
    if (!library) return nullptr;
    auto entry = reinterpret_cast<Entry>(library->symbol("VSTPluginMain"));
    // "main" is the older name of the VST2 entry, tried only when the newer one is not exported.
    if (!entry) entry = reinterpret_cast<Entry>(library->symbol("main"));
    if (!entry) {
        if (error) *error = path + " exports neither VSTPluginMain nor main";
        return nullptr;
    }
    std::unique_ptr<HostedPlugin> host(new HostedPlugin(path, options));
    host->library_ = std::move(library);  // unloaded by the destructor, also on failure below
    // Set before create, because the plug-in may already ask for its directory while its entry
    // function runs.
    host->directory_ = folderOf(path);
    if (!host->create(entry, error)) return nullptr;
    return host;
}

// There is no module here, so library_ stays empty and the code behind the entry must outlive the
// host. The path text serves only to begin error messages.
std::unique_ptr<HostedPlugin> HostedPlugin::fromEntry(Entry entry, const HostOptions& options, std::string* error) {
    std::unique_ptr<HostedPlugin> host(new HostedPlugin("(in process)", options));
    host->directory_ = ".";
    if (!entry) {
        if (error) *error = "no entry function";
        return nullptr;
    }
    if (!host->create(entry, error)) return nullptr;
    return host;
}

bool HostedPlugin::create(Entry entry, std::string* error) {
    // The time info is filled before the entry runs, since a callback from inside it may already
    // ask for the time.
    timeInfo_.sampleRate = options_.sampleRate;
    timeInfo_.tempo = 120.0;
    timeInfo_.timeSigNumerator = 4;
    timeInfo_.timeSigDenominator = 4;
    timeInfo_.flags = kVstTempoValid | kVstTimeSigValid | kVstPpqPosValid;

    // Set only around the entry call. A callback made in that time finds this host even with a
    // null or untagged descriptor, provided it comes on this thread.
    tlCreating = this;
    AEffect* e = entry(hostCallback);
    tlCreating = nullptr;
    if (!e) {
        if (error) *error = path_ + ": the entry function returned no descriptor";
        closed_ = true;
        return false;
    }
    if (e->magic != kEffectMagic) {
        if (error) *error = path_ + ": the descriptor's magic is not VstP";
        closed_ = true;  // not a descriptor we can safely call into
        return false;
    }
    effect_ = e;
    // VST2 leaves resvd1 to the host. From here on a callback that passes this descriptor is
    // matched to this object on whatever thread it arrives.
    effect_->resvd1 = reinterpret_cast<VstIntPtr>(this);
    return true;
}

// effClose runs plug-in code, so it must come before the module is released. Resetting library_
// here, not leaving it to member destruction, keeps the directory text and time info that the
// plug-in may point to alive until its module is let go.
HostedPlugin::~HostedPlugin() {
    if (effect_ && !closed_) close();
    library_.reset();
}

VstIntPtr VSTCALLBACK HostedPlugin::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                 void* ptr, float opt) {
    HostedPlugin* host = nullptr;
    if (effect && effect->resvd1) host = reinterpret_cast<HostedPlugin*>(effect->resvd1);
    if (!host) host = tlCreating;
    // With no host to ask, the version is still answered: entry functions commonly give up when
    // that answer is 0.
    if (!host) return opcode == audioMasterVersion ? kVstVersion : 0;
    return host->answer(effect, opcode, index, value, ptr, opt);
}

VstIntPtr HostedPlugin::answer(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    {
        // The lock covers the records only and is released before the answer is worked out.
        // Callbacks may come from the audio thread and from others at once.
        std::lock_guard<std::mutex> lock(recordMutex_);
        ++counts_[opcode];
        if (opcode == audioMasterAutomate) automate_.push_back({index, opt});
        if (opcode == audioMasterWantMidi) wantMidi_.push_back(value);
    }
    switch (opcode) {
        case audioMasterVersion: return options_.versionAnswer;
        case audioMasterWantMidi: return 1;
        // The plug-in gets a pointer to the member itself, not a copy, so it sees samplePos move
        // on as blocks are processed.
        case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&timeInfo_);
        case audioMasterGetSampleRate: return static_cast<VstIntPtr>(options_.sampleRate);
        case audioMasterGetBlockSize: return options_.blockSize;
        case audioMasterGetCurrentProcessLevel: return options_.processLevel;
        case audioMasterGetAutomationState: return 1;
        case audioMasterGetVendorString:
            copyHostText(static_cast<char*>(ptr), "Veltrane", kVstMaxVendorStrLen);
            return ptr ? 1 : 0;
        case audioMasterGetProductString:
            copyHostText(static_cast<char*>(ptr), "veltrane-hosting", kVstMaxProductStrLen);
            return ptr ? 1 : 0;
        case audioMasterGetVendorVersion: return 1;
        case audioMasterGetLanguage: return 1;
        case audioMasterGetDirectory: return reinterpret_cast<VstIntPtr>(directory_.c_str());
        case audioMasterCanDo: {
            const std::string_view what = readHostText(static_cast<const char*>(ptr), 64);
            return what == "sendVstEvents" || what == "sendVstMidiEvent" || what == "sendVstTimeInfo" ? 1 : 0;
        }
        case audioMasterUpdateDisplay:
        case audioMasterBeginEdit:
        case audioMasterEndEdit: return 1;
        default: return 0;
    }
}

// A result of 0 can mean that the plug-in answered 0 or that it was not called at all.
VstIntPtr HostedPlugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (!effect_ || closed_) return 0;
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void HostedPlugin::open() { dispatch(effOpen); }

// The options are updated before effOpen, so a plug-in that asks for rate or block size while
// opening hears the same values it is sent right after. It is not switched on here: resume must
// follow before audio is processed.
void HostedPlugin::start(float sampleRate, VstInt32 blockSize) {
    options_.sampleRate = sampleRate;
    options_.blockSize = blockSize;
    timeInfo_.sampleRate = sampleRate;
    open();
    setSampleRate(sampleRate);
    setBlockSize(blockSize);
}

void HostedPlugin::setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
void HostedPlugin::setBlockSize(VstInt32 frames) { dispatch(effSetBlockSize, 0, frames); }
void HostedPlugin::resume() { dispatch(effMainsChanged, 0, 1); }
void HostedPlugin::suspend() { dispatch(effMainsChanged, 0, 0); }

VstIntPtr HostedPlugin::close() {
    if (!effect_ || closed_) return 0;
    // closed_ is set after this call because dispatch refuses a closed plug-in. The descriptor is
    // dropped afterwards, as a plug-in may free it during effClose; a second close returns 0.
    const VstIntPtr result = dispatch(effClose);
    closed_ = true;
    effect_ = nullptr;
    return result;
}

// The buffer starts zeroed, so a plug-in that writes nothing gives an empty string. The forced NUL
// at the end limits the result to 511 characters.
std::string HostedPlugin::readText(VstInt32 opcode, VstInt32 index, VstIntPtr value) {
    char buffer[kTextBytes] = {};
    dispatch(opcode, index, value, buffer);
    buffer[kTextBytes - 1] = '\0';
    return buffer;
}

std::string HostedPlugin::effectName() { return readText(effGetEffectName); }
std::string HostedPlugin::vendorString() { return readText(effGetVendorString); }
std::string HostedPlugin::productString() { return readText(effGetProductString); }
VstInt32 HostedPlugin::vendorVersion() { return static_cast<VstInt32>(dispatch(effGetVendorVersion)); }
VstIntPtr HostedPlugin::vstVersion() { return dispatch(effGetVstVersion); }
VstIntPtr HostedPlugin::plugCategory() { return dispatch(effGetPlugCategory); }

VstIntPtr HostedPlugin::canDo(const std::string& capability) {
    // The dispatcher takes a non-const pointer, so the plug-in gets a writable, terminated copy
    // and the caller's string stays untouched.
    std::vector<char> text(capability.begin(), capability.end());
    text.push_back('\0');
    return dispatch(effCanDo, 0, 0, text.data());
}

std::string HostedPlugin::parameterName(VstInt32 index) { return readText(effGetParamName, index); }
std::string HostedPlugin::parameterLabel(VstInt32 index) { return readText(effGetParamLabel, index); }
std::string HostedPlugin::parameterDisplay(VstInt32 index) { return readText(effGetParamDisplay, index); }

// This call does not pass through dispatch, so it repeats the test for a live plug-in.
void HostedPlugin::setParameter(VstInt32 index, float value) {
    if (effect_ && !closed_) effect_->setParameter(effect_, index, value);
}

float HostedPlugin::getParameter(VstInt32 index) {
    return effect_ && !closed_ ? effect_->getParameter(effect_, index) : 0.0f;
}

void HostedPlugin::setProgram(VstInt32 program) { dispatch(effSetProgram, 0, program); }
VstInt32 HostedPlugin::program() { return static_cast<VstInt32>(dispatch(effGetProgram)); }
std::string HostedPlugin::programName() { return readText(effGetProgramName); }

void HostedPlugin::setProgramName(const std::string& name) {
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    dispatch(effSetProgramName, 0, 0, text.data());
}

// An answer of 0 gives no value, which keeps a program the plug-in does not offer apart from one
// whose name is empty. A closed plug-in gives no value either.
std::optional<std::string> HostedPlugin::programNameIndexed(VstInt32 index, VstInt32 category) {
    char buffer[kTextBytes] = {};
    if (dispatch(effGetProgramNameIndexed, index, category, buffer) == 0) return std::nullopt;
    buffer[kTextBytes - 1] = '\0';
    return std::string(buffer);
}

bool HostedPlugin::outputProperties(VstInt32 pin, VstPinProperties& out) {
    return dispatch(effGetOutputProperties, pin, 0, &out) != 0;
}

// The index selects a single program (1) or the whole bank (0). The bytes belong to the plug-in
// and may change at its next call, so they are copied at once.
std::vector<char> HostedPlugin::getChunk(bool preset) {
    void* data = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, preset ? 1 : 0, 0, &data);
    if (size <= 0 || !data) return {};
    const char* bytes = static_cast<const char*>(data);
    return std::vector<char>(bytes, bytes + size);
}

VstIntPtr HostedPlugin::setChunk(const std::vector<char>& data, bool preset) {
    std::vector<char> copy = data;  // the host owns what it hands over; the plug-in must copy
    return dispatch(effSetChunk, preset ? 1 : 0, static_cast<VstIntPtr>(copy.size()), copy.data());
}

VstIntPtr HostedPlugin::processEvents(const std::vector<VstMidiEvent>& events) {
    // Kept until the next call: a plug-in may read the events up to its process call.
    eventStorage_ = events;
    // VstEvents is declared with two slots; allocate room for all of them.
    const std::size_t slots = eventStorage_.size() > 2 ? eventStorage_.size() : 2;
    // Five events on a 64-bit build take 16 + 5 * 8 = 56 bytes. The minimum of two slots keeps the
    // block as large as the declared struct, even for an empty list.
    eventBlock_.assign(offsetof(VstEvents, events) + slots * sizeof(VstEvent*), 0);
    auto* list = reinterpret_cast<VstEvents*>(eventBlock_.data());
    list->numEvents = static_cast<VstInt32>(eventStorage_.size());
    list->reserved = 0;
    // The pointers lead into eventStorage_, so they are taken only after it has been assigned,
    // which may move its elements.
    for (std::size_t i = 0; i < eventStorage_.size(); ++i)
        list->events[i] = reinterpret_cast<VstEvent*>(&eventStorage_[i]);
    return dispatch(effProcessEvents, 0, 0, list);
}

// Gives one zeroed buffer per input and a closing null pointer, so the array is never empty: two
// inputs give three entries. The zeros are written anew on each call, since a plug-in may have
// used its inputs as scratch space. The result holds until the next call.
float** HostedPlugin::silentInputs(VstInt32 frames) {
    const VstInt32 channels = effect_ ? effect_->numInputs : 0;
    const std::size_t length = frames > 0 ? static_cast<std::size_t>(frames) : 1;
    inputBuffers_.resize(channels > 0 ? static_cast<std::size_t>(channels) : 0);
    inputPointers_.resize(inputBuffers_.size() + 1);
    for (std::size_t c = 0; c < inputBuffers_.size(); ++c) {
        inputBuffers_[c].assign(length, 0.0f);
        inputPointers_[c] = inputBuffers_[c].data();
    }
    inputPointers_.back() = nullptr;
    return inputPointers_.data();
}

void HostedPlugin::processReplacing(float** outputs, VstInt32 frames) {
    if (!effect_ || closed_ || !effect_->processReplacing) return;
    effect_->processReplacing(effect_, silentInputs(frames), outputs, frames);
    // The position moves after the call, so a plug-in asking for the time during a block gets the
    // block's start: with blocks of 64 frames from 0, the second one sees 64.
    if (frames > 0) timeInfo_.samplePos += frames;
}

void HostedPlugin::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    if (!effect_ || closed_ || !effect_->processReplacing) return;
    effect_->processReplacing(effect_, inputs, outputs, frames);
    if (frames > 0) timeInfo_.samplePos += frames;
}

// The older VST2 process call adds to the outputs instead of overwriting them, so the caller must
// fill them beforehand.
void HostedPlugin::process(float** outputs, VstInt32 frames) {
    if (!effect_ || closed_ || !effect_->process) return;
    effect_->process(effect_, silentInputs(frames), outputs, frames);
    if (frames > 0) timeInfo_.samplePos += frames;
}

// Returns a copy made under the lock, so the caller can walk through it while further callbacks
// arrive.
std::vector<AutomateCall> HostedPlugin::automateCalls() const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return automate_;
}

std::vector<VstIntPtr> HostedPlugin::wantMidiCalls() const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return wantMidi_;
}

int HostedPlugin::callbackCount(VstInt32 opcode) const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    // Looked up with find, as operator[] would insert an entry; an opcode that was not called
    // counts as 0.
    const auto it = counts_.find(opcode);
    return it == counts_.end() ? 0 : it->second;
}

std::map<VstInt32, int> HostedPlugin::callbackCounts() const {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return counts_;
}

void HostedPlugin::clearRecords() {
    // One lock spans all three clears, so a callback is recorded wholly before or wholly after
    // them.
    std::lock_guard<std::mutex> lock(recordMutex_);
    automate_.clear();
    wantMidi_.clear();
    counts_.clear();
}

VstMidiEvent HostedPlugin::midiEvent(uint8_t status, uint8_t data1, uint8_t data2, VstInt32 deltaFrames) {
    // Zeroing first leaves the fourth MIDI byte and the fields not set below at 0. A status such
    // as 0x90 may turn negative as a char, but its bits stay the same.
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.deltaFrames = deltaFrames;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = static_cast<char>(data2);
    return e;
}

}  // namespace veltrane
