#include "engine/engine.h"

#include <cmath>

namespace veltrane {

namespace {

// The modulation tables come first so that every stage built after them can
// read them through the context.
ShapeTables& builtShapes(ShapeTables& shapes, EngineContext& ctx) {
    ParkMiller noise(1);
    buildShapeTables(shapes, noise);
    ctx.shapes = &shapes;
    return shapes;
}

}  // namespace

Engine::Engine(EngineContext& context)
    : ctx(context),
      shapes(),
      vibrato(),
      voices((builtShapes(shapes, context), context), vibrato),
      ensemble(context),
      effects(context),
      dcBlocker(context),
      delays(context),
      volume(context) {}

void Engine::resetEngine() {
    effects.reset();  // reverb buffers, effect lines, cross-fade buffers, block smoothers
    delays.reset();
    voices.resetVoices();
    ensemble.reset();
    dcBlocker.reset();
    // feedbackGain carries over a reset, but a value that is no longer finite
    // would keep every later feedback effect silent or non-finite for good.
    if (!std::isfinite(ctx.feedbackGain)) ctx.feedbackGain = 0.0f;
    if (!std::isfinite(vibrato.smoothed)) vibrato.smoothed = 0.0f;
}

}  // namespace veltrane
