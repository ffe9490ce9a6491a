/*
 * Holds the static table of effect chains to three independent sources: a literal copy of the
 * menu, the meaning of each row's own name, and the index rules the voices use. The name is taken
 * apart by substring and suffix matching, and the result is compared with the blocks, cross-fade,
 * distortion mode and parameter overrides stored in the row. Row t carries the menu number t + 1,
 * so the indices in the conditions are one below the numbers in the names. The last test covers
 * the lookup from a float parameter to a row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "engine/distortion_shaper.h"
#include "engine/effect_chains.h"

namespace veltrane {
namespace {

// The effect menu as the instrument shows it, index 0 first.
// clang-format off
const char* const kGoldenNames[kEffectTypeCount] = {
    "1. Resonator", "2. Flanger", "3. Filter Bank A1", "4. Filter Bank A2", "5. Filter Bank A3",
    "6. Filter Bank A4", "7. Bandpass 1", "8. Bandpass 2", "9. Filter Bank B1", "10. Filter Bank B2", "11. Reverb",
    "12. Resonator+FbA1", "13. Resonator+FbA2", "14. Resonator+FbA3", "15. Resonator+FbA4", "16. Resonator+BP1",
    "17. Resonator+BP2", "18. Resonator+FbB1", "19. Resonator+FbB2", "20. Flanger+FbA1", "21. Flanger+FbA2",
    "22. Flanger+FbA3", "23. Flanger+FbA4", "24. Flanger+BP1", "25. Flanger+BP2", "26. Flanger+FbB1",
    "27. Flanger+FbB2", "28. Resonator+Flanger", "29. Resonator+Reverb", "30. XFade Res+Flng", "31. XFade Fln+Reso",
    "32. XFade Res+FbA1", "33. XFade Res+FbA2", "34. XFade Res+FbA3", "35. XFade Res+FbA4", "36. XFade Res+FbBP1",
    "37. XFade Res+FbBP2", "38. XFade Res+FbB1", "39. XFade Res+FbB2", "40. XFade Fln+FbA1", "41. XFade Fln+FbA2",
    "42. XFade Fln+FbA3", "43. XFade Fln+FbA4", "44. XFade Fln+FbBP1", "45. XFade Fln+FbBP2", "46. XFade Fln+FbB1",
    "47. XFade Fln+FbB2", "48. Sub Oscillator", "49. Amplitude Mod", "50. Pitch Shifter", "51. SubOsc+Resonator",
    "52. SubOsc+Flanger", "53. SubOsc+Res + Flng", "54. SubOsc+FbA1", "55. SubOsc+FbA2", "56. SubOsc+FbA3",
    "57. SubOsc+FbA4", "58. SubOsc+FbBP1", "59. SubOsc+FbBP2", "60. SubOsc+FbB1", "61. SubOsc+FbB2",
    "62. Sub+XF Res+FbA1", "63. Sub+XF Res+FbA2", "64. Sub+XF Res+FbA3", "65. Sub+XF Res+FbA4",
    "66. Sub+XF Res+FbBP1", "67. Sub+XF Res+FbBP2", "68. Sub+XF Res+FbB1", "69. Sub+XF Res+FbB2",
    "70. Sub+XF Fln+FbA1", "71. Sub+XF Fln+FbA2", "72. Sub+XF Fln+FbA3", "73. Sub+XF Fln+FbA4",
    "74. Sub+XF Fln+FbBP1", "75. Sub+XF Fln+FbBP2", "76. Sub+XF Fln+FbB1", "77. Sub+XF Fln+FbB2", "78. Distortion",
    "79. SubOsc+Distortion", "80. Dist+Resonator", "81. Dist+Flanger", "82. Dist+Res + Flng", "83. Dist+FbA1",
    "84. Dist+FbA2", "85. Dist+FbA3", "86. Dist+FbA4", "87. Dist+FbBP1", "88. Dist+FbBP2", "89. Dist+FbB1",
    "90. Dist+FbB2", "91. Dist+XF Res+FbA1", "92. Dist+XF Res+FbA2", "93. Dist+XF Res+FbA3", "94. Dist+XF Res+FbA4",
    "95. Dist+XF Res+FbBP1", "96. Dist+XF Res+FbBP2", "97. Dist+XF Res+FbB1", "98. Dist+XF Res+FbB2",
    "99. Dist+XF Fln+FbA1", "100. Dist+XF Fln+FbA2", "101. Dist+XF Fln+FbA3", "102. Dist+XF Fln+FbA4",
    "103. Dist+XF Fln+FbBP1", "104. Dist+XF Fln+FbBP2", "105. Dist+XF Fln+FbB1", "106. Dist+XF Fln+FbB2",
    "107. Dist+Sub+Resonator", "108. Dist+Sub+Flanger", "109. Dist+Sub+Res + Flng", "110. Dist+Sub+FbA1",
    "111. Dist+Sub+FbA2", "112. Dist+Sub+FbA3", "113. Dist+Sub+FbA4", "114. Dist+Sub+FbBP1", "115. Dist+Sub+FbBP2",
    "116. Dist+Sub+FbB1", "117. Dist+Sub+FbB2", "118. Dist+Sub+XF Res+FbA1", "119. Dist+Sub+XF Res+FbA2",
    "120. Dist+Sub+XF Res+FbA3", "121. Dist+Sub+XF Res+FbA4", "122. Dist+Sub+XF Res+FbBP1",
    "123. Dist+Sub+XF Res+FbBP2", "124. Dist+Sub+XF Res+FbB1", "125. Dist+Sub+XF Res+FbB2",
    "126. Dist+Sub+XF Fln+FbA1", "127. Dist+Sub+XF Fln+FbA2", "128. Dist+Sub+XF Fln+FbA3",
    "129. Dist+Sub+XF Fln+FbA4", "130. Dist+Sub+XF Fln+FbBP1", "131. Dist+Sub+XF Fln+FbBP2",
    "132. Dist+Sub+XF Fln+FbB1", "133. Dist+Sub+XF Fln+FbB2",
};
// clang-format on

TEST(EffectChainsTest, NamesAreExactlyTheMenu) {
    // Collects the names to show that no two rows share one, which the comparison with the golden
    // list would miss if that list held a duplicate.
    std::set<std::string> seen;
    for (int t = 0; t < kEffectTypeCount; ++t) {
        EXPECT_STREQ(kEffectChains[t].name, kGoldenNames[t]) << t;
        // rfind with position 0 can match only at the start, so this is a prefix test: row 77 must
        // begin with "78. ".
        EXPECT_EQ(std::string(kEffectChains[t].name).rfind(std::to_string(t + 1) + ". ", 0), 0u) << t;
        seen.insert(kEffectChains[t].name);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kEffectTypeCount));
}

// Case-sensitive substring search. Short parts are chosen to cover several spellings: "Fl" finds
// Flanger, Flng and Fln but not Filter, and "Res" finds Resonator and Reso but not Reverb.
bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The filter-bank kind a name ends with, or -1.
int bankKindFromName(const std::string& name) {
    // The position in this array is the expected bankKind, so the order must follow the kind
    // numbering. The second spelling matters for the standalone bandpass rows: "7. Bandpass 1"
    // does not end in "BP1" and is matched as kind 4 by its long form.
    const char* const endings[kFilterBankKindCount][2] = {
        {"A1", "A1"},          {"A2", "A2"},          {"A3", "A3"}, {"A4", "A4"},
        {"BP1", "Bandpass 1"}, {"BP2", "Bandpass 2"}, {"B1", "B1"}, {"B2", "B2"},
    };
    auto endsWith = [&](const char* e) {
        std::string s(e);
        // The length test has to come first: with a suffix longer than the name the unsigned
        // subtraction would wrap, and compare would throw for a position past the end.
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    for (int k = 0; k < kFilterBankKindCount; ++k)
        if (endsWith(endings[k][0]) || endsWith(endings[k][1])) return k;
    return -1;
}

// Every row against what its name says: which blocks, which bank kind, whether
// it cross-fades, whether the voices distort, whether a fixed sub oscillator
// leads; and the values taken in place of the user's.
TEST(EffectChainsTest, EveryRowBuildsWhatItsNameSays) {
    for (int t = 0; t < kEffectTypeCount; ++t) {
        const EffectChain& c = kEffectChains[t];
        const std::string name = c.name;
        SCOPED_TRACE(name);
        // A multiset keeps repeats, so a block placed twice in one chain gives a count of 2 and
        // fails; a plain set would hide it.
        std::multiset<EffectBlock> blocks;
        int bankKind = -1;
        // Empty slots are skipped. If a row held several banks the last kind would win, but the
        // count check on FilterBank below rejects such a row.
        auto add = [&](const BlockRun& b) {
            if (b.block == EffectBlock::None) return;
            blocks.insert(b.block);
            if (b.block == EffectBlock::FilterBank) bankKind = b.bankKind;
        };
        for (const BlockRun& b : c.serial) add(b);
        add(c.crossX);
        add(c.crossY);

        EXPECT_EQ(bankKind, bankKindFromName(name));
        EXPECT_EQ(blocks.count(EffectBlock::FilterBank), bankKind < 0 ? 0u : 1u);
        EXPECT_EQ(blocks.count(EffectBlock::Resonator), contains(name, "Res") ? 1u : 0u);
        EXPECT_EQ(blocks.count(EffectBlock::Flanger), contains(name, "Fl") ? 1u : 0u);
        EXPECT_EQ(blocks.count(EffectBlock::Reverb), contains(name, "Reverb") ? 1u : 0u);
        EXPECT_EQ(blocks.count(EffectBlock::AmplitudeMod), contains(name, "Amplitude") ? 1u : 0u);
        EXPECT_EQ(blocks.count(EffectBlock::PitchShifter), contains(name, "Pitch") ? 1u : 0u);
        EXPECT_EQ(blocks.count(EffectBlock::SubOscillator), t == 47 ? 1u : 0u);
        // Row 47 is the sub oscillator as an effect of its own; wherever else "Sub" appears in a
        // name, the fixed variant is expected. It must sit in the first serial slot even in
        // "Dist+Sub" rows, because distortion is a column of the row and not a block.
        bool fixedSub = contains(name, "Sub") && t != 47;
        EXPECT_EQ(blocks.count(EffectBlock::SubOscillatorFixed), fixedSub ? 1u : 0u);
        if (fixedSub) {
            EXPECT_EQ(c.serial[0].block, EffectBlock::SubOscillatorFixed);
        }

        EXPECT_EQ(c.hasCrossFade(), contains(name, "XF"));
        if (c.hasCrossFade()) {
            // The order of X and Y matters because the fade runs from X to Y. Row 30, "31. XFade
            // Fln+Reso", expects the flanger as X, while row 39, "40. XFade Fln+FbA1", expects the
            // bank although the flanger is named first.
            EXPECT_NE(c.crossY.block, EffectBlock::None);
            // X is the first-named block for the types named 30. to 39., else the bank.
            EffectBlock x = (t < 29 || t > 38)            ? EffectBlock::FilterBank
                            : contains(name, "XFade Res") ? EffectBlock::Resonator
                                                          : EffectBlock::Flanger;
            EXPECT_EQ(c.crossX.block, x);
        }

        // Rows 77 and 78 are the two types for which distortionForSlice adds the modulator to the
        // amount; other "Dist" rows use EffMix alone.
        VoiceDistortion d = !contains(name, "Dist") ? VoiceDistortion::None
                            : (t == 77 || t == 78)  ? VoiceDistortion::Modulated
                                                    : VoiceDistortion::Plain;
        EXPECT_EQ(c.distortion, d);

        // Looks at empty slots too, which must hand the user's values through unchanged. The
        // serial slots are listed by hand, so a longer serial array would need more entries here.
        for (const BlockRun* b : {&c.serial[0], &c.serial[1], &c.serial[2], &c.crossX, &c.crossY}) {
            // Four different values make a swapped field show up.
            EffectParams user{0.11f, 0.22f, 0.33f, 0.44f};
            EffectParams seen = b->taken.applyTo(user);
            EffectParams want = user;
            // Only three groups replace anything: a resonator or flanger run in series before a
            // bank gets a fixed feed, and the resonator before the reverb gets base, depth and mix
            // but keeps the user's feed of 0.33. Cross-faded rows replace nothing.
            if (t >= 11 && t <= 18 && b->block == EffectBlock::Resonator) want.feed = 0.75f;
            if (t >= 19 && t <= 26 && b->block == EffectBlock::Flanger) want.feed = 0.5f;
            if (t == 28 && b->block == EffectBlock::Resonator) want = {0.0f, 1.0f, 0.33f, 1.0f};
            EXPECT_EQ(seen.base, want.base);
            EXPECT_EQ(seen.depth, want.depth);
            EXPECT_EQ(seen.feed, want.feed);
            EXPECT_EQ(seen.mix, want.mix);
        }
    }
}

// The voice stage switches its readers by the same index.
TEST(EffectChainsTest, DistortionColumnMatchesTheVoiceReaders) {
    for (int t = 0; t < kEffectTypeCount; ++t) {
        // Table and voices decide separately whether a type distorts, so a change to either range
        // must be made in both places.
        EXPECT_EQ(kEffectChains[t].distortion != VoiceDistortion::None, usesDistortion(t)) << t;
        EXPECT_EQ(kEffectChains[t].distortion == VoiceDistortion::Modulated,
                  t >= kFirstDistortionType && t <= kLastModulatedDistortionType)
            << t;
    }
}

TEST(EffectChainsTest, EffTypeSelectsByWholeNumber) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float effType;
        int row;  // -1: none, the stage passes through
    };
    // The upper edge lies between 132.89 and 132.95: adding 0.1 gives 132.99, which truncates to
    // the last row, and 133.05, which is past the table. -5.0 truncates to -4 and has no row
    // either.
    const Case cases[] = {
        {0.0f, 0},     {0.95f, 1},   {46.9f, 47}, {132.0f, 132}, {132.89f, 132}, {-0.5f, 0},  // (int)(-0.4) truncates toward zero
        {132.95f, -1}, {133.0f, -1}, {-5.0f, -1}, {1e9f, -1},    {nan, -1},      {inf, -1},  {-inf, -1},
    };
    for (const Case& c : cases) {
        const EffectChain* chain = effectChainFor(c.effType);
        // Compares addresses, so the lookup must return the table's own row and not a copy, and a
        // null pointer where no row applies.
        EXPECT_EQ(chain, c.row < 0 ? nullptr : &kEffectChains[c.row]) << c.effType;
    }
}

}  // namespace
}  // namespace veltrane
