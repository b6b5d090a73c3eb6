// The gallery page as a browser shows it: headless Chromium takes a screenshot, and
// the seven preset pictures must stand framed, five to the first row, two below.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "export/gallery_run.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "settings/settings_file.h"
#include "tests/settings_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Returns the first of the two names that the shell's `command -v` finds on the PATH, or an empty
// string when it finds neither, which the test turns into a skip.
std::string Chromium() {
    for (const char* name : {"chromium", "chromium-browser"})
        if (std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0) return name;
    return {};
}

TEST(GalleryBrowser, FivePicturesToARow) {
    const std::string browser = Chromium();
    if (browser.empty()) GTEST_SKIP() << "Chromium (Debian package chromium) is not installed";

    const char* base = std::getenv("ONDEX_SCRATCH");
    // The scratch root sits under ONDEX_SCRATCH, or the system temporary folder when that is
    // unset. It is removed first so that presets or a screenshot left by an earlier run are never
    // measured.
    const fs::path root = fs::path(base ? base : fs::temp_directory_path().string()) / "gallery_browser";
    fs::remove_all(root);
    const fs::path presets = root / "presets", site = root / "site", profile = root / "profile";
    fs::create_directories(presets);
    fs::create_directories(site);
    fs::create_directories(profile);

    // Each preset's thumbnail is filled with one of these colours, so the screenshot can be
    // searched by colour. Any two of them differ by far more than the tolerance of 30; the closest
    // pair, {120,60,0} and {220,20,20}, differs by 160.
    const Rgb colours[7] = {{220, 20, 20}, {20, 200, 20}, {20, 20, 220}, {230, 200, 0},
                            {200, 0, 200}, {0, 200, 200}, {120, 60, 0}};
    for (int i = 0; i < 7; ++i) {
        const uint8_t rgb[3] = {colours[i].r, colours[i].g, colours[i].b};
        const std::string name = "preset " + std::to_string(i + 1) + ".z8e";
        ASSERT_EQ(fixture::SavePreset((presets / name).string(), rgb), 0);
    }
    fixture::Globals globals;
    ApplyFactoryDefaults(globals.params.get());
    const fs::path page = site / "gallery.html";
    ASSERT_EQ(WriteGallery(&globals.g, presets.string(), page.string()), 0);

    const fs::path shot = root / "screenshot.png";
    // The profile folder lives in the scratch root, and networking, sync and update features are
    // off. The fixed 800 x 600 window sets the page width that the row layout is checked against.
    const std::string cmd = browser +
                            " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
                            " --disable-background-networking --disable-component-update --disable-sync"
                            " --hide-scrollbars --user-data-dir='" +
                            profile.string() + "' --window-size=800,600 --screenshot='" + shot.string() + "' 'file://" +
                            page.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    auto in = OIIO::ImageInput::open(shot.string());
    ASSERT_TRUE(in) << OIIO::geterror();
    const int w = in->spec().width, h = in->spec().height, n = in->spec().nchannels;
    std::vector<uint8_t> px(size_t(w) * h * n);
    ASSERT_TRUE(in->read_image(0, 0, 0, n, OIIO::TypeDesc::UINT8, px.data()));

    // Where each picture's colour lies on the screen.
    struct Box {
        // Every box starts empty, with its minimum at 2^30 and its maximum at -1, so the first
        // matching pixel sets all four edges.
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
    } boxes[7];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &px[(size_t(y) * w + x) * n];
            for (int i = 0; i < 7; ++i) {
                // A pixel counts as colour i when its three channel differences add up to at most
                // 30. This tolerates small colour drift in the rendered picture.
                if (std::abs(p[0] - colours[i].r) + std::abs(p[1] - colours[i].g) + std::abs(p[2] - colours[i].b) > 30)
                    continue;
                Box& b = boxes[i];
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
                ++b.count;
            }
        }
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const Box& b = boxes[i];
        // More than 6400 matching pixels means the picture really shows its colour, and the match
        // is not a few stray pixels.
        ASSERT_GT(b.count, 80 * 80);
        // Each picture must cover exactly 88 x 88 pixels, the size the page gives its img.
        EXPECT_EQ(b.x1 - b.x0 + 1, 88);
        EXPECT_EQ(b.y1 - b.y0 + 1, 88);
        // The frame: 3 pixels at the left, 5 below, none of them page white or picture.
        for (int x : {b.x0 - 1, b.x0 - 3})
            for (int c = 0; c < 3; ++c) EXPECT_LT(px[(size_t(b.y0 + 40) * w + x) * n + c], 250);
        // Three pixels below the picture's bottom edge lies the 5-pixel bottom frame, which must
        // not be white.
        EXPECT_LT(px[(size_t(b.y1 + 3) * w + b.x0 + 40) * n], 250);
        // Four pixels left of the picture lies beyond the 3-pixel left frame, so that pixel must
        // be page white.
        EXPECT_GE(px[(size_t(b.y0 + 40) * w + b.x0 - 4) * n], 250); // page white beyond the frame
    }
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(boxes[i].y0, boxes[0].y0);         // one row
        // A gap of more than 6 pixels leaves room for this picture's 3-pixel right frame and the
        // next picture's 3-pixel left frame.
        EXPECT_GT(boxes[i].x0, boxes[i - 1].x1 + 6); // left to right, frames apart
    }
    // A gap of more than 7 pixels leaves room for the first row's 5-pixel bottom frame and the
    // second row's 2-pixel top frame.
    EXPECT_GT(boxes[5].y0, boxes[0].y1 + 7); // the second row below the first
    EXPECT_EQ(boxes[6].y0, boxes[5].y0);
    // The columns align: the sixth picture sits under the first, and the seventh under the second.
    EXPECT_EQ(boxes[5].x0, boxes[0].x0);
    EXPECT_EQ(boxes[6].x0, boxes[1].x0);
}

} // namespace
