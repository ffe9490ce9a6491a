#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace veltrane::doctest {

// A program's standard output and exit status; the command line is run by the
// shell, so every path in it must be quoted with quoted().
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult runCommand(const std::string& commandLine);
std::string quoted(const std::string& path);

// A folder of its own under the system's temporary folder, removed again.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// An 8-bit RGB picture, rows top to bottom.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};
// A binary PPM (P6, maxval 255) as pdftoppm writes it; empty on any error.
RgbImage readPpm(const std::filesystem::path& path);

// One page of a PDF rendered by pdftoppm at `dpi`; empty when that fails.
RgbImage renderPage(const std::string& pdf, int page, int dpi);

// The text of pages first..last by pdftotext, laid out as on the page; every
// page ends with a form feed.
std::string pdfText(const std::string& pdf, int first = 0, int last = 0);

// The pages of pdfText's output.
std::vector<std::string> splitPages(const std::string& text);

// The rectangle of the largest dark block of a page (a picture on white paper):
// the longest run of rows more than half dark, then the columns more than half
// dark within those rows. Width 0 when there is none.
struct Box {
    int left = 0, top = 0, width = 0, height = 0;
};
Box darkBlock(const RgbImage& page);

// Mean absolute difference per channel (0..255) between `picture` placed with
// its top left corner at (left, top) of the page and the page under it, at
// one pixel per pixel, averaged over blocks of 4 x 4 pixels; `mirrored`
// compares the picture flipped left to right.
double meanDifference(const RgbImage& page, int left, int top, const RgbImage& picture, bool mirrored = false);

// The smallest meanDifference with the picture's corner within `reach` pixels
// of the box's.
double bestDifference(const RgbImage& page, const Box& box, const RgbImage& picture, int reach, bool mirrored = false);

}  // namespace veltrane::doctest
