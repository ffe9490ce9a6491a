/*
 * Formats measured figures as text and prints a Table in aligned columns. The measurements fill
 * the rows, allRowsPass folds their verdicts into one, and printTable writes the title, rows,
 * notes and closing verdict. An empty optional runs through all of it as a third state beside pass
 * and fail.
 */
#include "tools/measure/report.h"

#include <algorithm>
#include <cstdio>

namespace veltrane::measure {

std::optional<bool> allRowsPass(const Table& table) {
    std::optional<bool> pass;
    // Rows without a verdict are skipped, so a table with no judged row stays empty instead of
    // passing; a single false settles the result.
    for (const Row& row : table.rows)
        if (row.pass) pass = pass.value_or(true) && *row.pass;
    return pass;
}

std::string verdict(std::optional<bool> pass) { return !pass ? "not measured" : *pass ? "PASS" : "FAIL"; }

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string signedFixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%+.*f", decimals, value);
    return text;
}

void printTable(const Table& table, std::ostream& out) {
    out << "== " << table.name << ": " << table.title << "\n";
    std::vector<std::size_t> widths(table.columns.size() + 1, 0);
    for (std::size_t c = 0; c < table.columns.size(); ++c) widths[c] = table.columns[c].size();
    for (const Row& row : table.rows)
        for (std::size_t c = 0; c < row.cells.size() && c < table.columns.size(); ++c)
            widths[c] = std::max(widths[c], row.cells[c].size());
    const auto line = [&](const std::vector<std::string>& cells, const std::string& last) {
        std::string text;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            // A short row is filled up with empty cells. The pad cannot go negative, as `widths`
            // already covers each heading and cell printed.
            const std::string cell = c < cells.size() ? cells[c] : "";
            // The first column (a name) to the left, figures to the right.
            const std::string pad(widths[c] - cell.size(), ' ');
            text += c == 0 ? cell + pad : pad + cell;
            text += "  ";
        }
        text += last;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << "\n";
    };
    // Headings appear only above real rows, so a target that could not run prints its title, notes
    // and verdict.
    if (!table.rows.empty()) {
        line(table.columns, "");
        for (const Row& row : table.rows) line(row.cells, row.pass ? verdict(row.pass) : "");
    }
    for (const std::string& note : table.notes) out << note << "\n";
    out << table.name << ": " << verdict(table.pass) << "\n\n";
}

}  // namespace veltrane::measure
