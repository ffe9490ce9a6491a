/*
 * Checks how bracketed text is cut into tokens and how a catalogue text becomes one path per
 * sample set. tokensOf walks a text with nextToken through one shared position and copies the
 * results into Read values for comparison. The catalogue tests give parseCatalogue a text and a
 * folder, then ask SetPaths for the path of a set number. The two treat stray brackets
 * differently: nextToken searches on from the last token, while parseCatalogue pairs brackets by
 * their count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/catalogue.h"
#include "library/path_utils.h"

namespace veltrane::test {
namespace {

struct Read {
    std::string text;
    bool endMark;
};

// Every token of a text, as a reader walking it with nextToken sees them.
std::vector<Read> tokensOf(std::string_view text) {
    std::vector<Read> out;
    std::size_t position = 0;
    // nextToken moves position forward through its reference argument, so the same variable must
    // go into both calls; the loop ends on the first search that finds nothing.
    for (Token t = nextToken(text, position); t.found; t = nextToken(text, position))
        out.push_back({std::string(t.text), t.endMark});
    return out;
}

// gtest finds this operator and PrintTo by argument-dependent lookup when it compares and prints
// vectors of Read, so both must stay in the namespace of Read.
bool operator==(const Read& a, const Read& b) { return a.text == b.text && a.endMark == b.endMark; }
void PrintTo(const Read& r, std::ostream* os) { *os << '"' << r.text << '"' << (r.endMark ? " end" : ""); }

TEST(NextToken, ReadsTokensMarksAndGaps) {
    struct Case {
        std::string text;
        std::vector<Read> tokens;
    };
    const Case cases[] = {
        {"<a> <b>", {{"a", false}, {"b", false}}},
        {"label <12> free text <x y>\r\n", {{"12", false}, {"x y", false}}},
        {"<<<end>", {{"end", true}}},
        {"<<two>", {{"two", false}}},  // two brackets are no end mark
        {"<a><<<b>", {{"a", false}, {"b", true}}},
        {"<a>x<<b>", {{"a", false}, {"b", false}}},
        {"<>", {{"", false}}},      // an empty token still counts
        {"<open", {}},              // no ">" follows: no token
        {"<a> <", {{"a", false}}},  // "<" as the last character
        {"no brackets", {}},
        {"", {}},
        {"a<b<c>", {{"b<c", false}, {"c", false}}},  // malformed: each search starts at the last token
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokensOf(c.text), c.tokens);
    }
}

// The 45 characters beyond the limit are dropped, not handed out as a further token: the second
// read is already "next".
TEST(NextToken, CutsLongTokensTo255Characters) {
    const std::string longName(300, 'n');
    const std::vector<Read> tokens = tokensOf("<" + longName + "> <next>");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].text, std::string(255, 'n'));
    EXPECT_EQ(tokens[1].text, "next");
}

TEST(NextToken, LeavesThePositionWhenNothingIsFound) {
    std::size_t position = 3;
    EXPECT_FALSE(nextToken("<a>  ", position).found);
    EXPECT_EQ(position, 3u);
}

TEST(Catalogue, PairsTheNthOpeningWithTheNthClosingBracket) {
    SetPaths paths;
    // Text outside brackets, such as the heading line and the "x", takes no set number.
    parseCatalogue("# factory sets\n<Piano>\n<sp1\\Strings>\n<Organ>x\n", "/inst", paths);
    EXPECT_STREQ(paths.path(0), "/inst/Piano.SF.txt");
    EXPECT_STREQ(paths.path(1), "/inst/sp1/Strings.SF.txt");  // read with either separator
    EXPECT_STREQ(paths.path(2), "/inst/Organ.SF.txt");
    for (int set = 3; set < kSampleSetCount; ++set) EXPECT_STREQ(paths.path(set), "") << set;
}

TEST(Catalogue, EntriesWithoutAnOrderedPairAreEmpty) {
    struct Case {
        std::string text;
        std::vector<std::string> paths;  // of sets 0, 1, 2
    };
    // In the first case the second "<" is at index 6 and the second ">" at index 4, so set 1 stays
    // empty. In the second, the first ">" closes "A <B" and the inner "<" finds no partner.
    const Case cases[] = {
        // Brackets are counted apart: a stray ">" puts every later ">" before its "<".
        {"<A> > <B>", {"/i/A.SF.txt", "", ""}},
        {"<A <B>", {"/i/A <B.SF.txt", "", ""}},
        {"<A><B>", {"/i/A.SF.txt", "/i/B.SF.txt", ""}},
        {"", {"", "", ""}},
        {"<>", {"/i/.SF.txt", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetPaths paths;
        parseCatalogue(c.text, "/i", paths);
        for (int set = 0; set < 3; ++set) EXPECT_EQ(paths.path(set), c.paths[set]) << set;
    }
}

TEST(Catalogue, JoinsFolderAndEntryAsJoinPathDoes) {
    // Separators on either side of the join merge into one, whichever kind.
    struct Case {
        std::string folder, entry;
    };
    const Case cases[] = {
        {"/i", "A"},          {"/i/", "A"}, {"/i//", "A"}, {"/i", "/A"}, {"/i/", "\\\\A\\B"},
        {"\\i\\", "//A//B/"}, {"", "A"},    {"/", "/"},    {"/i", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " + " + c.entry);
        SetPaths paths;
        parseCatalogue("<" + c.entry + ">", c.folder, paths);
        EXPECT_EQ(paths.path(0), joinPath(c.folder, c.entry + ".SF.txt"));
    }
}

TEST(Catalogue, FillsAll121Sets) {
    std::string text;
    // The loop runs to kSampleSetCount inclusive, so the text holds 122 entries, S0 to S121, one
    // more than there are sets.
    for (int set = 0; set <= kSampleSetCount; ++set) text += "<S" + std::to_string(set) + ">";
    SetPaths paths;
    parseCatalogue(text, "/i", paths);
    EXPECT_STREQ(paths.path(0), "/i/S0.SF.txt");
    EXPECT_STREQ(paths.path(120), "/i/S120.SF.txt");
    EXPECT_STREQ(paths.path(121), "");  // a 122nd entry has no block
    EXPECT_STREQ(paths.path(-1), "");
}

TEST(Catalogue, APathLongerThan4095CharactersStaysEmpty) {
    const std::string folder = "/i";
    // The name has 4095 - 2 - 1 - 7 = 4085 characters, which makes the whole path exactly 4095.
    // The second entry is one character longer and must come out empty, not cut short.
    const std::string fits(4095 - folder.size() - 1 - 7, 'f');  // folder, separator, name, ".SF.txt"
    SetPaths paths;
    parseCatalogue("<" + fits + "><" + fits + "g>", folder, paths);
    EXPECT_EQ(std::string(paths.path(0)).size(), 4095u);
    EXPECT_STREQ(paths.path(1), "");
}

TEST(Catalogue, MissingFileLeavesEveryPathEmpty) {
    SetPaths paths;
    // Gives set 0 a path first, so the test shows that a failed read clears old paths.
    parseCatalogue("<A>", "/i", paths);
    readCatalogue("/nonexistent-veltrane-folder", paths);
    EXPECT_STREQ(paths.path(0), "");
}

}  // namespace
}  // namespace veltrane::test
