#pragma once

#include <optional>
#include <span>
#include <string>

#include "library/library_files.h"
#include "library/program_record.h"

namespace veltrane {

// The four file actions: the editor's file buttons, and the dialogs the
// program-store operations ask for.
enum class FileAction { kOpenPatch, kSavePatch, kOpenBank, kSaveBank };

// What the program-file, soundpack, maintenance and naming operations need from
// the plug-in. SynthPlugin implements it; tests implement it with a fake.
// None of it takes a lock: the caller's thread contract applies (file operations
// on the editor's thread, chunks on whichever thread the host uses).
class ProgramStoreHost {
public:
    virtual ~ProgramStoreHost() = default;

    // The 1024 records, in program order; a raw image of these is every file format.
    virtual std::span<ProgramRecord, kProgramCount> programs() = 0;
    virtual int currentProgram() const = 0;
    // Selects a program as the plug-in's setProgram does (reload, apply 9..44).
    virtual void setProgram(int program) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;

    // The installation folder, read afresh on every call; empty when unknown.
    virtual std::string installFolder() = 0;
    // Runs the dialog and answers the chosen full path, or none when cancelled.
    virtual std::optional<std::string> runFileSelector(FileAction action) = 0;
    // Display name of a multisample set; empty for a set outside 0..120 or without
    // a catalogue entry.
    virtual std::string setDisplayName(int set) = 0;
    // Where the store's files are read and saved: the disk, unless a test or a
    // fuzz target hands them over in memory.
    virtual LibraryFiles& files() { return diskFiles(); }
};

// Calls suspend now and resume when it goes out of scope, so every path out of a
// file operation resumes (resume renews the plug-in's request for MIDI).
class SuspendScope {
public:
    explicit SuspendScope(ProgramStoreHost& host) : host_(host) { host_.suspend(); }
    ~SuspendScope() { host_.resume(); }
    SuspendScope(const SuspendScope&) = delete;
    SuspendScope& operator=(const SuspendScope&) = delete;

private:
    ProgramStoreHost& host_;
};

}  // namespace veltrane
