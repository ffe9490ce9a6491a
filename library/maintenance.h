#pragma once

#include <functional>
#include <string>

#include "library/program_store_host.h"

namespace veltrane {

// Bank-preparation commands, typed as the file name in the open-bank dialog. They
// change the store directly and select no program; they run on the editor's
// thread inside openBank, with the plug-in suspended.

// Runs the first command word found in path ("changepatchnames", "checkwaveforms",
// "countwaveforms" followed by a set number); false when path holds none.
bool runMaintenanceCommand(ProgramStoreHost& host, const std::string& path);

// A uniform draw from 0 to 32767.
using DrawSource = std::function<int()>;
// Draws made for one program before it is left where it is.
inline constexpr int kPlacementDrawLimit = 10000;

// Moves each program that uses a soundpack's set but lies outside that soundpack's
// quarter onto a drawn program of the quarter (never its last) that uses a base
// set. A program whose quarter holds no such program stays in place.
void checkSetPlacement(ProgramStoreHost& host, const DrawSource& draw);
void checkSetPlacement(ProgramStoreHost& host);  // draws from std::rand

void swapPrograms(ProgramStoreHost& host, int a, int b);

// Writes "G: <group>\nP: <slot>\n\n" for every program whose Multisample value is
// set, in program order, replacing the file at outputPath. False when it cannot.
bool countSetUse(ProgramStoreHost& host, int set, const std::string& outputPath);
// The set count's file, "vtOccurences.txt" in the user's home folder; empty when
// there is no home folder.
std::string setCountOutputPath();

// The number after the first "countwaveforms" in path, read as atoi reads it
// (blanks, sign, digits; none gives 0), held to the int range.
int countedSetOfPath(const std::string& path);

}  // namespace veltrane
