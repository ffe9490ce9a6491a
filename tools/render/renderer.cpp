#include "tools/render/renderer.h"

#include <algorithm>
#include <cmath>

#include "tools/render/audio_writer.h"
#include "tools/render/progress_bar.h"

namespace veltrane {

namespace {

// Blocks rendered and thrown away before the piece starts: plug-ins that load
// their sounds on the audio thread a block or two after a program change (ours
// does) are ready by the first note.
constexpr int kPrerollBlocks = 4;

// The instrument as the VST 2 interface shows it.
class HostedStateTarget final : public StateTarget {
public:
    explicit HostedStateTarget(HostedPlugin& plugin) : plugin_(plugin) {}
    int programCount() override { return plugin_.effect()->numPrograms; }
    void selectProgram(int program) override { plugin_.setProgram(program); }
    bool takesChunks() override { return (plugin_.effect()->flags & effFlagsProgramChunks) != 0; }
    std::size_t chunkSize(bool preset) override { return plugin_.getChunk(preset).size(); }
    void setChunk(const std::vector<char>& bytes, bool preset) override { plugin_.setChunk(bytes, preset); }
    int parameterCount() override { return plugin_.effect()->numParams; }
    std::string parameterName(int index) override { return plugin_.parameterName(index); }
    void setParameter(int index, float value) override { plugin_.setParameter(index, value); }

private:
    HostedPlugin& plugin_;
};

// Owns one channel array per output and the pointer table processReplacing takes.
class OutputBuffers {
public:
    OutputBuffers(int channels, VstInt32 frames)
        : storage_(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames))) {
        for (auto& c : storage_) pointers_.push_back(c.data());
    }
    float** pointers() { return pointers_.data(); }
    const float* const* constPointers() const { return pointers_.data(); }
    void clear() {
        for (auto& c : storage_) std::fill(c.begin(), c.end(), 0.0f);
    }
    const std::vector<float>& channel(size_t c) const { return storage_[c]; }
    size_t channels() const { return storage_.size(); }

private:
    std::vector<std::vector<float>> storage_;
    std::vector<float*> pointers_;
};

// Writes frames to the file and keeps the levels of what was written.
class LevelledSink {
public:
    LevelledSink(AudioFileWriter& out, RenderResult& result) : out_(out), result_(result) {}

    bool write(const OutputBuffers& buffers, size_t offset, size_t frames, std::string& error) {
        if (frames == 0) return true;
        std::vector<const float*> at(buffers.channels());
        for (size_t c = 0; c < buffers.channels(); ++c) {
            const float* data = buffers.channel(c).data() + offset;
            at[c] = data;
            for (size_t f = 0; f < frames; ++f) {
                result_.peak = std::max(result_.peak, std::fabs(data[f]));
                result_.sumSquares += static_cast<double>(data[f]) * data[f];
            }
        }
        if (!out_.write(at.data(), frames, error)) return false;
        result_.frames += frames;
        return true;
    }

private:
    AudioFileWriter& out_;
    RenderResult& result_;
};

// The last frame of a block, plus one, at which any channel is audible; 0 when none is.
size_t audibleEnd(const OutputBuffers& buffers, size_t frames) {
    size_t end = 0;
    for (size_t c = 0; c < buffers.channels(); ++c) {
        const std::vector<float>& data = buffers.channel(c);
        for (size_t f = frames; f > end; --f) {
            if (std::fabs(data[f - 1]) >= kSilenceLevel || std::isnan(data[f - 1])) {
                end = f;
                break;
            }
        }
    }
    return end;
}

}  // namespace

uint64_t frameAt(double seconds, double sampleRate) {
    const double frame = std::nearbyint(seconds * sampleRate);
    return frame > 0.0 ? static_cast<uint64_t>(frame) : 0;
}

std::vector<ScheduledEvent> scheduleEvents(const MidiFile& file, double sampleRate) {
    std::vector<ScheduledEvent> events;
    events.reserve(file.events.size());
    for (const MidiFileEvent& e : file.events) {
        ScheduledEvent s;
        s.frame = frameAt(e.seconds, sampleRate);
        std::copy(e.bytes, e.bytes + 3, s.bytes);
        events.push_back(s);
    }
    return events;  // already in time order, and rounding keeps that order
}

bool applyPluginState(HostedPlugin& plugin, const PluginState& state, std::string& error) {
    HostedStateTarget target(plugin);
    return applyPluginState(target, state, error);
}

