/*
 * Defines the fixed table that turns an effect type number into a recipe: a distortion mode for
 * the voices, up to three blocks run in series, and optionally two blocks to cross-fade. The
 * constants and small builders above the table spell out each row, and effectChainFor() looks one
 * up with a range check. EffectSection walks the blocks but never reads the distortion field,
 * which concerns how the voices read their samples. A row's position is its type number, so rows
 * can't be reordered or inserted freely. If the list were shorter than kEffectTypeCount it would
 * still compile, leaving rows with a null name at the end.
 */
#include "engine/effect_chains.h"

#include "engine/distortion_shaper.h"

namespace veltrane {

namespace {

constexpr VoiceDistortion kClean = VoiceDistortion::None;
constexpr VoiceDistortion kDist = VoiceDistortion::Plain;
// Used by rows 78 and 79 only; the other distorted rows take kDist. Row 78 has no blocks at all,
// so its whole effect happens in the voices and the effect stage leaves the audio as it is.
constexpr VoiceDistortion kDistModulated = VoiceDistortion::Modulated;

// Fills unused slots. EffectSection::run() does nothing for it, and as crossX it makes
// hasCrossFade() false, so a row with kNone on X would never run its Y block either.
constexpr BlockRun kNone{};
// With no taken values, the block runs on the user's four parameters.
constexpr BlockRun kRes{EffectBlock::Resonator};
// Resonator ahead of a filter bank, rows 12 to 19. Its feed is pinned, so EffFeed acts on the bank
// alone: with EffFeed at 0.2 the resonator runs at 0.75 and the bank at 0.2. The 0 is only a
// placeholder, since bankKind is read for filter banks alone.
constexpr BlockRun kResFeed{EffectBlock::Resonator, 0, {.feed = 0.75f}};
// Row 29 only. Base, depth and mix are pinned while feed stays empty, so EffFeed reaches both the
// resonator and the reverb. With EffMix at 0.3 the resonator still runs at mix 1 and the reverb at
// 0.3.
constexpr BlockRun kResIntoReverb{EffectBlock::Resonator, 0, {.base = 0.0f, .depth = 1.0f, .mix = 1.0f}};
constexpr BlockRun kFln{EffectBlock::Flanger};
// The flanger's counterpart of kResFeed for rows 20 to 27, pinned at 0.5 instead of 0.75. Where a
// flanger follows a resonator (rows 28, 53, 82 and 109) plain kRes and kFln are used, so EffFeed
// drives both.
constexpr BlockRun kFlnFeed{EffectBlock::Flanger, 0, {.feed = 0.5f}};
constexpr BlockRun kRev{EffectBlock::Reverb};
// Row 48 only, where EffMix and EffDepth belong to the oscillator itself.
constexpr BlockRun kSub{EffectBlock::SubOscillator};
// Used wherever the sub oscillator is combined with something else, always as the first block. Its
// fixed mix leaves EffMix to what follows. These rows aren't exempt from the bypass in
// renderEffects(), so an EffMix below 0.01 silences the sub oscillator too.
constexpr BlockRun kSubFixed{EffectBlock::SubOscillatorFixed};
constexpr BlockRun kAm{EffectBlock::AmplitudeMod};
constexpr BlockRun kPitch{EffectBlock::PitchShifter};

// Filter bank block of the given kind, run on the user's parameters. Kind must be 0 to 7 and isn't
// checked here. The cast is needed because braces reject a narrowing from a non-constant int to
// int8_t.
constexpr BlockRun bank(int kind) { return {EffectBlock::FilterBank, static_cast<int8_t>(kind), {}}; }

// Row without a cross-fade. Blocks work in place, so a's output is b's input and b's is c's;
// argument order is therefore signal order. No row should name the same block twice, because each
// kind has a single processor whose state would then advance twice in one slice.
constexpr EffectChain serial(const char* name, VoiceDistortion d, BlockRun a, BlockRun b = kNone, BlockRun c = kNone) {
    return {name, d, {a, b, c}, kNone, kNone};
}

// Row ending in a cross-fade, with room for one block ahead of the split. Both x and y start from
// that block's output: row 62 runs the fixed sub oscillator, then gives the result to bank A1 on X
// and the resonator on Y. The x argument must be a real block, as it is what switches the
// cross-fade on.
constexpr EffectChain crossfade(const char* name, VoiceDistortion d, BlockRun before, BlockRun x, BlockRun y) {
    return {name, d, {before, kNone, kNone}, x, y};
}

}  // namespace

// Bank kinds: 0 A1, 1 A2, 2 A3, 3 A4, 4 BP1, 5 BP2, 6 B1, 7 B2. Only the types
// named 30. to 39. put the first-named block on X; every other cross-fade has the
// bank on X.
const std::array<EffectChain, kEffectTypeCount> kEffectChains = {{
    serial("1. Resonator", kClean, kRes),
    serial("2. Flanger", kClean, kFln),
    serial("3. Filter Bank A1", kClean, bank(0)),
    serial("4. Filter Bank A2", kClean, bank(1)),
    serial("5. Filter Bank A3", kClean, bank(2)),
    serial("6. Filter Bank A4", kClean, bank(3)),
    serial("7. Bandpass 1", kClean, bank(4)),
    serial("8. Bandpass 2", kClean, bank(5)),
    serial("9. Filter Bank B1", kClean, bank(6)),
    serial("10. Filter Bank B2", kClean, bank(7)),
    serial("11. Reverb", kClean, kRev),
    serial("12. Resonator+FbA1", kClean, kResFeed, bank(0)),
    serial("13. Resonator+FbA2", kClean, kResFeed, bank(1)),
    serial("14. Resonator+FbA3", kClean, kResFeed, bank(2)),
    serial("15. Resonator+FbA4", kClean, kResFeed, bank(3)),
    serial("16. Resonator+BP1", kClean, kResFeed, bank(4)),
    serial("17. Resonator+BP2", kClean, kResFeed, bank(5)),
    serial("18. Resonator+FbB1", kClean, kResFeed, bank(6)),
    serial("19. Resonator+FbB2", kClean, kResFeed, bank(7)),
    serial("20. Flanger+FbA1", kClean, kFlnFeed, bank(0)),
    serial("21. Flanger+FbA2", kClean, kFlnFeed, bank(1)),
    serial("22. Flanger+FbA3", kClean, kFlnFeed, bank(2)),
    serial("23. Flanger+FbA4", kClean, kFlnFeed, bank(3)),
    serial("24. Flanger+BP1", kClean, kFlnFeed, bank(4)),
    serial("25. Flanger+BP2", kClean, kFlnFeed, bank(5)),
    serial("26. Flanger+FbB1", kClean, kFlnFeed, bank(6)),
    serial("27. Flanger+FbB2", kClean, kFlnFeed, bank(7)),
    serial("28. Resonator+Flanger", kClean, kRes, kFln),
    serial("29. Resonator+Reverb", kClean, kResIntoReverb, kRev),
    crossfade("30. XFade Res+Flng", kClean, kNone, kRes, kFln),
    crossfade("31. XFade Fln+Reso", kClean, kNone, kFln, kRes),
    crossfade("32. XFade Res+FbA1", kClean, kNone, kRes, bank(0)),
    crossfade("33. XFade Res+FbA2", kClean, kNone, kRes, bank(1)),
    crossfade("34. XFade Res+FbA3", kClean, kNone, kRes, bank(2)),
    crossfade("35. XFade Res+FbA4", kClean, kNone, kRes, bank(3)),
    crossfade("36. XFade Res+FbBP1", kClean, kNone, kRes, bank(4)),
    crossfade("37. XFade Res+FbBP2", kClean, kNone, kRes, bank(5)),
    crossfade("38. XFade Res+FbB1", kClean, kNone, kRes, bank(6)),
    crossfade("39. XFade Res+FbB2", kClean, kNone, kRes, bank(7)),
    crossfade("40. XFade Fln+FbA1", kClean, kNone, bank(0), kFln),
    crossfade("41. XFade Fln+FbA2", kClean, kNone, bank(1), kFln),
    crossfade("42. XFade Fln+FbA3", kClean, kNone, bank(2), kFln),
    crossfade("43. XFade Fln+FbA4", kClean, kNone, bank(3), kFln),
    crossfade("44. XFade Fln+FbBP1", kClean, kNone, bank(4), kFln),
    crossfade("45. XFade Fln+FbBP2", kClean, kNone, bank(5), kFln),
    crossfade("46. XFade Fln+FbB1", kClean, kNone, bank(6), kFln),
    crossfade("47. XFade Fln+FbB2", kClean, kNone, bank(7), kFln),
    serial("48. Sub Oscillator", kClean, kSub),
    serial("49. Amplitude Mod", kClean, kAm),
    serial("50. Pitch Shifter", kClean, kPitch),
    serial("51. SubOsc+Resonator", kClean, kSubFixed, kRes),
    serial("52. SubOsc+Flanger", kClean, kSubFixed, kFln),
    serial("53. SubOsc+Res + Flng", kClean, kSubFixed, kRes, kFln),
    serial("54. SubOsc+FbA1", kClean, kSubFixed, bank(0)),
    serial("55. SubOsc+FbA2", kClean, kSubFixed, bank(1)),
    serial("56. SubOsc+FbA3", kClean, kSubFixed, bank(2)),
    serial("57. SubOsc+FbA4", kClean, kSubFixed, bank(3)),
    serial("58. SubOsc+FbBP1", kClean, kSubFixed, bank(4)),
    serial("59. SubOsc+FbBP2", kClean, kSubFixed, bank(5)),
    serial("60. SubOsc+FbB1", kClean, kSubFixed, bank(6)),
    serial("61. SubOsc+FbB2", kClean, kSubFixed, bank(7)),
    crossfade("62. Sub+XF Res+FbA1", kClean, kSubFixed, bank(0), kRes),
    crossfade("63. Sub+XF Res+FbA2", kClean, kSubFixed, bank(1), kRes),
    crossfade("64. Sub+XF Res+FbA3", kClean, kSubFixed, bank(2), kRes),
    crossfade("65. Sub+XF Res+FbA4", kClean, kSubFixed, bank(3), kRes),
    crossfade("66. Sub+XF Res+FbBP1", kClean, kSubFixed, bank(4), kRes),
    crossfade("67. Sub+XF Res+FbBP2", kClean, kSubFixed, bank(5), kRes),
    crossfade("68. Sub+XF Res+FbB1", kClean, kSubFixed, bank(6), kRes),
    crossfade("69. Sub+XF Res+FbB2", kClean, kSubFixed, bank(7), kRes),
    crossfade("70. Sub+XF Fln+FbA1", kClean, kSubFixed, bank(0), kFln),
    crossfade("71. Sub+XF Fln+FbA2", kClean, kSubFixed, bank(1), kFln),
    crossfade("72. Sub+XF Fln+FbA3", kClean, kSubFixed, bank(2), kFln),
    crossfade("73. Sub+XF Fln+FbA4", kClean, kSubFixed, bank(3), kFln),
    crossfade("74. Sub+XF Fln+FbBP1", kClean, kSubFixed, bank(4), kFln),
    crossfade("75. Sub+XF Fln+FbBP2", kClean, kSubFixed, bank(5), kFln),
    crossfade("76. Sub+XF Fln+FbB1", kClean, kSubFixed, bank(6), kFln),
    crossfade("77. Sub+XF Fln+FbB2", kClean, kSubFixed, bank(7), kFln),
    serial("78. Distortion", kDistModulated, kNone),
    serial("79. SubOsc+Distortion", kDistModulated, kSubFixed),
    serial("80. Dist+Resonator", kDist, kRes),
    serial("81. Dist+Flanger", kDist, kFln),
    serial("82. Dist+Res + Flng", kDist, kRes, kFln),
    serial("83. Dist+FbA1", kDist, bank(0)),
    serial("84. Dist+FbA2", kDist, bank(1)),
    serial("85. Dist+FbA3", kDist, bank(2)),
    serial("86. Dist+FbA4", kDist, bank(3)),
    serial("87. Dist+FbBP1", kDist, bank(4)),
    serial("88. Dist+FbBP2", kDist, bank(5)),
    serial("89. Dist+FbB1", kDist, bank(6)),
    serial("90. Dist+FbB2", kDist, bank(7)),
    crossfade("91. Dist+XF Res+FbA1", kDist, kNone, bank(0), kRes),
    crossfade("92. Dist+XF Res+FbA2", kDist, kNone, bank(1), kRes),
    crossfade("93. Dist+XF Res+FbA3", kDist, kNone, bank(2), kRes),
    crossfade("94. Dist+XF Res+FbA4", kDist, kNone, bank(3), kRes),
    crossfade("95. Dist+XF Res+FbBP1", kDist, kNone, bank(4), kRes),
    crossfade("96. Dist+XF Res+FbBP2", kDist, kNone, bank(5), kRes),
    crossfade("97. Dist+XF Res+FbB1", kDist, kNone, bank(6), kRes),
    crossfade("98. Dist+XF Res+FbB2", kDist, kNone, bank(7), kRes),
    crossfade("99. Dist+XF Fln+FbA1", kDist, kNone, bank(0), kFln),
    crossfade("100. Dist+XF Fln+FbA2", kDist, kNone, bank(1), kFln),
    crossfade("101. Dist+XF Fln+FbA3", kDist, kNone, bank(2), kFln),
    crossfade("102. Dist+XF Fln+FbA4", kDist, kNone, bank(3), kFln),
    crossfade("103. Dist+XF Fln+FbBP1", kDist, kNone, bank(4), kFln),
    crossfade("104. Dist+XF Fln+FbBP2", kDist, kNone, bank(5), kFln),
    crossfade("105. Dist+XF Fln+FbB1", kDist, kNone, bank(6), kFln),
    crossfade("106. Dist+XF Fln+FbB2", kDist, kNone, bank(7), kFln),
    serial("107. Dist+Sub+Resonator", kDist, kSubFixed, kRes),
    serial("108. Dist+Sub+Flanger", kDist, kSubFixed, kFln),
    serial("109. Dist+Sub+Res + Flng", kDist, kSubFixed, kRes, kFln),
    serial("110. Dist+Sub+FbA1", kDist, kSubFixed, bank(0)),
    serial("111. Dist+Sub+FbA2", kDist, kSubFixed, bank(1)),
    serial("112. Dist+Sub+FbA3", kDist, kSubFixed, bank(2)),
    serial("113. Dist+Sub+FbA4", kDist, kSubFixed, bank(3)),
    serial("114. Dist+Sub+FbBP1", kDist, kSubFixed, bank(4)),
    serial("115. Dist+Sub+FbBP2", kDist, kSubFixed, bank(5)),
    serial("116. Dist+Sub+FbB1", kDist, kSubFixed, bank(6)),
    serial("117. Dist+Sub+FbB2", kDist, kSubFixed, bank(7)),
    crossfade("118. Dist+Sub+XF Res+FbA1", kDist, kSubFixed, bank(0), kRes),
    crossfade("119. Dist+Sub+XF Res+FbA2", kDist, kSubFixed, bank(1), kRes),
    crossfade("120. Dist+Sub+XF Res+FbA3", kDist, kSubFixed, bank(2), kRes),
    crossfade("121. Dist+Sub+XF Res+FbA4", kDist, kSubFixed, bank(3), kRes),
    crossfade("122. Dist+Sub+XF Res+FbBP1", kDist, kSubFixed, bank(4), kRes),
    crossfade("123. Dist+Sub+XF Res+FbBP2", kDist, kSubFixed, bank(5), kRes),
    crossfade("124. Dist+Sub+XF Res+FbB1", kDist, kSubFixed, bank(6), kRes),
    crossfade("125. Dist+Sub+XF Res+FbB2", kDist, kSubFixed, bank(7), kRes),
    crossfade("126. Dist+Sub+XF Fln+FbA1", kDist, kSubFixed, bank(0), kFln),
    crossfade("127. Dist+Sub+XF Fln+FbA2", kDist, kSubFixed, bank(1), kFln),
    crossfade("128. Dist+Sub+XF Fln+FbA3", kDist, kSubFixed, bank(2), kFln),
    crossfade("129. Dist+Sub+XF Fln+FbA4", kDist, kSubFixed, bank(3), kFln),
    crossfade("130. Dist+Sub+XF Fln+FbBP1", kDist, kSubFixed, bank(4), kFln),
    crossfade("131. Dist+Sub+XF Fln+FbBP2", kDist, kSubFixed, bank(5), kFln),
    crossfade("132. Dist+Sub+XF Fln+FbB1", kDist, kSubFixed, bank(6), kFln),
    crossfade("133. Dist+Sub+XF Fln+FbB2", kDist, kSubFixed, bank(7), kFln),
}};

// The result points into the static table, so it stays valid for the life of the program and the
// caller must not free it. The number is one less than the one in the name: 61 gives "62. Sub+XF
// Res+FbA1", 132 gives the last row and 133 gives null.
const EffectChain* effectChainFor(float effType) {
    // EngineContext::param() doesn't clamp EffType, so values outside the table do arrive here and
    // the range test below is what keeps the index valid.
    int t = effectTypeIndex(effType);
    return t >= 0 && t < kEffectTypeCount ? &kEffectChains[t] : nullptr;
}

}  // namespace veltrane
