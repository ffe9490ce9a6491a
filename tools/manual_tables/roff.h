#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltrane::manual {

// Text for groff: backslashes become \e, so nothing in a name can start an
// escape; UTF-8 passes through (the build runs groff with preconv).
std::string roffEscape(std::string_view text);

// A whole input line: escaped, and protected with \& when it starts with a
// "." or "'", which groff would otherwise take for a request.
std::string roffLine(std::string_view text);

// A table for tbl. Cells are separated by tabs, so a cell never holds one. A
// cell whose text is long enough to need wrapping goes into a T{ T} block when
// its column is marked wrapped.
struct RoffTable {
    std::string options = "center tab(\t)";  // tbl's global options, without the ";"
    std::vector<std::string> columns;        // one tbl key letter string per column, e.g. "l", "lw(3i)"
    std::vector<bool> wrapped;               // per column: cells are T{ T} text blocks
    std::vector<std::string> header;         // bold heading row, repeated on every page
    struct Row {
        std::vector<std::string> cells;
        bool spanning = false;  // one bold cell across every column (a group heading)
    };
    std::vector<Row> rows;
    bool ruled = false;  // a rule between every two rows
};

// ".TS H" ... ".TE" with the heading repeated at each page break; the cell
// texts are escaped here, so callers pass plain text (and groff escapes they
// mean, such as \[en], written as such: only backslashes of plain text are
// escaped, see roffCell).
std::string renderTable(const RoffTable& table);

// Marks a cell's text as already written for groff (escapes kept). Plain cells
// are escaped by renderTable; a cell that starts with this marker is not.
inline constexpr std::string_view kRawCell = "\x01";
inline std::string rawCell(std::string_view roff) { return std::string(kRawCell) + std::string(roff); }

// A literal display of text in a fixed-width font, each line escaped, wrapped
// at `width` columns with continuation lines indented under the text they
// continue (the help of a command-line tool, for example). Prose is joined
// first (see joinProse), so it is wrapped afresh rather than broken twice.
std::string renderVerbatim(std::string_view text, std::size_t width);

// Consecutive lines that start at the margin, other than a "Usage:" line, made
// one line each: the paragraphs of a help text, whatever width it was
// wrapped at. Indented lines, blank lines and "Usage:" lines stay as they are.
std::string joinProse(std::string_view text);

// Lines of `text` no longer than `width`: a longer line breaks at its last blank
// before the limit (or at the limit when there is none). Its continuations are
// indented to the text after its first field when it has one (an option column
// such as "  --tail SECONDS=10   Longest tail..."), two blanks in from its own
// indent when it is indented, and not at all when it starts at the margin.
std::vector<std::string> wrapLines(std::string_view text, std::size_t width);

}  // namespace veltrane::manual
