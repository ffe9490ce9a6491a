/*
 * Writes MaxVoices.txt with various contents and checks the limit readVoiceLimit takes from it; 12
 * stands in when there is no file, no number or a zero.
 */
#include <gtest/gtest.h>

#include <climits>

#include "library/voice_limit.h"
#include "platform/os/scratch_env.h"

namespace veltrane {
namespace {

using testing::ScratchFolder;
using testing::writeFile;

TEST(VoiceLimit, ReadsTheLeadingNumberAsAtoiDoes) {
    struct Case {
        std::optional<std::string> text;  // nullopt: no file
        int limit;
    };
    // Only zero is replaced: -3 comes back as it is, and numbers too large for an int stop at its
    // ends.
    const Case cases[] = {
        {std::nullopt, 12},
        {std::string("24"), 24},
        {std::string("abc"), 12},
        {std::string("-3"), -3},
        {std::string("0"), 12},
        {std::string(""), 12},
        {std::string("  \n\t+32 voices\n"), 32},
        {std::string("7abc"), 7},
        {std::string("99999999999999999999"), INT_MAX},
        {std::string("-99999999999999999999"), INT_MIN},
        // Only the first 127 characters are read.
        {std::string(126, ' ') + "5", 5},
        {std::string(127, ' ') + "5", 12},
    };
    // A fresh folder for each case, so the case without a file cannot find an earlier one.
    for (const Case& c : cases) {
        ScratchFolder folder;
        if (c.text) writeFile(folder / "MaxVoices.txt", *c.text);
        EXPECT_EQ(readVoiceLimit(folder.path()), c.limit) << c.text.value_or("(no file)");
    }
    EXPECT_EQ(readVoiceLimit(""), 12);
}

}  // namespace
}  // namespace veltrane
