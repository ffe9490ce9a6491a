/*
 * Runs a plug-in offline as an instrument. open() redirects the settings, then start() loads the
 * plug-in and records the last program's values, because selectSet() overwrites that program with
 * a neutral patch. The methods that move to another program put those values back first, tracked
 * by scratchChanged_. Each selection ends in settle(), which renders blocks nobody hears, and
 * play() then turns timed messages into events placed inside fixed-size blocks.
 */
#include "tools/measure/instrument.h"

#include <algorithm>
#include <cmath>

#include "engine/param_index.h"
#include "formats/vst2/vendor_requests.h"
#include "library/neutral_program.h"
#include "platform/os/settings_store.h"

namespace veltrane::measure {
namespace {

// The plug-in is told this block size when it starts, so a render call must not ask for more
// frames. play() shortens only the last block of a phrase.
constexpr VstInt32 kBlock = 512;
// A requested set loads in the second block after a program change; more
// blocks leave room for a loader that takes longer.
constexpr int kSettleBlocks = 8;

}  // namespace

std::vector<float> Stereo::mix() const {
    std::vector<float> out(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) out[i] = 0.5f * (left[i] + right[i]);
    return out;
}

std::vector<TimedMessage> notesToMessages(std::span<const Note> notes) {
    std::vector<TimedMessage> messages;
    for (const Note& n : notes) {
        messages.push_back({n.start, {0x90, static_cast<uint8_t>(n.note), static_cast<uint8_t>(n.velocity)}});
        messages.push_back({n.start + n.length, {0x80, static_cast<uint8_t>(n.note), 0}});
    }
    // The sort has to be stable. With note 60 at 0 to 0.5 s and again from 0.5 s, listed in that
    // order, the first note's off was pushed before the second note's on and stays ahead of it;
    // swapped, the off would cut the new note.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const TimedMessage& a, const TimedMessage& b) { return a.seconds < b.seconds; });
    return messages;
}

std::unique_ptr<HostedInstrument> HostedInstrument::open(const std::string& pluginPath,
                                                         const std::string& installFolder, std::string& error) {
    auto settings = std::make_unique<TemporaryFolder>("veltrane-measure");
    if (settings->path().empty()) {
        error = "cannot make a temporary settings folder";
        return nullptr;
    }
    // The variable is redirected first, and && stops when that fails, so the setting is not
    // written into the user's own configuration. The variable belongs to the whole process:
    // opening a second instrument changes it for the first too.
    if (!setEnvironmentVariable("XDG_CONFIG_HOME", settings->path()) ||
        !writeSetting(kInstallPathSetting, installFolder)) {
        error = "cannot write the temporary settings in " + settings->path();
        return nullptr;
    }
    std::unique_ptr<HostedInstrument> instrument(new HostedInstrument(std::move(settings), pluginPath));
    if (!instrument->start(error)) return nullptr;
    return instrument;
}

// A host sees the multisample set as its number over the highest, 120.
constexpr float kHighestSet = 120.0f;

bool HostedInstrument::start(std::string& error) {
    HostOptions options;
    options.sampleRate = static_cast<float>(kRate);
    options.blockSize = kBlock;
    plugin_ = HostedPlugin::load(pluginPath_, options, &error);
    if (!plugin_) return false;
    HostedPlugin& p = *plugin_;
    p.start(static_cast<float>(kRate), kBlock);
    if (p.effect()->numOutputs != 2 || p.effect()->numPrograms < 1) {
        error = pluginPath_ + " is not a stereo instrument with programs";
        return false;
    }
    // The check above guarantees at least one program, so this index is never negative; with 128
    // programs it is 127.
    scratchProgram_ = p.effect()->numPrograms - 1;
    scratchChanged_ = false;
    p.setProgram(scratchProgram_);
    scratchValues_.clear();
    // Entry i holds parameter kMultisample + i, the mapping restoreScratchProgram() relies on. The
    // values are read while the scratch program is the current one.
    for (int i = kMultisample; i < kProgramParamCount; ++i) scratchValues_.push_back(p.getParameter(i));
    p.resume();
    return true;
}

// The old instance is released before the new one loads. After a false return the other methods
// must not be called, since plugin_ may be empty.
bool HostedInstrument::restart(std::string& error) {
    plugin_->suspend();
    plugin_.reset();
    return start(error);
}

HostedInstrument::~HostedInstrument() {
    // plugin_ is empty when loading failed and open() drops the half-made object.
    if (plugin_) plugin_->suspend();
}

std::string HostedInstrument::libraryNotice() {
    std::vector<char> notice(kLibraryNoticeBytes, '\0');
    // The vendor request has its meaning only for our own plug-in, so one with another ID gets an
    // empty answer without being asked.
    if (plugin_->effect()->uniqueID != kUniqueId) return {};
    if (plugin_->dispatch(effVendorSpecific, kSnapshotVendorIndex, kLibraryNoticeVendorValue, notice.data()) != 1)
        return {};
    notice.back() = '\0';
    return notice.data();
}

std::string HostedInstrument::programName(int program) {
    return plugin_->programNameIndexed(program).value_or(std::string());
}

int HostedInstrument::programSet(int program) {
    restoreScratchProgram();
    plugin_->setProgram(program);
    // Rounding absorbs the float error of the division: 37 / 120 times 120 may come out just under
    // 37, which a plain cast would turn into 36.
    return static_cast<int>(std::lround(plugin_->getParameter(kMultisample) * kHighestSet));
}

void HostedInstrument::restoreScratchProgram() {
    if (!scratchChanged_) return;
    // setParameter() writes to the current program, so the scratch program is selected first. It
    // stays selected afterwards, and callers then choose their own.
    plugin_->setProgram(scratchProgram_);
    for (std::size_t i = 0; i < scratchValues_.size(); ++i)
        plugin_->setParameter(kMultisample + static_cast<int>(i), scratchValues_[i]);
    scratchChanged_ = false;
}

void HostedInstrument::selectProgram(int program) {
    restoreScratchProgram();
    plugin_->setProgram(program);
    settle();
}

// No restore is needed before a second set, since the same parameter range is overwritten whole.
// scratchValues_ still holds what start() read, not an earlier neutral patch.
void HostedInstrument::selectSet(int set) {
    plugin_->setProgram(scratchProgram_);
    // The host sees the set as its number over the highest; the rest are 0..1 already.
    const ProgramRecord neutral = neutralProgram(set);
    for (int i = kMultisample; i < kProgramParamCount; ++i)
        plugin_->setParameter(i, i == kMultisample ? static_cast<float>(set) / kHighestSet : neutral.params[i]);
    scratchChanged_ = true;
    // Selecting the program again asks for its set to be loaded.
    plugin_->setProgram(scratchProgram_);
    settle();
}

void HostedInstrument::settle() {
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    // Eight blocks of 512 frames are 4096 frames, about 93 ms at 44.1 kHz; the sound is thrown
    // away.
    for (int i = 0; i < kSettleBlocks; ++i) plugin_->processReplacing(outputs, kBlock);
}

// The messages must be in time order, as the inner loop stops at the first one beyond the block. A
// message at or after the end of the phrase is not sent.
Stereo HostedInstrument::play(std::span<const TimedMessage> messages, double seconds) {
    const auto total = static_cast<std::size_t>(std::lround(seconds * kRate));
    Stereo out;
    out.left.assign(total, 0.0f);
    out.right.assign(total, 0.0f);
    std::size_t next = 0;
    std::vector<VstMidiEvent> events;
    for (std::size_t start = 0; start < total; start += kBlock) {
        const auto frames = static_cast<VstInt32>(std::min<std::size_t>(kBlock, total - start));
        events.clear();
        while (next < messages.size()) {
            const auto frame = static_cast<std::size_t>(std::max<long>(0, std::lround(messages[next].seconds * kRate)));
            if (frame >= start + static_cast<std::size_t>(frames)) break;
            const TimedMessage& m = messages[next++];
            // The offset counts from the start of the block: 0.5 s is frame 22050, which falls in
            // the block starting at 22016, so the offset is 34.
            events.push_back(
                HostedPlugin::midiEvent(m.bytes[0], m.bytes[1], m.bytes[2], static_cast<VstInt32>(frame - start)));
        }
        // Events apply to the block rendered next, so they are handed over before
        // processReplacing().
        if (!events.empty()) plugin_->processEvents(events);
        float* outputs[2] = {out.left.data() + start, out.right.data() + start};
        plugin_->processReplacing(outputs, frames);
    }
    // Ends every note and lets a sound's tail out, so the next phrase starts clean.
    std::vector<VstMidiEvent> off{HostedPlugin::midiEvent(0xB0, 64, 0), HostedPlugin::midiEvent(0xB0, 123, 0)};
    plugin_->processEvents(off);
    return out;
}

}  // namespace veltrane::measure
