// The generator of the manual's tables: its figures against the values the
// instrument's description gives, its captions against the panel artwork, its
// groff against groff itself.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <set>
#include <sstream>

#include "docs/pdf_tools.h"
#include "editor/panel_layout.h"
#include "engine/effect_chains.h"
#include "engine/modulation.h"
#include "engine/numeric.h"
#include "plugin/parameter_table.h"
#include "tools/manual_tables/effect_groups.h"
#include "tools/manual_tables/fragments.h"
#include "tools/manual_tables/panel_tour.h"
#include "tools/manual_tables/picture_pdf.h"
#include "tools/manual_tables/roff.h"
#include "tools/manual_tables/units.h"

namespace veltrane::manual {
namespace {

using doctest::CommandResult;
using doctest::quoted;
using doctest::runCommand;
using doctest::ScratchFolder;

// Relative tolerance of a measured rate or frequency against its figure.
constexpr double kRateTolerance = 0.01;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---------------------------------------------------------------- captions

TEST(PanelCaptions, CoverEveryControlOfTheLayoutOnce) {
    EXPECT_TRUE(captionProblems().empty());
    EXPECT_EQ(controlCaptions().size(), kPanelControls.size());
    for (const PanelControl& c : kPanelControls) {
        const ControlCaption* caption = captionOf(c.tag);
        ASSERT_NE(caption, nullptr) << c.tag;
        EXPECT_FALSE(std::string(caption->label).empty()) << c.tag;
        EXPECT_FALSE(std::string(caption->role).empty()) << c.tag;
        EXPECT_FALSE(controlKindName(c.tag).empty()) << c.tag;
    }
}

TEST(PanelCaptions, AreTheWordsTheArtworkDraws) {
    // Every caption, button word and section title the manual names is drawn
    // into the panel bitmaps by the artwork program.
    const std::string artwork = readFile(std::string(VELTRANE_SOURCE_DIR) + "/resources/artwork/draw_bitmaps.cpp");
    ASSERT_FALSE(artwork.empty());
    auto drawn = [&](const std::string& word) { return artwork.find("\"" + word + "\"") != std::string::npos; };
    for (const ControlCaption& c : controlCaptions()) {
        if (*c.caption) {
            EXPECT_TRUE(drawn(c.caption)) << c.caption;
        }
        if (*c.face) {
            EXPECT_TRUE(drawn(c.face)) << c.face;
        }
    }
    for (const PanelSection& s : panelSections())
        for (const char* title : s.titles) EXPECT_TRUE(drawn(title)) << title;
    EXPECT_FALSE(drawn("NO SUCH CAPTION"));
}

TEST(PanelCaptions, KindsFollowTheLayout) {
    EXPECT_EQ(controlKindName(kAttack), "knob");
    EXPECT_EQ(controlKindName(kLearn), "switch");
    EXPECT_EQ(controlKindName(kEffType), "menu");
    EXPECT_EQ(controlKindName(kPatchSelect), "menu");
    EXPECT_EQ(controlKindName(kPatchName), "text field");
    EXPECT_EQ(controlKindName(kIncShapeBtn), "button");
    EXPECT_EQ(controlKindName(99), "");
}

TEST(PanelCaptions, ShapeArrowsAreNamedByWhereTheyPoint) {
    // The shape pair's parameter names are swapped against their arrows: the
    // manual names each by the arrow the musician sees.
    EXPECT_NE(std::string(captionOf(kIncShapeBtn)->label).find("left"), std::string::npos);
    EXPECT_NE(std::string(captionOf(kDecShapeBtn)->label).find("right"), std::string::npos);
    EXPECT_NE(std::string(captionOf(kIncPatchBtn)->label).find("right"), std::string::npos);
}

// ---------------------------------------------------------------- parameters

TEST(ParameterRows, FollowTheHostsTableInOrder) {
    const std::vector<ParameterRow> rows = parameterRows();
    ASSERT_EQ(rows.size(), kParameterTable.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].index, static_cast<int>(i));
        EXPECT_EQ(rows[i].name, kParameterTable[i].name);
        EXPECT_FALSE(rows[i].control.empty()) << rows[i].name;
        EXPECT_FALSE(rows[i].range.empty()) << rows[i].name;
    }
    EXPECT_EQ(rows[kDecShapeBtn].name, "DecSHapeBtn");
}

