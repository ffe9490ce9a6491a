#pragma once

namespace veltrane {

// What an attached editor hears from the instrument. Each call comes on
// whichever thread changed the parameter or the program.
class InstrumentView {
public:
    virtual ~InstrumentView() = default;

    // A program parameter (0..44) was stored: redraw at the next idle.
    virtual void postUpdate() = 0;
    // Every parameter change, 45..52 included, after it was stored.
    virtual void setParameter(int index, float value) = 0;
    // A program is about to be selected while the window is open.
    virtual void followProgram(int program) = 0;
};

}  // namespace veltrane
