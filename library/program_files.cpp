/*
 * Moves program records between the store in memory and the outside as raw bytes, through host
 * chunks or through bank and patch files. Loads copy the bytes over the records and then call
 * setProgram, so that the engine follows the new contents. File operations hold a SuspendScope
 * from before the dialog until they return, and load a file only when its size is exact. Chunks
 * are taken at whatever length they have, up to one image. Saves write straight from the store and
 * reselect nothing.
 */
#include "library/program_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "library/maintenance.h"
#include "platform/os/file_replace.h"

namespace veltrane {

namespace {

unsigned char* storeBytes(ProgramStoreHost& host) { return reinterpret_cast<unsigned char*>(host.programs().data()); }

bool validProgram(int program) { return program >= 0 && program < kProgramCount; }

// Bytes a host may hand over: a negative count or a null pointer means nothing.
std::size_t chunkBytesTaken(const void* data, std::int32_t byteSize, std::size_t image) {
    // The sign is tested before the cast: -1 as a size_t would be huge and would pass the min as a
    // whole image.
    if (data == nullptr || byteSize <= 0) return 0;
    return std::min(static_cast<std::size_t>(byteSize), image);
}

std::optional<std::string> chosenPath(ProgramStoreHost& host, FileAction dialog) {
    std::optional<std::string> path = host.runFileSelector(dialog);
    // An empty answer counts as a cancelled dialog, so callers test only for none.
    if (path && path->empty()) return std::nullopt;
    return path;
}

}  // namespace

std::int32_t getChunk(ProgramStoreHost& host, void** data, bool isPreset) {
    if (data == nullptr) return 0;
    if (!isPreset) {
        *data = host.programs().data();
        return static_cast<std::int32_t>(kBankImageBytes);
    }
    const int current = host.currentProgram();
    // Without a valid selection there is no record to point at, so the host gets null and a count
    // of 0.
    if (!validProgram(current)) {
        *data = nullptr;
        return 0;
    }
    *data = &host.programs()[current];
    return static_cast<std::int32_t>(kPatchImageBytes);
}

std::int32_t setChunk(ProgramStoreHost& host, const void* data, std::int32_t byteSize, bool isPreset) {
    const int current = host.currentProgram();
    if (!isPreset) {
        const std::size_t n = chunkBytesTaken(data, byteSize, kBankImageBytes);
        // A short chunk overwrites only the start of the store: 408 bytes replace programs 0 and 1
        // and leave the rest.
        if (n > 0) std::memcpy(storeBytes(host), data, n);
        // The selection sequence every load ends with; the current program stays current.
        host.setProgram(0);
        host.setProgram(1);
        host.setProgram(current);
        return static_cast<std::int32_t>(n);
    }
    // Without this check the index below could reach outside the 1,024 records.
    if (!validProgram(current)) return 0;
    const std::size_t n = chunkBytesTaken(data, byteSize, kPatchImageBytes);
    if (n > 0) std::memcpy(&host.programs()[current], data, n);
    host.setProgram(current);
    return static_cast<std::int32_t>(n);
}

bool openBank(ProgramStoreHost& host, std::optional<std::string> path) {
    SuspendScope suspended(host);
    if (!path || path->empty()) path = chosenPath(host, FileAction::kOpenBank);
    if (!path) return false;
    // A command word typed as the file name runs the command and loads nothing.
    if (runMaintenanceCommand(host, *path)) return false;

    // One byte more than a bank tells a bank from a longer file.
    bool whole = false;
    host.files().readWith(*path, kBankImageBytes + 1, [&](std::span<const unsigned char> bytes) {
        // Only the two exact sizes load. A 52,224-byte file replaces programs 0 to 255, whatever
        // its name, and the other programs stay.
        if (bytes.size() != kBankImageBytes && bytes.size() != kSoundpackImageBytes) return;
        std::memcpy(storeBytes(host), bytes.data(), bytes.size());
        whole = true;
    });
    if (!whole) return false;
    host.setProgram(1);
    host.setProgram(0);
    return true;
}

// Measured back from the end, so a folder may stand before the stem. In "VeltraneSoundpack2.bnk",
// 22 characters, the stem starts at 0 and the character at 17 gives quarter 2.
std::optional<int> soundpackQuarterOfSavePath(const std::string& path) {
    static constexpr std::string_view kStem = "VeltraneSoundpack";
    static constexpr std::size_t kTail = 5;  // number character and ".bnk"-sized extension
    // Must come first: with a shorter path the unsigned subtraction below would wrap.
    if (path.size() < kStem.size() + kTail) return std::nullopt;
    const std::size_t stemAt = path.size() - kStem.size() - kTail;
    if (std::string_view(path).substr(stemAt, kStem.size()) != kStem) return std::nullopt;
    const char number = path[stemAt + kStem.size()];
    if (number < '0' || number >= '0' + kQuarterCount) return std::nullopt;
    return number - '0';
}

bool saveBank(ProgramStoreHost& host) {
    SuspendScope suspended(host);
    const auto path = chosenPath(host, FileAction::kSaveBank);
    if (!path) return false;
    const unsigned char* store = storeBytes(host);
    if (const auto quarter = soundpackQuarterOfSavePath(*path)) {
        // Quarter 2 starts at byte 104,448, which is program 512.
        return host.files().replace(*path, store + *quarter * kSoundpackImageBytes, kSoundpackImageBytes);
    }
    return host.files().replace(*path, store, kBankImageBytes);
}

bool openPatch(ProgramStoreHost& host) {
    SuspendScope suspended(host);
    const auto path = chosenPath(host, FileAction::kOpenPatch);
    if (!path) return false;
    const int current = host.currentProgram();
    if (!validProgram(current)) return false;
    const auto bytes = host.files().read(*path, kPatchImageBytes + 1);
    // The extra byte asked for makes a longer file fail here instead of loading its first 204
    // bytes.
    if (!bytes || bytes->size() != kPatchImageBytes) return false;
    std::memcpy(&host.programs()[current], bytes->data(), kPatchImageBytes);
    host.setProgram(0);
    host.setProgram(1);
    host.setProgram(current);
    return true;
}

bool savePatch(ProgramStoreHost& host) {
    SuspendScope suspended(host);
    const auto path = chosenPath(host, FileAction::kSavePatch);
    if (!path) return false;
    const int current = host.currentProgram();
    if (!validProgram(current)) return false;
    return host.files().replace(*path, &host.programs()[current], kPatchImageBytes);
}

std::optional<std::vector<unsigned char>> readFileBytes(const std::string& path, std::size_t maxBytes) {
    return diskFiles().read(path, maxBytes);
}

bool writeFileReplacing(const std::string& path, const void* data, std::size_t size) {
    // The platform's replacement flushes the new file to the disk before it takes
    // the name: renamed unflushed, a file can come back empty after a power cut,
    // and the earlier one is gone by then.
    return replaceFileContents(path, data, size);
}

}  // namespace veltrane