TEST(ParameterRows, GiveRangesInMusiciansUnits) {
    const std::vector<ParameterRow> rows = parameterRows();
    EXPECT_EQ(rows[kAttack].range, "0 ms to 3 s; 0.5: 600 ms");
    EXPECT_EQ(rows[kRelease].range, "50 ms to 32.9 s; 0.5: 507 ms");
    EXPECT_NE(rows[kCoarse].range.find("12 semitones"), std::string::npos);
    EXPECT_NE(rows[kVol].range.find("+15.5 dB"), std::string::npos);
    EXPECT_NE(rows[kLfoRate].range.find("10 Hz"), std::string::npos);
    EXPECT_NE(rows[kEffType].range.find("types 1\u2013133"), std::string::npos);
}

// ---------------------------------------------------------------- measured figures

TEST(Units, EnvelopeTimesMatchTheirFigures) {
    for (const EnvelopeTimeRow& r : envelopeTimes()) {
        if (r.knob == 0.25f) {
            EXPECT_NEAR(r.attackDecaySeconds, 0.15, 1e-6);
        }
        if (r.knob == 0.5f) {
            EXPECT_NEAR(r.attackDecaySeconds, 0.6, 1e-6);
            EXPECT_NEAR(r.releaseSeconds, 0.507, 0.001);
        }
        if (r.knob == 1.0f) {
            EXPECT_NEAR(r.attackDecaySeconds, 3.0, 1e-6);
            EXPECT_NEAR(r.releaseSeconds, 32.92, 0.01);
        }
        if (r.knob == 0.0f) {
            EXPECT_NEAR(r.releaseSeconds, 0.05, 1e-6);
        }
    }
}

// The -3 dB corner of four equal one-pole low-passes with coefficient c, worked
// out on paper: each passes |H1|^2 = c^2 / (1 - 2 (1-c) cos w + (1-c)^2), and
// the four together half the power where |H1|^2 = 2^(-1/4).
double cascadeCorner(double c) {
    const double cosW = (1.0 + (1.0 - c) * (1.0 - c) - std::pow(2.0, 0.25) * c * c) / (2.0 * (1.0 - c));
    return std::acos(cosW) * kReferenceRate / (2.0 * std::numbers::pi);
}

TEST(Units, FilterCornerMeasurementAgreesWithTheCascadeOnPaper) {
    for (double c : {0.0139, 0.05, 0.113, 0.4, 0.9})
        EXPECT_NEAR(measuredFilterCorner(c) / cascadeCorner(c), 1.0, kRateTolerance) << "coefficient " << c;
    const std::vector<CutoffRow> rows = cutoffCorners();
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GT(rows[i].cornerHz, rows[i - 1].cornerHz);
}

TEST(Units, EchoTimesFollowTheDelayLines) {
    // At 44.1 kHz the lines hold 44100 frames and start half a line apart.
    EXPECT_NEAR(measuredEchoFrames(1.0f, 0), 22050, 1);  // after loading: half a second
    EXPECT_NEAR(measuredEchoFrames(0.5f, 0), 11024, 1);  // a short loop wraps at once
    EXPECT_NEAR(measuredEchoFrames(1.0f, 1), 44099, 1);  // once lowered, the whole line
    EXPECT_NEAR(measuredEchoFrames(0.25f, 1), 2755, 1);  // trunc(44100 x 0.25^2) - 1
}

TEST(Units, VibratoRunsAtTenCyclesPerSecondAtFullRate) {
    // 409.6 x LfoRate table steps per slice of 440 frames: 10.02 Hz at rate 1.
    const double perRate = 409.6 / 4096.0 * kReferenceRate / 440.0;
    EXPECT_NEAR(slicesPerSecond(), kReferenceRate / 440.0, 1e-9);
    for (const VibratoRow& r : vibratoRates())
        EXPECT_NEAR(r.cyclesPerSecond / (perRate * r.knob), 1.0, kRateTolerance) << "LfoRate " << r.knob;
    EXPECT_NEAR(vibratoSwingSemitones(), 1.0, 0.01);
    EXPECT_NEAR(wheelSwingSemitones(), 1.0, 0.01);
}

