#pragma once

#include <string>

#include "library/program_store_host.h"

namespace veltrane {

inline constexpr int kSoundpackCount = 4;  // 0 holds the factory programs
inline constexpr int kBaseSetCount = 57;   // sets 0..56 need no soundpack

// The multisample sets each optional soundpack brings, bounds included.
struct SoundpackSetRange {
    int soundpack;
    int firstSet;
    int lastSet;
};
inline constexpr SoundpackSetRange kSoundpackSetRanges[] = {
    {1, 57, 71}, {1, 91, 99}, {2, 72, 81}, {2, 100, 110}, {3, 82, 90}, {3, 111, 120},
};

// The soundpack (1..3) whose ranges hold a stored Multisample value, compared as
// a real; 0 for any other value, base sets included.
int soundpackOfSetValue(float setValue);

// "VeltraneSoundpackN.bnk" in the installation folder; empty when the folder is
// unknown or n is not 0..3, so nothing is looked up at the file-system root.
std::string soundpackPath(const std::string& installFolder, int n);
bool soundpackPresent(const std::string& installFolder, int n, LibraryFiles& files = diskFiles());
bool soundpackPresent(ProgramStoreHost& host, int n);

// Reads up to one soundpack image (a shorter file replaces fewer bytes) into the
// store from firstProgram, then selects program 1 and program 0. Suspends the
// plug-in around its work.
bool loadSoundpack(ProgramStoreHost& host, int n, int firstProgram);
// At construction: soundpack 0 into quarter 0, then each present soundpack of
// 1..3 into the next free quarter. False, with nothing more loaded, when soundpack
// 0 cannot be loaded; the caller then names every program by default.
bool loadSoundpacks(ProgramStoreHost& host);

}  // namespace veltrane
