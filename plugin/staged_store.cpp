/*
 * Runs a lazy copy-out, edit and copy-back cycle on two flags: taken_ stops a second programs()
 * call from overwriting edits already made in the copy, and dirty_ turns commit() into a no-op
 * when nothing was handed out.
 */
#include "plugin/staged_store.h"

#include "plugin/synth_plugin.h"

namespace veltrane {

StagedStore::~StagedStore() { commit(); }

std::span<ProgramRecord, kProgramCount> StagedStore::programs() {
    if (!taken_) {
        plugin_.copyStoreTo(records_);
        taken_ = true;
    }
    // Set on every call, reads included, because the span is writable and its later use can't be
    // seen.
    dirty_ = true;
    return std::span<ProgramRecord, kProgramCount>(records_, kProgramCount);
}

int StagedStore::currentProgram() const { return plugin_.currentProgram(); }

void StagedStore::setProgram(int program) {
    commit();
    plugin_.setProgram(program);
}

void StagedStore::commit() {
    if (!dirty_) return;
    plugin_.copyStoreFrom(records_);
    dirty_ = false;
    taken_ = false;  // the store may change again before the next look
}

void StagedStore::suspend() { plugin_.suspend(); }
void StagedStore::resume() { plugin_.resume(); }
std::string StagedStore::installFolder() { return plugin_.installFolder(); }
std::optional<std::string> StagedStore::runFileSelector(FileAction action) { return plugin_.runFileSelector(action); }
std::string StagedStore::setDisplayName(int set) { return plugin_.setDisplayName(set); }

}  // namespace veltrane
