#pragma once

#include <string>
#include <string_view>

#include "library/program_store_host.h"

namespace veltrane {

// A record's name, read within its 24 bytes whether or not a zero ends it: names
// come unchecked from banks, patches and chunks.
std::string_view programName(const ProgramRecord& record);
// Stores at most 23 characters and zero-fills the rest of the name field.
void storeProgramName(ProgramRecord& record, std::string_view name);

// The word for an EffType value compared as a real: "Reso", "Flange", "FBank",
// "Bandp", "Reverb", "XFade", "Sub", "Amp", "Dist", or "Sonic" for anything else.
std::string_view effectWord(float effType);

// Even programs take display's first word, odd ones the rest, where words of a
// run-together name start at a capital after its first character; a name without
// such a capital is taken whole.
std::string nameStem(int program, std::string_view display);

// Names program p "<effect word> <stem>", numbered from 2 when a lower program's
// name already contains that text, cut to 23 characters.
void makeProgramName(ProgramStoreHost& host, int program);
// makeProgramName for every program in ascending order.
void changeProgramNames(ProgramStoreHost& host);

}  // namespace veltrane
