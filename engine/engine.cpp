#include "engine/engine.h"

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
}

}  // namespace veltrane
