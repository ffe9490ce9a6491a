// The panel's committed bitmaps (resources/bitmaps/): sizes, frame counts and
// faces as the panel needs them, and that they are exactly what the drawing
// program makes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "platform/gui/png_codec.h"

namespace fs = std::filesystem;
using kit::PixelBuffer;

namespace {

const fs::path kBitmaps = fs::path(VELTRANE_SOURCE_DIR) / "resources" / "bitmaps";

struct Expected {
    int id, width, height, frames;
};
// Frames: faces stacked vertically (1 for the panel, 2 for the buttons).
const Expected kTable[] = {
    {271, 600, 470, 1}, {272, 22, 1474, 67}, {273, 20, 1600, 80}, {274, 29, 38, 2}, {275, 29, 38, 2},
    {276, 29, 38, 2},   {277, 29, 38, 2},    {278, 19, 38, 2},    {279, 29, 38, 2}, {280, 29, 38, 2},
    {281, 29, 38, 2},   {282, 16, 38, 2},    {283, 15, 38, 2},    {284, 14, 36, 2}, {285, 12, 36, 2},
    {286, 14, 36, 2},   {287, 12, 36, 2},    {288, 11, 36, 2},    {289, 12, 36, 2},
};

std::map<int, fs::path> committedFiles(const fs::path& folder) {
    std::map<int, fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".png") files[std::atoi(name.c_str())] = entry.path();
    }
    return files;
}

PixelBuffer face(const PixelBuffer& strip, int index, int height) {
    PixelBuffer f(strip.width(), height);
    f.copy(strip, {0, index * height}, f.bounds(), f.bounds());
    return f;
}

// Centre of the pointer's colour in a knob face, relative to the face's centre:
// amber on the knobs, near white on the volume knob (whose rim is amber).
bool pointerDirection(const PixelBuffer& f, bool white, double& dx, double& dy) {
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < f.height(); ++y)
        for (int x = 0; x < f.width(); ++x) {
            const kit::Rgba p = f.at(x, y);
            const bool ink = white ? p.r > 225 && p.g > 220 && p.b > 205 : p.r > 180 && p.r > p.b + 80;
            if (p.a > 200 && ink) {
                sx += x + 0.5 - f.width() / 2.0;
                sy += y + 0.5 - f.height() / 2.0;
                ++n;
            }
        }
    if (n < 3) return false;
    dx = sx / n;
    dy = sy / n;
    return true;
}

}  // namespace

TEST(PanelBitmaps, NineteenImagesAtTheirSizesAndFrameCounts) {
    const auto files = committedFiles(kBitmaps);
    ASSERT_EQ(files.size(), 19u);
    for (const Expected& e : kTable) {
        SCOPED_TRACE(e.id);
        ASSERT_TRUE(files.count(e.id));
        const auto image = kit::readPng(files.at(e.id).string());
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width(), e.width);
        EXPECT_EQ(image->height(), e.height);
        ASSERT_EQ(e.height % e.frames, 0);
        const int h = e.height / e.frames;
        // Neighbouring faces differ: every frame of a strip shows a new position,
        // every button's pressed face differs from its released one.
        for (int i = 1; i < e.frames; ++i) EXPECT_NE(face(*image, i, h), face(*image, i - 1, h)) << "face " << i;
    }
}

TEST(PanelBitmaps, KnobPointersTurnFromLowerLeftThroughTopToLowerRight) {
    const auto files = committedFiles(kBitmaps);
    for (const Expected& e : {kTable[1], kTable[2]}) {
        SCOPED_TRACE(e.id);
        const auto strip = kit::readPng(files.at(e.id).string());
        ASSERT_TRUE(strip.has_value());
        const int h = e.height / e.frames;
        double previous = -1e9;
        for (int i = 0; i < e.frames; ++i) {
            double dx = 0, dy = 0;
            ASSERT_TRUE(pointerDirection(face(*strip, i, h), e.id == 273, dx, dy)) << "face " << i;
            // Clockwise from the top, in degrees: -135 at face 0, 0 in the middle, +135 at the end.
            const double angle = std::atan2(dx, -dy) * 180 / 3.14159265358979;
            const double expected = -135 + 270.0 * i / (e.frames - 1);
            EXPECT_NEAR(angle, expected, 12) << "face " << i;
            EXPECT_GT(angle, previous - 1);
            previous = angle;
        }
    }
}

TEST(PanelBitmaps, PanelHasDarkFieldsBehindTheTextControls) {
    const auto files = committedFiles(kBitmaps);
    const auto panel = kit::readPng(files.at(271).string());
    ASSERT_TRUE(panel.has_value());
    struct Field {
        int left, top, width, height;
    };
    // The name field, the group, patch, multisample, effect and shape menus.
    const Field fields[] = {{27, 21, 86, 14},   {147, 21, 16, 12},   {176, 21, 109, 12},
                            {78, 103, 101, 11}, {266, 445, 139, 10}, {493, 445, 52, 10}};
    for (const Field& f : fields) {
        for (int y = f.top; y < f.top + f.height; ++y)
            for (int x = f.left; x < f.left + f.width; ++x) {
                const kit::Rgba p = panel->at(x, y);
                ASSERT_LT(p.r + p.g + p.b, 40) << x << "," << y;
                ASSERT_EQ(p.a, 255);
            }
    }
}

TEST(PanelBitmaps, CommittedFilesAreWhatTheDrawingProgramMakes) {
    const fs::path program = fs::path(VELTRANE_BIN_DIR) / "veltrane-draw-bitmaps";
    ASSERT_TRUE(fs::exists(program)) << program << " is built with the tree";
    // A folder of its own: other test programs may share the temporary folder.
    const fs::path out =
        fs::path(::testing::TempDir()) / ("veltrane_bitmaps_" + std::to_string(std::random_device{}()));
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string command = "\"" + program.string() + "\" \"" + out.string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto drawn = committedFiles(out);
    const auto committed = committedFiles(kBitmaps);
    ASSERT_EQ(drawn.size(), committed.size());
    for (const auto& [id, path] : committed) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(drawn.count(id));
        EXPECT_EQ(path.filename(), drawn.at(id).filename());
        EXPECT_EQ(kit::readPng(path.string()), kit::readPng(drawn.at(id).string()));
    }
    fs::remove_all(out);
}
