// setChunk of either kind as the store takes it: any bytes, any length, then
// getChunk and the file round trip on what was taken.

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/program_host.h"
#include "fuzz/store_checks.h"
#include "library/program_files.h"

using namespace veltrane;
using veltrane::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool isPreset = data[0] & 1;
    // A host hands over exactly its own bytes: copy them, so a read past them shows.
    const std::vector<unsigned char> chunk(data + 1, data + size);
    const std::int32_t byteSize = static_cast<std::int32_t>(chunk.size());

    static fuzz::FuzzProgramHost& host = *new fuzz::FuzzProgramHost;
    std::memset(host.bytes(), 0, sizeof host.store);
    host.current = (data[0] >> 1) % 128 * 8;
    const int current = host.current;

    const std::int32_t taken = setChunk(host, chunk.empty() ? nullptr : chunk.data(), byteSize, isPreset);
    const std::size_t image = isPreset ? kPatchImageBytes : kBankImageBytes;
    check(taken == static_cast<std::int32_t>(std::min(chunk.size(), image)), "wrong byte count taken");
    check(host.current == current, "setChunk moved the current program");

    void* out = nullptr;
    const std::int32_t given = getChunk(host, &out, isPreset);
    check(given == static_cast<std::int32_t>(image) && out != nullptr, "getChunk gave no image");
    if (taken > 0)
        check(std::memcmp(out, chunk.data(), static_cast<std::size_t>(taken)) == 0, "chunk not taken as given");
    fuzz::checkSaveRoundTrip(host);
    return 0;
}
