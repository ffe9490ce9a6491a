#pragma once

namespace veltrane {

// What the instrument asks of the front end that hosts it (a plug-in format or
// a standalone program). Each call says its thread.
class FrontEnd {
public:
    virtual ~FrontEnd() = default;

    // Audio thread: true while the host renders faster than real time, so a set
    // load may be waited for and the first notes kept.
    virtual bool rendersOffline() = 0;
    // The editor's thread: a parameter the user moved, after the instrument
    // stored it, as the host sees it (hostParameterValue).
    virtual void parameterAutomated(int index, float hostValue) = 0;
    // Any thread but the audio thread: the instrument resumed and wants MIDI.
    virtual void wantMidi() = 0;
};

// No host at all: the tools and benchmarks that run the instrument core in their
// own process, faster than real time, so every set load is waited for.
class OfflineFrontEnd : public FrontEnd {
public:
    bool rendersOffline() override { return true; }
    void parameterAutomated(int, float) override {}
    void wantMidi() override {}
};

}  // namespace veltrane
