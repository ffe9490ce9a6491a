// Writes the LV2 bundle's Turtle files (manifest.ttl, veltrane.ttl,
// presets.ttl) into the folder given; the build runs it, so the description
// always follows the parameter table. Usage: veltrane-lv2-bundle FOLDER

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bundle_text.h"
#include "make_library/instruments.h"

namespace {

bool writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// The factory library's set names: the file stem after its soundpack folder.
std::vector<std::string> factorySetNames() {
    std::vector<std::string> names;
    for (const auto& set : veltrane::make_library::sampleSets()) {
        const std::string entry = set.name;
        const std::size_t cut = entry.rfind('\\');
        names.push_back(cut == std::string::npos ? entry : entry.substr(cut + 1));
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    using namespace veltrane::lv2_bundle;
    const bool written = writeText(folder / "manifest.ttl", manifestText()) &&
                         writeText(folder / "veltrane.ttl", pluginText(factorySetNames())) &&
                         writeText(folder / "presets.ttl", presetsText());
    if (!written) {
        std::fprintf(stderr, "%s: cannot write into %s\n", argv[0], folder.c_str());
        return 1;
    }
    return 0;
}
