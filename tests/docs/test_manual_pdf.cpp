// The built manual, read as a reader gets it: its first pages rendered by
// pdftoppm, its text by pdftotext.
#include "support/std_regex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "docs/pdf_tools.h"
#include "engine/effect_chains.h"
#include "engine/modulation.h"
#include "platform/gui/png_codec.h"
#include "plugin/parameter_table.h"

namespace veltrane::doctest {
namespace {

const std::string kManual = VELTRANE_MANUAL_PDF;
const std::string kSource = std::string(VELTRANE_SOURCE_DIR) + "/docs/manual.ms";
// Pages before the body (title page and contents); the body is numbered from 1.
constexpr int kFrontPages = 2;
// One pixel of the panel per pixel of the page at this resolution (the title
// page sets the picture six inches wide).
constexpr int kPictureDpi = 100;
// Mean difference per channel (of 255) a faithful rendering of the picture
// stays under: the renderer smooths the picture's edges by a fraction of a pixel.
constexpr double kPictureTolerance = 6.0;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The groff strings the manual's headings may use, from the generated facts.
std::map<std::string, std::string> factStrings() {
    const std::string facts = readFile(std::filesystem::path(kManual).parent_path() / "generated" / "facts.ms");
    std::map<std::string, std::string> out;
    const std::regex def(R"re(^\.ds (\S+) "?(.*)$)re");
    std::istringstream in(facts);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, def)) out[m[1]] = m[2];
    }
    return out;
}

struct Heading {
    std::string number;  // "3" or "3.1"
    std::string title;
};

// Every chapter and section of the source, numbered as ms numbers them.
std::vector<Heading> sourceHeadings() {
    const auto strings = factStrings();
    std::vector<Heading> out;
    const std::regex heading(R"re(^\.vt-(chapter|section) "(.*)"$)re");
    const std::regex reference(R"re(\\\*\[([^\]]+)\])re");
    std::istringstream in(readFile(kSource));
    int chapter = 0, section = 0;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, heading)) continue;
        std::string title = m[2];
        for (std::smatch r; std::regex_search(title, r, reference);) {
            const auto found = strings.find(r[1]);
            title.replace(r.position(0), r.length(0), found == strings.end() ? "?" : found->second);
        }
        if (m[1] == "chapter") {
            ++chapter;
            section = 0;
            out.push_back({std::to_string(chapter), title});
        } else {
            ++section;
            out.push_back({std::to_string(chapter) + "." + std::to_string(section), title});
        }
    }
    return out;
}

// "3.1 Working the controls ........ 4" lines of the contents page.
std::map<std::string, std::pair<std::string, int>> contentsEntries(const std::string& text) {
    std::map<std::string, std::pair<std::string, int>> out;
    const std::regex entry(R"re(^\s*([0-9]+(?:\.[0-9]+)?)\s+(.*?)\s*\.{3,}\s*([0-9]+)\s*$)re");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, entry)) out[m[1]] = {m[2], std::stoi(m[3])};
    }
    return out;
}

// The page number printed in a page's footer: the last number on its last line.
int footerNumber(const std::string& page) {
    std::istringstream in(page);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (line.find_first_not_of(" \t") != std::string::npos) last = line;
    std::smatch m;
    static const std::regex number(R"re(([0-9]+)\s*$)re");
    return std::regex_search(last, m, number) ? std::stoi(m[1]) : -1;
}

std::string regexQuoted(const std::string& text) {
    static const std::regex special(R"re([.^$|()\[\]{}*+?\\])re");
    return std::regex_replace(text, special, R"re(\$&)re");
}

RgbImage pictureOnWhite(const std::string& pngPath) {
    const auto png = kit::readPng(pngPath);
    RgbImage out;
    if (!png) return out;
    out.width = png->width();
    out.height = png->height();
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const kit::Rgba p = png->at(x, y);
            for (std::uint8_t c : {p.r, p.g, p.b})
                out.rgb.push_back(static_cast<std::uint8_t>((c * p.a + 255 * (255 - p.a) + 127) / 255));
        }
    return out;
}

class ManualPdf : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(std::filesystem::exists(kManual)) << kManual << " was not built"; }
};

TEST_F(ManualPdf, FirstPageShowsThePanelPicture) {
    const RgbImage page = renderPage(kManual, 1, kPictureDpi);
    ASSERT_GT(page.width, 0) << "pdftoppm rendered nothing";
    const RgbImage panel = pictureOnWhite(VELTRANE_MANUAL_PANEL);
    ASSERT_GT(panel.width, 0);

    const Box box = darkBlock(page);
    // The picture sits on the page at its own size, within a pixel of rounding.
    EXPECT_NEAR(box.width, panel.width, 2);
    EXPECT_NEAR(box.height, panel.height, 2);
    const double same = bestDifference(page, box, panel, 2);
    EXPECT_LT(same, kPictureTolerance) << "the first page does not show the panel picture";
    // The measure tells pictures apart: the same panel mirrored, mostly the
    // same dark grey, is far off.
    EXPECT_GT(bestDifference(page, box, panel, 2, true), 2 * kPictureTolerance);
}

