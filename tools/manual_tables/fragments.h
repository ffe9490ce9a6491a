#pragma once

#include <string>
#include <vector>

namespace veltrane::manual {

// The pieces of the manual that come from the code, each a groff (ms and tbl)
// fragment that the manual's source includes by name.
struct Fragment {
    std::string fileName;  // e.g. "parameters.ms"
    std::string text;
};

// Every fragment, in a fixed order.
std::vector<Fragment> allFragments();

// The fragments one by one (allFragments() joins them).
std::string factsFragment();        // facts.ms: names, counts and file names as groff strings
std::string tourFragment();         // tour.ms: every control of the panel by section
std::string parametersFragment();   // parameters.ms: the 53 parameters
std::string envelopeFragment();     // envelope-times.ms
std::string cutoffFragment();       // cutoff.ms
std::string volumeFragment();       // volume.ms
std::string delayFragment();        // delay-times.ms
std::string vibratoFragment();      // vibrato.ms
std::string effectRatesFragment();  // effect-rates.ms
std::string filterBankFragment();   // filter-bank.ms
std::string shapesFragment();       // shapes.ms
std::string effectsFragment();      // effects.ms: the 133 types by build
std::string soundpacksFragment();   // soundpacks.ms

// The range of a parameter in a musician's units, and what it does: one row of
// parameters.ms.
struct ParameterRow {
    int index;
    std::string name;     // as the host shows it
    std::string control;  // where it is on the panel
    std::string range;
    std::string meaning;
};
std::vector<ParameterRow> parameterRows();

// groff for a picture file (a one-page PDF) set across the text width, its
// height from the picture's aspect: `width` and `height` in pixels.
std::string pictureFragment(const std::string& pdfPath, int width, int height);

}  // namespace veltrane::manual
