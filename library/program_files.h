#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/program_store_host.h"

namespace veltrane {

// Every image is ProgramRecords end to end, little-endian, no header: the store's
// own bytes. A quarter is 256 programs, four groups of 64.
inline constexpr int kProgramsPerQuarter = 256;
inline constexpr int kQuarterCount = 4;
inline constexpr std::size_t kPatchImageBytes = sizeof(ProgramRecord);                       // 204
inline constexpr std::size_t kSoundpackImageBytes = kProgramsPerQuarter * kPatchImageBytes;  // 52,224
inline constexpr std::size_t kBankImageBytes = kProgramCount * kPatchImageBytes;             // 208,896

// Host chunks, on whichever thread the host uses. getChunk points data at the
// store itself (bank: program 0; preset: the current program) and answers the
// byte count; the host copies the bytes before the store changes.
std::int32_t getChunk(ProgramStoreHost& host, void** data, bool isPreset);
// Copies at most one image's worth from data into the store and reselects so the
// engine follows: bank keeps the current program, preset reapplies it. A negative
// size or null data takes nothing. Answers the byte count taken.
std::int32_t setChunk(ProgramStoreHost& host, const void* data, std::int32_t byteSize, bool isPreset);

// File operations, on the editor's thread; each suspends the plug-in for its whole
// run and answers true only when it loaded or saved.
// openBank without a path asks the open-bank dialog. A path holding a maintenance
// command word runs that command instead and answers false.
bool openBank(ProgramStoreHost& host, std::optional<std::string> path = std::nullopt);
// A name ending in "VeltraneSoundpack" N and a four-character extension, with N
// from 0 to 3, saves quarter N only; every other name saves the whole store.
bool saveBank(ProgramStoreHost& host);
bool openPatch(ProgramStoreHost& host);
bool savePatch(ProgramStoreHost& host);

// The quarter a bank saved under this path holds, or none for a whole-store save.
std::optional<int> soundpackQuarterOfSavePath(const std::string& path);

// Reads at most maxBytes of a file as bytes; none when it cannot be opened.
std::optional<std::vector<unsigned char>> readFileBytes(const std::string& path, std::size_t maxBytes);
// Writes a temporary file beside path, flushed to the disk, and renames it over
// path (platform/os/file_replace.h), so the old file stays whole unless the new
// one was written whole.
bool writeFileReplacing(const std::string& path, const void* data, std::size_t size);

}  // namespace veltrane
