#pragma once

#include <memory>

#include "library/program_store_host.h"

namespace veltrane {

class SynthPlugin;

// The plug-in's program store seen through a copy, for the library's operations
// that replace records from a thread other than the audio thread (host chunks,
// and the editor's bank and patch files). They read and write the copy with
// plain memory operations; the copy reaches the live store word by word
// (SynthPlugin::copyStoreFrom) just before the first program selection, which
// is how every such operation ends, so the audio thread may keep reading the
// current record meanwhile. Everything else is passed on to the plug-in.
class StagedStore final : public ProgramStoreHost {
public:
    // The copy lives in `records` (1024 of them, the caller's); it is taken
    // from the store when programs() is first asked for.
    StagedStore(SynthPlugin& plugin, ProgramRecord* records) : plugin_(plugin), records_(records) {}
    // Writes a copy that was changed but never committed (an operation that
    // selects no program, such as a maintenance command) into the store.
    ~StagedStore() override;
    StagedStore(const StagedStore&) = delete;
    StagedStore& operator=(const StagedStore&) = delete;

    std::span<ProgramRecord, kProgramCount> programs() override;
    int currentProgram() const override;
    // Commits the copy, then selects on the plug-in.
    void setProgram(int program) override;
    void suspend() override;
    void resume() override;
    std::string installFolder() override;
    std::optional<std::string> runFileSelector(FileAction action) override;
    std::string setDisplayName(int set) override;

    // Writes the copy into the store now, if it was handed out since the last commit.
    void commit();
    // Forgets that the copy was handed out: for a reader such as getChunk.
    void discard() { dirty_ = false; }

private:
    SynthPlugin& plugin_;
    ProgramRecord* records_;
    bool taken_ = false;  // the copy holds the store
    bool dirty_ = false;  // the copy was handed out and may have changed
};

}  // namespace veltrane
