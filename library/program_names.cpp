/*
 * Builds a program's name from two of its parameters, the effect type and the multisample set, and
 * keeps the fixed name field within bounds. makeProgramName joins an effect word to a part of the
 * set's display name, then counts the lower programs that already hold that text. The result
 * therefore depends on the names stored below it, so renaming the whole store has to run in
 * ascending order.
 */
#include "library/program_names.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace veltrane {

namespace {

struct EffectWordRow {
    float low;
    float high;
    std::string_view word;
};

// First matching row wins; bounds are inclusive.
constexpr float kAbove = std::numeric_limits<float>::infinity();
// Values between the rows, such as 49 or 5.5, match none and end up as "Sonic".
constexpr EffectWordRow kEffectWords[] = {
    {0, 0, "Reso"},  {11, 18, "Reso"}, {27, 28, "Reso"}, {1, 1, "Flange"},     {19, 26, "Flange"},
    {2, 5, "FBank"}, {8, 9, "FBank"},  {6, 7, "Bandp"},  {10, 10, "Reverb"},   {29, 46, "XFade"},
    {47, 47, "Sub"}, {50, 76, "Sub"},  {48, 48, "Amp"},  {77, kAbove, "Dist"},
};

// Truncation toward zero, or -1 (no set, empty display name) where a stored value
// has no integer to truncate to.
int truncatedSet(float value) {
    // Written as a negated less-than so that NaN, for which the comparison is false, also gives
    // -1.
    if (!(std::fabs(value) < 2147483520.0f)) return -1;
    return static_cast<int>(value);
}

}  // namespace

std::string_view programName(const ProgramRecord& record) {
    // memchr rather than a loop of our own: naming all 1,024 programs looks at
    // half a million names.
    const void* end = std::memchr(record.name, '\0', sizeof record.name);
    const std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - record.name) : sizeof record.name;
    return std::string_view(record.name, length);
}

void storeProgramName(ProgramRecord& record, std::string_view name) {
    const std::size_t n = std::min<std::size_t>(name.size(), kProgramNameMax);
    // Clearing first leaves the 24th byte zero after a copy of 23. It also means that name must
    // not point into this record.
    std::memset(record.name, 0, sizeof(record.name));
    std::memcpy(record.name, name.data(), n);
}

std::string_view effectWord(float effType) {
    for (const EffectWordRow& row : kEffectWords) {
        if (effType >= row.low && effType <= row.high) return row.word;
    }
    return "Sonic";
}

// For "GrandPianoSoft", program 4 gets "Grand" and program 5 gets "PianoSoft".
std::string nameStem(int program, std::string_view display) {
    std::size_t capital = std::string_view::npos;
    for (std::size_t i = 1; i < display.size(); ++i) {
        if (display[i] >= 'A' && display[i] <= 'Z') {
            capital = i;
            break;
        }
    }
    if (capital == std::string_view::npos) return std::string(display);
    if (program % 2 == 0) return std::string(display.substr(0, capital));
    return std::string(display.substr(capital));
}

void makeProgramName(ProgramStoreHost& host, int program) {
    if (program < 0 || program >= kProgramCount) return;
    auto store = host.programs();
    ProgramRecord& record = store[program];
    const std::string display = host.setDisplayName(truncatedSet(record.params[kMultisample]));
    std::string candidate(effectWord(record.params[kEffType]));
    candidate += ' ';
    candidate += nameStem(program, display);

    int earlier = 0;
    for (int q = 0; q < program; ++q) {
        if (programName(store[q]).find(candidate) != std::string_view::npos) ++earlier;
    }
    // Two lower names containing "Reso Grand" make this one "Reso Grand 3".
    if (earlier > 0) candidate += ' ' + std::to_string(earlier + 1);
    storeProgramName(record, candidate);
}

void changeProgramNames(ProgramStoreHost& host) {
    for (int p = 0; p < kProgramCount; ++p) makeProgramName(host, p);
}

}  // namespace veltrane
