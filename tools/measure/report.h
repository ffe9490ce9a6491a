#pragma once

// The tables the tool prints: one per target, a row per set or program with
// its figures and PASS or FAIL, and a closing line with the target's verdict.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace veltrane::measure {

struct Row {
    std::vector<std::string> cells;
    std::optional<bool> pass;  // none: a row for information
};

struct Table {
    std::string name;   // as --only names it
    std::string title;  // what is measured and the target
    std::vector<std::string> columns;
    std::vector<Row> rows;
    std::vector<std::string> notes;  // lines after the rows
    std::optional<bool> pass;        // none: not measured (see notes)
};

// A verdict from the rows: every judged row passes.
std::optional<bool> allRowsPass(const Table& table);

void printTable(const Table& table, std::ostream& out);
std::string verdict(std::optional<bool> pass);  // PASS, FAIL or "not measured"

std::string fixed(double value, int decimals);
std::string signedFixed(double value, int decimals);

}  // namespace veltrane::measure