TEST(Units, EffectRatesFollowTheShapeFamilies) {
    // One table cycle takes 4096 / (K x rate curve) slices, K being 4096 for
    // the sine, 409 for square and ramps, 40.9 for noise and steps.
    for (const EffectRateRow& r : effectRates()) {
        const double perK = responseCurve(r.knob) * slicesPerSecond() / 4096.0;
        EXPECT_NEAR(r.sineHz / (4096.0 * perK), 1.0, kRateTolerance) << r.knob;
        EXPECT_NEAR(r.rampHz / (409.0 * perK), 1.0, kRateTolerance) << r.knob;
        EXPECT_NEAR(r.slowHz / (40.9 * perK), 1.0, kRateTolerance) << r.knob;
    }
    EXPECT_NEAR(measuredCyclesPerSlice(kSquare, 0.5f), measuredCyclesPerSlice(kRampUp, 0.5f), 1e-6);
}

TEST(Units, FilterBankBandsAtRestAndSpread) {
    const std::vector<FilterBankRow> rows = filterBankBands();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kFilterBankKindCount));
    const std::vector<double> a1 = {90, 100, 120, 140, 160, 180};
    for (int b = 0; b < 6; ++b) EXPECT_NEAR(rows[0].restHz[b], a1[b], 1e-3);
    // FEEDBACK 1 spreads the bands that scale by ten: A1's first three.
    EXPECT_NEAR(rows[0].restSpreadHz[0], 900, 1e-3);
    EXPECT_NEAR(rows[0].restSpreadHz[5], 180, 1e-3);
    // Fully swept, A1's first band is near its 140 Hz end.
    EXPECT_NEAR(rows[0].sweptHz[0], 140 + (1.0 - 40000.0 / 44100.0) * (90 - 140), 1e-3);
}

TEST(Units, Formats) {
    EXPECT_EQ(formatSeconds(0.6), "600 ms");
    EXPECT_EQ(formatSeconds(0.9999), "1 s");
    EXPECT_EQ(formatSeconds(32.92), "32.9 s");
    EXPECT_EQ(formatHertz(9720.0), "9.72 kHz");
    EXPECT_EQ(formatHertz(42.94), "42.9 Hz");
    EXPECT_EQ(formatDecibels(0.5), "\u22126.0 dB");
    EXPECT_EQ(formatDecibels(5.9875), "+15.5 dB");
    EXPECT_EQ(formatDecibels(0.0), "\u2212\u221e dB");
    EXPECT_EQ(formatDecibels(1.0), "0.0 dB");
}

// ---------------------------------------------------------------- effect types

TEST(EffectGroups, HoldEveryTypeOnceInMenuOrder) {
    int next = 0;
    for (const EffectGroup& g : effectGroups()) {
        EXPECT_FALSE(g.title.empty());
        for (int t : g.types) EXPECT_EQ(t, next++);
    }
    EXPECT_EQ(next, kEffectTypeCount);
}

TEST(EffectGroups, BankGroupsRunThroughTheEightKinds) {
    for (const EffectGroup& g : effectGroups()) {
        if (!g.bankKindVaries) continue;
        ASSERT_EQ(g.types.size(), 8u) << g.title;
        for (int k = 0; k < 8; ++k) {
            // The kind ends the type's name (BP1 and BP2 also as "Bandpass 1" and "2").
            const std::string name = kEffectChains[g.types[k]].name;
            const std::string kind = bankKindName(k);
            const bool bandpass = name.find("Bandpass") != std::string::npos;
            EXPECT_TRUE(name.ends_with(kind) || (bandpass && name.back() == kind.back())) << name;
        }
    }
}

TEST(EffectGroups, CrossFadesSayWhichBlockIsAtEachEnd) {
    // "30. XFade Res+Flng": the resonator at BASE 0; "62. Sub+XF Res+FbA1": the
    // filter bank at BASE 0, whatever the name's order says.
    EXPECT_NE(describeChain(kEffectChains[29]).find("resonator (at 0) and flanger (at 1)"), std::string::npos);
    EXPECT_NE(describeChain(kEffectChains[61]).find("filter bank A1 (at 0) and resonator (at 1)"), std::string::npos);
    EXPECT_NE(describeChain(kEffectChains[11]).find("FEEDBACK fixed at 0.75"), std::string::npos);
    EXPECT_NE(describeChain(kEffectChains[28]).find("BASE, DEPTH and MIX fixed at 0, 1 and 1"), std::string::npos);
    EXPECT_EQ(describeChain(kEffectChains[77]).rfind("Distortion in the voices, swept by the modulator", 0), 0u);
    EXPECT_EQ(effectNameWithoutNumber(132), "Dist+Sub+XF Fln+FbB2");
}

