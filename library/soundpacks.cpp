/*
 * Maps stored set values to the optional soundpacks and copies soundpack images from disk straight
 * into the host's program store. Both the single load and the start-up load go through
 * loadSoundpack, which overwrites the programs in place, so loadSoundpacks only has to track the
 * next free quarter.
 */
#include "library/soundpacks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "library/path_utils.h"
#include "library/program_files.h"

namespace veltrane {

int soundpackOfSetValue(float setValue) {
    // The value is not rounded: 71.5 lies between the ranges 57..71 and 72..81 and gives 0, as NaN
    // does.
    for (const SoundpackSetRange& range : kSoundpackSetRanges) {
        if (setValue >= static_cast<float>(range.firstSet) && setValue <= static_cast<float>(range.lastSet)) {
            return range.soundpack;
        }
    }
    return 0;
}

std::string soundpackPath(const std::string& installFolder, int n) {
    if (installFolder.empty() || n < 0 || n >= kSoundpackCount) return {};
    return joinPath(installFolder, "VeltraneSoundpack" + std::to_string(n) + ".bnk");
}

bool soundpackPresent(const std::string& installFolder, int n, LibraryFiles& files) {
    const std::string path = soundpackPath(installFolder, n);
    return !path.empty() && files.opens(path);
}

bool soundpackPresent(ProgramStoreHost& host, int n) { return soundpackPresent(host.installFolder(), n, host.files()); }

bool loadSoundpack(ProgramStoreHost& host, int n, int firstProgram) {
    // Held until return, so the copy and both program changes happen while suspended.
    SuspendScope suspended(host);
    if (firstProgram < 0 || firstProgram >= kProgramCount) return false;
    const std::string path = soundpackPath(host.installFolder(), n);
    if (path.empty()) return false;
    // Never past the store's end, whatever firstProgram is.
    const std::size_t room = static_cast<std::size_t>(kProgramCount - firstProgram) * kPatchImageBytes;
    const auto bytes = host.files().read(path, std::min(kSoundpackImageBytes, room));
    if (!bytes) return false;
    if (!bytes->empty()) std::memcpy(&host.programs()[firstProgram], bytes->data(), bytes->size());
    host.setProgram(1);
    host.setProgram(0);
    return true;
}

bool loadSoundpacks(ProgramStoreHost& host) {
    int first = 0;
    bool ok = loadSoundpack(host, 0, first);
    if (ok) first += kProgramsPerQuarter;
    for (int n = 1; n < kSoundpackCount; ++n) {
        if (!soundpackPresent(host, n)) continue;
        // The first failure stops further loads through the short circuit, but quarters already
        // filled stay. An absent pack leaves no gap: without pack 1, pack 2 takes quarter 1.
        ok = ok && loadSoundpack(host, n, first);
        if (ok) first += kProgramsPerQuarter;
    }
    return ok;
}

}  // namespace veltrane
