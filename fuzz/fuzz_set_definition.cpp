// A set definition file as its token reader takes it: any text up to the
// 128,000 bytes read.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "library/catalogue.h"
#include "library/sample_set_loader.h"

using namespace veltrane;
using veltrane::fuzz::check;

namespace {

// Reads the same text twice, first token by token with nextToken, then entry by entry with
// SampleSetReader. Both passes must end, the numbers handed out must be finite, and tokens and
// file names must be views into the text itself, which this helper tests by address; an empty view
// passes wherever it points.
bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // text only refers to bytes, which must outlive it. A shorter input is taken whole.
    const std::string_view text = std::string_view(bytes).substr(0, kDefinitionMaxBytes);

    // Every token call moves on, so the scan ends.
    std::size_t position = 0;
    for (;;) {
        const std::size_t before = position;
        const Token t = nextToken(text, position);
        // Tested before the position, because a scan that finds nothing need not advance.
        if (!t.found) break;
        check(position > before, "token scan did not advance");
        check(t.text.size() <= kTokenMaxChars && inside(t.text, text), "token outside the text");
    }

    SampleSetReader reader(text);
    check(std::isfinite(reader.setTune()), "set tune not finite");
    ZoneEntry entry;
    std::size_t entries = 0;
    while (reader.next(entry)) {
        // Stops a reader that returns entries without using up text: three characters allow at
        // most three entries, and a fourth fails here instead of looping forever.
        check(++entries <= text.size(), "more entries than characters");
        for (const std::string_view& file : entry.file)
            check(file.size() <= kTokenMaxChars && inside(file, text), "file name outside the text");
        check(std::isfinite(entry.gainLeft) && std::isfinite(entry.gainRight) && std::isfinite(entry.keyOffset) &&
                  std::isfinite(entry.tuneOffset),
              "a zone value not finite");
    }
    return 0;
}