TEST_F(ManualPdf, ContentsPageListsEverySectionOnItsOwnLine) {
    // The contents as rendered: one band of ink per entry, plus the title.
    const RgbImage page = renderPage(kManual, 2, 72);
    ASSERT_GT(page.width, 0);
    int bands = 0;
    bool inInk = false;
    for (int y = 0; y < page.height; ++y) {
        bool ink = false;
        for (int x = 0; x < page.width && !ink; ++x) {
            const std::uint8_t* p = page.at(x, y);
            ink = p[0] < 128 && p[1] < 128 && p[2] < 128;
        }
        if (ink && !inInk) ++bands;
        inInk = ink;
    }
    const std::size_t headings = sourceHeadings().size();
    ASSERT_GT(headings, 10u);
    EXPECT_GE(bands, static_cast<int>(headings) + 1);

    const auto entries = contentsEntries(pdfText(kManual, 1, kFrontPages));
    for (const Heading& h : sourceHeadings()) {
        const auto e = entries.find(h.number);
        ASSERT_NE(e, entries.end()) << "no contents entry " << h.number << " " << h.title;
        EXPECT_EQ(e->second.first, h.title) << "entry " << h.number;
    }
    EXPECT_EQ(entries.size(), headings) << "the contents list headings the source does not have";
}

TEST_F(ManualPdf, ContentsPointAtThePagesOfTheHeadings) {
    const auto entries = contentsEntries(pdfText(kManual, 1, kFrontPages));
    const std::vector<std::string> pages = splitPages(pdfText(kManual));
    ASSERT_GT(pages.size(), static_cast<std::size_t>(kFrontPages));
    int previousPage = 0;
    for (const Heading& h : sourceHeadings()) {
        // ms sets a heading as "3." or "3.1." followed by its title.
        const std::string heading = h.number + ". " + h.title;
        const std::regex atLineStart("(^|\\n)\\s*" + regexQuoted(h.number) + "\\.\\s+" + regexQuoted(h.title) +
                                     "\\s*\\n");
        int found = -1;
        for (std::size_t i = kFrontPages; i < pages.size() && found < 0; ++i)
            if (std::regex_search(pages[i], atLineStart)) found = static_cast<int>(i);
        ASSERT_GE(found, 0) << "heading not in the body: " << heading;
        const int printed = footerNumber(pages[found]);
        EXPECT_EQ(printed, found + 1 - kFrontPages) << "the footer numbers of the body";
        EXPECT_EQ(entries.at(h.number).second, printed) << "contents page number of " << heading;
        EXPECT_GE(printed, previousPage) << heading << " comes before the heading listed above it";
        previousPage = printed;
    }
}

TEST_F(ManualPdf, NamesEveryEffectTypeShapeAndParameterOfTheCode) {
    const std::string text = pdfText(kManual);
    for (const EffectChain& c : kEffectChains) EXPECT_NE(text.find(c.name), std::string::npos) << c.name;
    for (const char* shape : kEffectShapeNames) EXPECT_NE(text.find(shape), std::string::npos) << shape;
    for (const ParameterInfo& p : kParameterTable) {
        // In the table of parameters each name follows its number.
        const std::regex row("\\n\\s*" + std::to_string(p.index) + "\\s+" + std::string(p.name) + "\\s");
        EXPECT_TRUE(std::regex_search(text, row)) << p.index << " " << p.name;
    }
}

TEST_F(ManualPdf, CommandsCopyAsTheyRun) {
    // Displays keep ASCII quotes and tildes, so a copied command works.
    const std::string text = pdfText(kManual);
    EXPECT_NE(text.find("ln -s ~/Veltrane/Veltrane.so ~/.vst/Veltrane.so"), std::string::npos);
    EXPECT_NE(text.find("perl -e '@m = (-1) x 45; $m[7] = 15; print pack(\"l<*\", @m)'"), std::string::npos);
    EXPECT_EQ(text.find("\xcb\x9c"), std::string::npos) << "a tilde came out as an accent";
}

TEST_F(ManualPdf, ShowsTheToolsOwnHelp) {
    const std::string text = pdfText(kManual);
    for (const char* tool : {"veltrane-render", "veltrane-play"}) {
        const CommandResult help = runCommand(quoted(std::string(VELTRANE_BIN_DIR) + "/" + tool) + " --help");
        ASSERT_EQ(help.status, 0) << tool;
        // Every option the tool documents is in the manual.
        const std::regex option(R"re(\n\s+(-[a-z],)?(--[a-z-]+))re");
        int options = 0;
        for (auto it = std::sregex_iterator(help.output.begin(), help.output.end(), option);
             it != std::sregex_iterator(); ++it, ++options)
            EXPECT_NE(text.find((*it)[2].str()), std::string::npos) << tool << " " << (*it)[2].str();
        EXPECT_GT(options, 8) << tool;
    }
    EXPECT_NE(text.find("The standalone player"), std::string::npos);
}

}  // namespace
}  // namespace veltrane::doctest
