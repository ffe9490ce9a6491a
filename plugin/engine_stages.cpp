/*
 * Passes the block driver's stage calls straight to the Engine, with the same buffers and frame
 * range. It adds no checks or state of its own, so order and bounds stay the caller's duty.
 */
#include "plugin/engine_stages.h"

#include "engine/engine.h"

namespace veltrane {

void EngineStages::renderVoices(float* left, float* right, uint32_t first, uint32_t count) {
    engine_.renderVoices(left, right, first, count);
}
void EngineStages::renderEnsemble(float* left, float* right, uint32_t first, uint32_t count) {
    engine_.renderEnsemble(left, right, first, count);
}
void EngineStages::renderEffects(float* left, float* right, uint32_t first, uint32_t count) {
    engine_.renderEffects(left, right, first, count);
}
void EngineStages::removeDcOffset(float* left, float* right, uint32_t first, uint32_t count) {
    engine_.removeDcOffset(left, right, first, count);
}
void EngineStages::renderDelays(float* left, float* right, uint32_t first, uint32_t count) {
    engine_.renderDelays(left, right, first, count);
}
void EngineStages::applyVolume(float* left, float* right, uint32_t first, uint32_t count) {
    engine_.applyVolume(left, right, first, count);
}
void EngineStages::resetEngine() { engine_.resetEngine(); }
// Goes to the voices, not through an Engine method, and only leaves a request;
// SynthPlugin::endNotesNow follows it with applyPendingNotesOff when notes must end at once.
void EngineStages::allNotesOff() { engine_.voices.requestAllNotesOff(); }

}  // namespace veltrane
