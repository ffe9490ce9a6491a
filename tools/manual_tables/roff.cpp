#include "tools/manual_tables/roff.h"

#include <cstdio>
#include <sstream>

namespace veltrane::manual {

std::string roffEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            out += "\\e";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A UTF-8 sequence becomes groff's \[uXXXX]: the fragments are read
            // in after preconv has run, so they must be plain ASCII.
            const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            unsigned long code = extra == 3 ? c & 0x07u : extra == 2 ? c & 0x0Fu : c & 0x1Fu;
            bool valid = extra > 0 && i + extra < text.size();
            for (int k = 1; valid && k <= extra; ++k) {
                const unsigned char next = static_cast<unsigned char>(text[i + k]);
                valid = (next & 0xC0u) == 0x80u;
                code = (code << 6) | (next & 0x3Fu);
            }
            if (!valid) {
                out += "\\[uFFFD]";
                continue;
            }
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\[u%04lX]", code);
            out += buf;
            i += static_cast<std::size_t>(extra);
        }
    }
    return out;
}

namespace {

bool startsAsRequest(std::string_view s) { return !s.empty() && (s.front() == '.' || s.front() == '\''); }

std::string cellText(const std::string& cell) {
    if (cell.rfind(kRawCell, 0) == 0) return cell.substr(kRawCell.size());
    std::string t = roffEscape(cell);
    if (startsAsRequest(t)) t = "\\&" + t;
    return t;
}

std::string lines(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += s + "\n";
    return out;
}

}  // namespace

std::string roffLine(std::string_view text) {
    std::string t = roffEscape(text);
    if (startsAsRequest(t)) t = "\\&" + t;
    return t;
}

std::string renderTable(const RoffTable& table) {
    const std::size_t n = table.columns.size();
    std::ostringstream out;
    out << ".TS H\n" << table.options << ";\n";
    // Heading format: bold, the column widths repeated so the heading wraps alike.
    std::string headFormat, spanFormat, bodyFormat;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& key = table.columns[i];
        headFormat += (i ? " " : "") + key + "b";
        bodyFormat += (i ? " " : "") + key;
        spanFormat += i == 0 ? "lb" : " s";
    }
    // tbl takes one format line per row until the last, which then serves every
    // further row. A first row that spans gets its own line in the opening block
    // (a .T& may not come before the first data row); every later spanning row
    // switches formats with a .T& block, and so does the first plain row after it.
    const bool spanFirst = !table.rows.empty() && table.rows.front().spanning;
    out << headFormat << "\n";
    if (spanFirst) out << spanFormat << "\n";
    out << bodyFormat << ".\n";
    auto rowLine = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string text = i < cells.size() ? cellText(cells[i]) : std::string();
            if (i) line += '\t';
            const bool wrap = i < table.wrapped.size() && table.wrapped[i];
            line += wrap ? "T{\n" + text + "\nT}" : text;
        }
        return line;
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out << '\t';
        out << cellText(i < table.header.size() ? table.header[i] : std::string());
    }
    out << "\n_\n.TH\n";
    bool inSpan = false;
    for (std::size_t k = 0; k < table.rows.size(); ++k) {
        const auto& r = table.rows[k];
        if (r.spanning) {
            // A rule above every group but the first, which sits under the heading's.
            if (k > 0) out << "_\n.T&\n" << spanFormat << ".\n";
            out << cellText(r.cells.empty() ? std::string() : r.cells.front()) << "\n";
            inSpan = k > 0;
            continue;
        }
        if (inSpan) {
            out << ".T&\n" << bodyFormat << ".\n";
            inSpan = false;
        } else if (table.ruled && k > 0) {
            out << "_\n";
        }
        out << rowLine(r.cells) << "\n";
    }
    out << ".TE\n";
    return out.str();
}

std::vector<std::string> wrapLines(std::string_view text, std::size_t width) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        if (line.size() <= width) {
            out.push_back(line);
        } else {
            // Where continuations start: the text column after "  field   ", else
            // two blanks in from an indented line's indent, else the margin (prose).
            std::size_t lead = line.find_first_not_of(' ');
            if (lead == std::string::npos) lead = 0;
            std::size_t indent = lead == 0 ? 0 : lead + 2;
            const std::size_t gap = line.find("  ", lead);
            if (gap != std::string::npos) {
                const std::size_t col = line.find_first_not_of(' ', gap);
                // ...unless that leaves less than 20 columns to continue in.
                if (col != std::string::npos && col + 20 <= width) indent = col;
            }
            while (line.size() > width) {
                std::size_t cut = line.rfind(' ', width);
                if (cut == std::string::npos || cut <= indent) cut = width;
                out.push_back(line.substr(0, cut));
                std::size_t rest = line.find_first_not_of(' ', cut);
                if (rest == std::string::npos) rest = line.size();
                line = std::string(indent, ' ') + line.substr(rest);
            }
            if (line.find_first_not_of(' ') != std::string::npos) out.push_back(line);
        }
        if (end == text.size()) break;
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::string joinProse(std::string_view text) {
    std::string out, line;
    std::istringstream in{std::string(text)};
    bool inProse = false;
    while (std::getline(in, line)) {
        const bool prose = !line.empty() && line[0] != ' ' && line.rfind("Usage:", 0) != 0;
        if (prose && inProse)
            out += ' ' + line;
        else
            out += (out.empty() ? "" : "\n") + line;
        inProse = prose;
    }
    return out + "\n";
}

std::string renderVerbatim(std::string_view text, std::size_t width) {
    std::vector<std::string> body;
    for (const std::string& line : wrapLines(joinProse(text), width)) body.push_back(roffLine(line));
    return ".vt-verbatim-begin\n" + lines(body) + ".vt-verbatim-end\n";
}

}  // namespace veltrane::manual