TEST(Fragments, EffectsTableNamesEveryTypeExactlyOnce) {
    const std::string effects = effectsFragment();
    for (const EffectChain& c : kEffectChains) {
        const std::string line = "\n" + roffLine(c.name) + "\n";
        const std::size_t at = effects.find(line);
        EXPECT_NE(at, std::string::npos) << c.name;
        EXPECT_EQ(effects.find(line, at + 1), std::string::npos) << c.name << " twice";
    }
}

TEST(Fragments, AreAsciiSoTheyNeedNoPreconv) {
    for (const Fragment& f : allFragments())
        for (unsigned char c : f.text) ASSERT_LT(c, 0x80) << f.fileName;
}

// ---------------------------------------------------------------- roff

TEST(Roff, EscapesBackslashesRequestsAndNonAscii) {
    EXPECT_EQ(roffEscape("a\\b"), "a\\eb");
    EXPECT_EQ(roffLine(".pat files"), "\\&.pat files");
    EXPECT_EQ(roffLine("'quoted"), "\\&'quoted");
    EXPECT_EQ(roffLine("x.y"), "x.y");
    EXPECT_EQ(roffEscape("0\u201363 \u00b1"), "0\\[u2013]63 \\[u00B1]");
    EXPECT_EQ(roffEscape("\xff"), "\\[uFFFD]");
}

TEST(Roff, WrapsLongLinesUnderTheirTextColumn) {
    const std::string line =
        "  --tail SECONDS=10           Longest tail after the last event, 0 to 3600 seconds; it ends sooner "
        "when the output falls silent";
    const std::vector<std::string> lines = wrapLines(line + "\nshort\n", 60);
    ASSERT_GE(lines.size(), 3u);
    std::string words;
    for (const std::string& l : lines) {
        EXPECT_LE(l.size(), 60u) << l;
        words += l + " ";
    }
    EXPECT_EQ(lines[1].find_first_not_of(' '), line.find("Longest"));
    EXPECT_EQ(lines.back(), "short");
    // Nothing is lost or doubled.
    std::istringstream a(line + " short"), b(words);
    std::vector<std::string> wa{std::istream_iterator<std::string>(a), {}},
        wb{std::istream_iterator<std::string>(b), {}};
    EXPECT_EQ(wa, wb);
}

TEST(Roff, WrapsProseAtTheMarginAndProtectsRequests) {
    const std::vector<std::string> lines = wrapLines("Plays a Standard MIDI File through a VST 2 instrument", 24);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& l : lines) EXPECT_NE(l.front(), ' ') << l;
    // Blank lines keep the three apart (lines at the margin form a paragraph).
    const std::string display = renderVerbatim(".hidden\n\n'quoted\n\nplain \\ text\n", 80);
    EXPECT_NE(display.find("\n\\&.hidden\n"), std::string::npos);
    EXPECT_NE(display.find("\n\\&'quoted\n"), std::string::npos);
    EXPECT_NE(display.find("\nplain \\e text\n"), std::string::npos);
    EXPECT_EQ(display.rfind(".vt-verbatim-begin\n", 0), 0u);
}

TEST(Roff, JoinsHelpParagraphsButNotOptionsOrUsage) {
    const std::string help =
        "Plays a file through an instrument, block by block with\n"
        "processReplacing, and writes it.\n"
        "Usage: render [OPTIONS]\n"
        "\n"
        "Options:\n"
        "  -h,--help     Print this help\n"
        "  --tail S      Longest tail\n"
        "Exit status: 0 when written,\n"
        "1 on an error.\n";
    EXPECT_EQ(joinProse(help),
              "Plays a file through an instrument, block by block with processReplacing, and writes it.\n"
              "Usage: render [OPTIONS]\n"
              "\n"
              "Options:\n"
              "  -h,--help     Print this help\n"
              "  --tail S      Longest tail\n"
              "Exit status: 0 when written, 1 on an error.\n");
}