bool renderPiece(HostedPlugin& plugin, const MidiFile& file, const RenderSettings& settings, AudioFileWriter& out,
                 ProgressBar& progress, RenderResult& result, std::string& error) {
    const AEffect* effect = plugin.effect();
    if (!effect->processReplacing || !(effect->flags & effFlagsCanReplacing)) {
        error = "the plug-in does not offer processReplacing";
        return false;
    }
    if (file.endSeconds > kLongestPieceSeconds) {
        error = "the piece lasts " + std::to_string(static_cast<long long>(file.endSeconds)) +
                " s; the renderer stops at " + std::to_string(static_cast<int>(kLongestPieceSeconds)) + " s";
        return false;
    }
    const double rate = settings.sampleRate;
    const auto block = static_cast<size_t>(settings.blockFrames);
    const std::vector<ScheduledEvent> events = scheduleEvents(file, rate);
    // Events at the piece's very end (a last note-off) reach the plug-in in the tail's first block.
    const uint64_t endFrame = frameAt(file.endSeconds, rate);

    result = RenderResult{};
    result.channels = effect->numOutputs;
    OutputBuffers buffers(effect->numOutputs, settings.blockFrames);
    LevelledSink sink(out, result);

    plugin.resume();
    plugin.dispatch(effStartProcess);
    for (int i = 0; i < kPrerollBlocks; ++i) {
        buffers.clear();
        plugin.processReplacing(buffers.pointers(), settings.blockFrames);
    }

    size_t next = 0;
    std::vector<VstMidiEvent> blockEvents;
    // Sends the events that fall in the block starting at `frame`, each at its offset.
    const auto sendEvents = [&](uint64_t frame, size_t frames) {
        blockEvents.clear();
        for (; next < events.size() && events[next].frame < frame + frames; ++next) {
            const ScheduledEvent& e = events[next];
            blockEvents.push_back(
                HostedPlugin::midiEvent(e.bytes[0], e.bytes[1], e.bytes[2], static_cast<VstInt32>(e.frame - frame)));
        }
        if (!blockEvents.empty()) plugin.processEvents(blockEvents);
    };

    const auto stopped = [&] {
        if (!settings.stopRequested || !*settings.stopRequested) return false;
        error = "interrupted";
        return true;
    };
    bool ok = true;
    for (uint64_t frame = 0; ok && frame < endFrame;) {
        if (stopped()) {
            ok = false;
            break;
        }
        const auto frames = static_cast<size_t>(std::min<uint64_t>(block, endFrame - frame));
        sendEvents(frame, frames);
        buffers.clear();
        plugin.processReplacing(buffers.pointers(), static_cast<VstInt32>(frames));
        ok = sink.write(buffers, 0, frames, error);
        frame += frames;
        progress.piece(static_cast<double>(frame) / rate, static_cast<double>(endFrame) / rate);
    }

    // The tail: frames after the last audible one are held back, and dropped
    // when the silence has lasted long enough or the tail runs out.
    const uint64_t tailFrames = frameAt(settings.tailSeconds, rate);
    const uint64_t holdFrames = frameAt(kSilenceHoldSeconds, rate);
    OutputBuffers held(effect->numOutputs, static_cast<VstInt32>(std::min<uint64_t>(holdFrames, tailFrames) + block));
    uint64_t heldFrames = 0;
    for (uint64_t done = 0; ok && done < tailFrames && heldFrames < holdFrames;) {
        if (stopped()) {
            ok = false;
            break;
        }
        const auto frames = static_cast<size_t>(std::min<uint64_t>(block, tailFrames - done));
        sendEvents(endFrame + done, frames);
        buffers.clear();
        plugin.processReplacing(buffers.pointers(), static_cast<VstInt32>(frames));
        const size_t audible = audibleEnd(buffers, frames);
        if (audible > 0) {
            ok = sink.write(held, 0, static_cast<size_t>(heldFrames), error) && sink.write(buffers, 0, audible, error);
            heldFrames = 0;
        }
        // Keep the silent rest of the block; it is written only if sound follows.
        const size_t quiet = frames - audible;
        for (size_t c = 0; c < buffers.channels(); ++c) {
            const float* from = buffers.channel(c).data() + audible;
            float* to = held.pointers()[c] + heldFrames;
            std::copy(from, from + quiet, to);
        }
        heldFrames += quiet;
        done += frames;
        progress.tail(static_cast<double>(done) / rate, settings.tailSeconds);
    }
    progress.finish();

    plugin.dispatch(effStopProcess);
    plugin.suspend();
    return ok;
}

}  // namespace veltrane
