/*
 * Counts skipped items in a plain vector searched from the front by exact text, so two texts that
 * differ in one character become two lines of the report.
 */
#include "library/import/source_region.h"

namespace veltrane::import {

void SkipReport::add(const std::string& what, std::size_t times) {
    for (auto& [text, count] : counts)
        if (text == what) {
            count += times;
            return;
        }
    counts.emplace_back(what, times);
}

std::vector<std::string> SkipReport::lines() const {
    std::vector<std::string> out;
    for (const auto& [text, count] : counts)
        out.push_back(text + " (" + std::to_string(count) + (count == 1 ? " time)" : " times)"));
    return out;
}

}  // namespace veltrane::import
