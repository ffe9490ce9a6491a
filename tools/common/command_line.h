#pragma once

// The command-line tools' one way of reading their options.

#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>

namespace veltrane::tools {

// Parses argv into app. --help prints the help and gives 0; a wrong command line
// gives one line on stderr, "<program>: <what> (see --help)", and 2. Nothing
// when the tool should go on.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv, const char* program) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << program << ": " << e.what() << " (see --help)\n";
        return 2;
    }
    return std::nullopt;
}

}  // namespace veltrane::tools
