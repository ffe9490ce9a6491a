/*
 * Runs the PDF command-line tools through the shell and measures what they return, as pictures and
 * as text. For pictures, renderPage has a page written to a scratch folder and reads it back,
 * darkBlock finds the picture on it, and bestDifference tries positions around that box with
 * meanDifference. For text, pdfText's output goes to splitPages. A failed rendering is an empty
 * image, and a comparison that can't be made scores 255, the worst value.
 */
#include "docs/pdf_tools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

namespace veltrane::doctest {

// Inside single quotes the shell leaves every character alone except the quote itself, which has
// to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& path) {
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The status stays -1 when the pipe can't be opened and is -1 when a signal ended the shell.
// Output is read to its end before pclose waits, or a program with much to say would block on a
// full pipe.
CommandResult runCommand(const std::string& commandLine) {
    CommandResult r;
    FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (!pipe) return r;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

ScratchFolder::ScratchFolder() {
    std::random_device rd;
    // The process id and a random number keep test programs running side by side out of each
    // other's folders.
    path_ = std::filesystem::temp_directory_path() /
            ("veltrane-docs-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // With an error code remove_all reports failure instead of throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

RgbImage readPpm(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    if (!in || magic != "P6" || w <= 0 || h <= 0 || maxval != 255) return {};
    // Exactly one byte: skipping all white space could swallow first pixels whose values happen to
    // be blanks.
    in.get();  // the single blank after the header
    RgbImage img;
    img.width = w;
    img.height = h;
    img.rgb.resize(static_cast<std::size_t>(w) * h * 3);
    in.read(reinterpret_cast<char*>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size()));
    if (!in) return {};
    return img;
}

RgbImage renderPage(const std::string& pdf, int page, int dpi) {
    // Must outlive the read at the end; the folder goes only after the image has been loaded.
    ScratchFolder scratch;
    const std::string prefix = (scratch.path() / "page").string();
    const std::string p = std::to_string(page);
    // With -singlefile the output is named prefix.ppm, without a page number, which is the name
    // read below.
    const CommandResult r = runCommand(std::string(VELTRANE_PDFTOPPM) + " -r " + std::to_string(dpi) + " -f " + p +
                                       " -l " + p + " -singlefile " + quoted(pdf) + " " + quoted(prefix));
    if (r.status != 0) return {};
    return readPpm(prefix + ".ppm");
}

std::string pdfText(const std::string& pdf, int first, int last) {
    std::string cmd = std::string(VELTRANE_PDFTOTEXT) + " -layout";
    if (first > 0) cmd += " -f " + std::to_string(first);
    if (last > 0) cmd += " -l " + std::to_string(last);
    return runCommand(cmd + " " + quoted(pdf) + " -").output;
}

// Text after the last form feed is dropped, so "a\fb\f" gives two pages and not an empty third.
std::vector<std::string> splitPages(const std::string& text) {
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', start)) {
        pages.push_back(text.substr(start, ff - start));
        start = ff + 1;
    }
    return pages;
}

namespace {

// Integer brightness with weights adding up to 1000: grey 127 is dark, grey 128 is not.
bool dark(const std::uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000 < 128; }

// The longest run of indices whose test is true.
template <typename Test>
std::pair<int, int> longestRun(int count, Test test) {
    int bestStart = 0, bestLength = 0, start = -1;
    // Goes one step past the end so that a run touching the last index is closed too. Of equally
    // long runs the first wins; no run gives length 0.
    for (int i = 0; i <= count; ++i) {
        const bool in = i < count && test(i);
        if (in && start < 0) start = i;
        if (!in && start >= 0) {
            if (i - start > bestLength) bestStart = start, bestLength = i - start;
            start = -1;
        }
    }
    return {bestStart, bestLength};
}

}  // namespace

Box darkBlock(const RgbImage& page) {
    auto rowDark = [&](int y) {
        int n = 0;
        for (int x = 0; x < page.width; ++x) n += dark(page.at(x, y));
        // On a page 600 pixels wide a row needs 151 dark pixels.
        return n * 4 > page.width;  // rows more than a quarter dark...
    };
    const auto [top, height] = longestRun(page.height, rowDark);
    if (height == 0) return {};
    auto columnDark = [&, top = top, height = height](int x) {
        int n = 0;
        for (int y = top; y < top + height; ++y) n += dark(page.at(x, y));
        return n * 2 > height;  // ...and, inside those rows, columns more than half dark
    };
    const auto [left, width] = longestRun(page.width, columnDark);
    return {left, top, width, height};
}

double meanDifference(const RgbImage& page, int left, int top, const RgbImage& picture, bool mirrored) {
    // Keeps every pixel access below inside both images. Returning the worst score lets
    // bestDifference try corners off the page without them ever winning.
    if (picture.width <= 0 || left < 0 || top < 0 || left + picture.width > page.width ||
        top + picture.height > page.height)
        return 255.0;
    // Compared in blocks of 4 x 4 pixels, so that the fraction of a pixel by
    // which a renderer smooths or shifts a picture does not count.
    constexpr int kBlock = 4;
    double sum = 0.0;
    int blocks = 0;
    // Only whole blocks count: of a picture 10 pixels wide, columns 8 and 9 are left out.
    for (int by = 0; by + kBlock <= picture.height; by += kBlock)
        for (int bx = 0; bx + kBlock <= picture.width; bx += kBlock, ++blocks)
            for (int c = 0; c < 3; ++c) {
                int a = 0, b = 0;
                for (int y = by; y < by + kBlock; ++y)
                    for (int x = bx; x < bx + kBlock; ++x) {
                        a += page.at(left + x, top + y)[c];
                        b += picture.at(mirrored ? picture.width - 1 - x : x, y)[c];
                    }
                // The difference is taken between block sums, so opposite errors within a block
                // cancel. Sums of 1600 and 1760 add 160 / 16 = 10.
                sum += std::abs(a - b) / static_cast<double>(kBlock * kBlock);
            }
    return blocks ? sum / (3.0 * blocks) : 255.0;
}

// Tries every whole-pixel offset in a square, 25 positions for a reach of 2, because the box found
// by darkBlock may be a pixel or so off.
double bestDifference(const RgbImage& page, const Box& box, const RgbImage& picture, int reach, bool mirrored) {
    double best = 255.0;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            best = std::min(best, meanDifference(page, box.left + dx, box.top + dy, picture, mirrored));
    return best;
}

}  // namespace veltrane::doctest
