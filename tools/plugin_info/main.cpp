// veltrane-plugin-info PATH: loads any VST 2 plug-in as a host would and prints
// what the host sees of it.
#include <cstring>
#include <iostream>
#include <string>

#include "hosting/hosted_plugin.h"
#include "hosting/plugin_info.h"

namespace {

// Takes the stream so that requested help goes to stdout with status 0 and a wrong command line
// gets the same text on stderr with status 2.
void usage(std::ostream& out) {
    out << "Usage: veltrane-plugin-info [--rate HZ] PATH\n"
           "Loads the VST 2 plug-in library PATH, opens one instance and prints its\n"
           "descriptor, identity strings, capabilities, output pins, parameters\n"
           "(name, label, display) and program names.\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    float rate = 44100.0f;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(std::cout);
            return 0;
        }
        // As the last argument --rate has no value to take, so it falls through to the option
        // check below and ends with the usage text.
        if (arg == "--rate" && i + 1 < argc) {
            try {
                // stof throws when the text starts with no number and when the number is out of
                // range; both end in status 2.
                rate = std::stof(argv[++i]);
            } catch (...) {
                std::cerr << "veltrane-plugin-info: --rate needs a number\n";
                return 2;
            }
            continue;
        }
        // Refuses a second path and unknown options. A lone "-" has size 1 and so counts as a
        // path.
        if (!path.empty() || (arg.size() > 1 && arg[0] == '-')) {
            usage(std::cerr);
            return 2;
        }
        path = arg;
    }
    if (path.empty()) {
        usage(std::cerr);
        return 2;
    }

    std::string error;
    auto plugin = veltrane::HostedPlugin::load(path, {}, &error);
    if (!plugin) {
        std::cerr << "veltrane-plugin-info: " << error << "\n";
        return 1;
    }
    plugin->start(rate, 512);
    veltrane::printPluginInfo(*plugin, std::cout);
    return 0;
}
