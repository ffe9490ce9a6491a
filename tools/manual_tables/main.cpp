// veltrane-manual-tables: writes the parts of the manual that come from the
// code (parameter names and ranges, the panel's controls, the effect types and
// shapes, measured times and rates) as groff fragments, the panel picture as a
// PDF the manual can embed, and command help as literal displays.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gui/png_codec.h"
#include "tools/manual_tables/fragments.h"
#include "tools/manual_tables/panel_tour.h"
#include "tools/manual_tables/picture_pdf.h"
#include "tools/manual_tables/roff.h"

namespace {

using namespace veltrane::manual;

// Returns the exit status, so main() can report and leave in one statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "veltrane-manual-tables: %s\n", message.c_str());
    return 1;
}

// Binary mode keeps line ends as they are. The flush comes before the test so that an error in
// buffered output still counts; a file that could not be opened also gives false.
bool writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Writes the manual's generated parts: groff fragments from the instrument's own tables, "
        "the panel picture as a one-page PDF, and text files as literal displays."};
    std::string outDir, panel;
    std::vector<std::string> verbatim, replacements;
    std::size_t width = 88;
    app.add_option("--out", outDir, "folder for the fragments; created when missing")->type_name("DIR");
    app.add_option("--panel", panel, "PNG of the panel: written as panel.pdf with panel.ms beside the fragments")
        ->type_name("PNG");
    app.add_option("--verbatim", verbatim, "turn the text file IN into the groff display OUT instead")
        ->type_name("IN OUT")
        ->expected(2);
    app.add_option("--replace", replacements, "in --verbatim text, replace FROM by TO; repeatable")
        ->type_name("FROM=TO");
    app.add_option("--width", width, "columns of a --verbatim display")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    // This mode stands alone: it returns before the fragments and leaves --out and --panel unused.
    // The option takes two values, so both indexes exist here.
    if (!verbatim.empty()) {
        std::ifstream in(verbatim[0], std::ios::binary);
        if (!in) return fail("cannot read " + verbatim[0]);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::string& r : replacements) {
            // The first "=" splits the pair, so TO may contain further ones or be empty, which
            // deletes FROM. An empty FROM is refused because it would match at every position.
            const std::size_t eq = r.find('=');
            if (eq == std::string::npos || eq == 0) return fail("--replace " + r + ": expected FROM=TO");
            const std::string from = r.substr(0, eq), to = r.substr(eq + 1);
            // The search resumes behind the inserted text, so a=aa ends instead of matching its
            // own result. Replacements run in the order given, and later ones see the output of
            // earlier ones.
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        }
        if (!writeText(verbatim[1], renderVerbatim(text, width))) return fail("cannot write " + verbatim[1]);
        return 0;
    }

    if (outDir.empty()) return fail("no --out folder given (see --help)");
    // The manual names every control by its caption: refuse to write one that
    // has lost track of the panel.
    const std::vector<std::string> problems = captionProblems();
    // All problems are listed before leaving, and nothing has been written yet.
    for (const std::string& p : problems) std::fprintf(stderr, "veltrane-manual-tables: %s\n", p.c_str());
    if (!problems.empty()) return 1;

    std::error_code ec;
    // The error code overload does not throw; if the folder is still missing, the first
    // writeText() below fails and names the file.
    std::filesystem::create_directories(outDir, ec);
    const std::filesystem::path dir(outDir);
    for (const Fragment& f : allFragments())
        if (!writeText(dir / f.fileName, f.text)) return fail("cannot write " + (dir / f.fileName).string());

    if (!panel.empty()) {
        const auto image = kit::readPng(panel);
        if (!image || image->empty()) return fail("cannot read the panel picture " + panel);
        // The path is made absolute because panel.ms records it, and groff may run from another
        // folder.
        const std::filesystem::path pdf = std::filesystem::absolute(dir / "panel.pdf");
        std::string error;
        if (!convertPngToPdf(panel, pdf.string(), error)) return fail(error);
        // Written after the conversion, so a failed one does not leave a new panel.ms pointing at
        // it.
        if (!writeText(dir / "panel.ms", pictureFragment(pdf.string(), image->width(), image->height())))
            return fail("cannot write panel.ms");
    }
    return 0;
}