// A table's cells as groff sets them, in plain text, and what groff says when
// it sets them for the PDF (with the PDF fonts' widths): catches a row that
// tbl drops, a format line that does not fit its row, a table too wide.
std::string setByGroff(const std::string& roff, std::string& diagnostics) {
    ScratchFolder scratch;
    const std::string in = (scratch.path() / "t.ms").string(), err = (scratch.path() / "err").string();
    // The manual's line length and the size it sets its tables in.
    std::ofstream(in) << ".nr LL 6.27i\n.nr PS 9\n.nr VS 11\n.fam H\n.LP\n" << roff;
    const std::string groff = std::string(VELTRANE_GROFF) + " -t -ms ";
    runCommand(groff + "-Tpdf -z " + quoted(in) + " 2>" + quoted(err));
    diagnostics = readFile(err);
    const CommandResult r = runCommand(groff + "-Tutf8 " + quoted(in) + " 2>/dev/null");
    return r.status == 0 ? r.output : std::string();
}

TEST(Roff, TablesWithGroupRowsKeepEveryCell) {
    RoffTable t;
    t.columns = {"l", "l", "lw(2i)"};
    t.wrapped = {false, false, true};
    t.header = {"One", "Two", "Three"};
    t.rows.push_back({{"First group"}, true});  // a group row straight under the heading
    t.rows.push_back({{"a1", "b1", "long text one"}, false});
    t.rows.push_back({{"a2", ".b2", "long text two"}, false});
    t.rows.push_back({{"Second group"}, true});
    t.rows.push_back({{"a3", "b3", "long text three"}, false});
    std::string diagnostics;
    const std::string text = setByGroff(renderTable(t), diagnostics);
    EXPECT_EQ(diagnostics, "");
    for (const char* cell : {"First group", "a1", "b1", "long text one", "a2", ".b2", "long text two", "Second group",
                             "a3", "b3", "long text three"})
        EXPECT_NE(text.find(cell), std::string::npos) << cell;
}

TEST(Roff, GeneratedFragmentsSetWithoutComplaint) {
    for (const Fragment& f : allFragments()) {
        if (f.fileName == "facts.ms") continue;
        std::string diagnostics;
        const std::string text = setByGroff(f.text, diagnostics);
        EXPECT_EQ(diagnostics, "") << f.fileName;
        EXPECT_FALSE(text.empty()) << f.fileName;
    }
}

// ---------------------------------------------------------------- the picture

TEST(PicturePdf, ShowsThePixelsItWasGiven) {
    // Blocks of 5 x 5 pixels, each of its own colour, the top row half
    // transparent; read back at their centres, where a renderer's smoothing of
    // edges cannot reach, at one pixel per point.
    constexpr int kBlock = 5, kColumns = 8, kRows = 6;
    auto colour = [](int bx, int by) {
        return kit::Rgba{static_cast<std::uint8_t>(bx * 32), static_cast<std::uint8_t>(by * 40),
                         static_cast<std::uint8_t>(bx < kColumns / 2 ? 200 : 30),
                         static_cast<std::uint8_t>(by == 0 ? 128 : 255)};
    };
    kit::PixelBuffer image(kColumns * kBlock, kRows * kBlock);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.set(x, y, colour(x / kBlock, y / kBlock));
    ScratchFolder scratch;
    const std::string pdf = (scratch.path() / "p.pdf").string();
    const std::vector<std::uint8_t> bytes = pictureAsPdf(image);
    ASSERT_FALSE(bytes.empty());
    std::ofstream(pdf, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const doctest::RgbImage page = doctest::renderPage(pdf, 1, 72);
    ASSERT_EQ(page.width, image.width());
    ASSERT_EQ(page.height, image.height());
    for (int by = 0; by < kRows; ++by)
        for (int bx = 0; bx < kColumns; ++bx) {
            const kit::Rgba p = colour(bx, by);
            const std::uint8_t* q = page.at(bx * kBlock + kBlock / 2, by * kBlock + kBlock / 2);
            const int channels[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c) {
                const int onWhite = (channels[c] * p.a + 255 * (255 - p.a) + 127) / 255;
                EXPECT_NEAR(q[c], onWhite, 2) << "block " << bx << "," << by << " channel " << c;
            }
        }
}

}  // namespace
}  // namespace veltrane::manual
