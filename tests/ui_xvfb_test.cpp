// The main dialog in a real window under Xvfb, driven by real input (XTEST through
// xdotool): `ondex edit` stores two memory slots, recalls the first, exports a PSD
// through the size and save dialogs and the progress box, then OK. The screenshot of
// the dialog with its filled dots is kept in the build's tests/artefacts folder.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "resources/bitmaps.h"
#include "ui/control_table.h"
#include "xvfb_session.h"

namespace {

namespace fs = std::filesystem;
using namespace xvfb_test;

// Runs the built program's edit command in an Xvfb display and clicks through xdotool at the
// dialog's settled top-left plus LayoutRect positions. Results are checked by screenshots taken
// with ImageMagick's import and decoded by OpenImageIO into Screen. Screen holds packed 8-bit RGB,
// so At(x, y) reads (y * width + x) * 3, and DotShows matches a dot's 8 x 8 bitmap at window
// origin + dot rectangle + 2. After OK the test checks the slot map and slot files in the scratch
// folder and the output sizes. It also checks that the PSD is pixel-identical to one made by
// export-psd from slot 3's saved settings.
struct Screen {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    desk::Color At(int x, int y) const {
        const uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 3];
        return desk::Rgb(p[0], p[1], p[2]);
    }
};

bool Shoot(const std::string& display, const fs::path& file, Screen* s) {
    // import -window root grabs the whole screen. Failure of the grab, the open or the read
    // returns false.
    if (std::system(("DISPLAY=" + display + " import -window root '" + file.string() + "'").c_str()) != 0) return false;
    auto in = OIIO::ImageInput::open(file.string());
    if (!in) return false;
    s->width = in->spec().width, s->height = in->spec().height;
    s->px.assign(static_cast<size_t>(s->width) * s->height * 3, 0);
    // Channels 0 to 3 are read as 8-bit, filling px to match At's layout.
    return in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT8, s->px.data());
}

bool WindowGone(const std::string& display, const std::string& pattern) {
    // Polls up to 600 times 100 ms, about a minute, until no visible window's name matches the
    // pattern.
    for (int i = 0; i < 600; ++i) {
        if (Capture(display, "xdotool search --onlyvisible --name '" + pattern + "'").empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::vector<uint32_t> MapWords(const fs::path& p) {
    std::vector<uint32_t> words;
    std::ifstream in(p, std::ios::binary);
    uint8_t b[4];
    // Big-endian words; a trailing partial word fails the read and is dropped.
    while (in.read(reinterpret_cast<char*>(b), 4))
        words.push_back(uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    return words;
}

bool DotShows(const Screen& s, int left, int top, int slot, int16_t bitmap) {
    const desk::Picture* pic = LoadPicture(kBitmapType, bitmap);
    const desk::Rect r = LayoutRect(kIdFirstDot + slot);
    // Screen coordinates are the window's top-left plus the dot's layout rectangle plus the
    // 2-pixel inset.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (s.At(left + r.left + 2 + x, top + r.top + 2 + y) != pic->At(x, y)) return false;
    return true;
}

TEST(UiXvfb, SlotsAndAPsdExportInARealWindow) {
    // Skips rather than fails when the display server, the input tool or ImageMagick is missing.
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import") || !OnPath("identify"))
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick";
    const char* scratchEnv = std::getenv("ONDEX_SCRATCH");
    ASSERT_NE(scratchEnv, nullptr);
    // Screenshots go to an artefacts folder beside the scratch base, where they are kept after the
    // test.
    const fs::path base = fs::path(scratchEnv), artefacts = base.parent_path() / "artefacts";
    const fs::path work = base / "xvfb-edit", scratch = work / "scratch";
    fs::remove_all(work);
    fs::create_directories(scratch);
    fs::create_directories(artefacts);
    const fs::path input = work / "lake.png", output = work / "out.png";
    // the save dialog starts in the program's folder, and proposes this name
    const fs::path psd = work / "Ondex result.psd";
    const fs::path shot = artefacts / "xvfb-memory-slots.png";
    {
        // A 240 x 160 gradient: red 40 + x cut to a byte (x = 230 gives 270, stored as 14), green
        // 60 + y, and blue 220 above row 70 and 90 below.
        constexpr int w = 240, h = 160;
        std::vector<uint8_t> px(w * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &px[(y * w + x) * 3];
                p[0] = uint8_t(40 + x), p[1] = uint8_t(60 + y), p[2] = uint8_t(y < 70 ? 220 : 90);
            }
        auto out = OIIO::ImageOutput::create(input.string());
        ASSERT_TRUE(out && out->open(input.string(), OIIO::ImageSpec(w, h, 3, OIIO::TypeDesc::UINT8)));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, px.data()));
        out->close();
    }

    XvfbSession x;
    ASSERT_TRUE(x.Start());
    const std::string d = x.Display();
    const fs::path here = fs::current_path();
    // The child inherits work as its working directory, which is where the proposed PSD name is
    // expected. The test's own directory is restored right after.
    fs::current_path(work);
    const pid_t host = Spawn({ONDEX_BINARY, "edit", input.string(), output.string()},
                             {"DISPLAY=" + d, "ONDEX_SCRATCH=" + scratch.string(), "LSAN_OPTIONS=detect_leaks=0"},
                             {"ONDEX_DESKTOP", "WAYLAND_DISPLAY"}, -1, (work / "edit.err").string());
    fs::current_path(here);
    FoundWindow dialog = FindWindow(d, "^Ondex - ");
    ASSERT_FALSE(dialog.id.empty()) << "no dialog appeared";
    // a new window is placed after it appears: read its place once it has settled
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    dialog = FindWindow(d, "^Ondex - ");
    const int left = dialog.left, top = dialog.top;
    // --sync waits until the pointer has arrived. The 400 ms pause lets the dialog handle the
    // click and redraw before the next action.
    auto click = [&](int cx, int cy) {
        std::system(("DISPLAY=" + d + " xdotool mousemove --sync " + std::to_string(left + cx) + " " +
                     std::to_string(top + cy) + " click 1")
                        .c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    auto clickControl = [&](int id) {
        const desk::Rect r = LayoutRect(id);
        click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    Screen s;
    clickControl(kIdFirstDot + 3); // stored: the opening settings
    const desk::Rect horizon = LayoutRect(kIdHorizon);
    click(horizon.right - 1, horizon.top + 5); // horizon 100
    clickControl(kIdFirstDot + 5);             // stored: horizon 100
    clickControl(kIdFirstDot + 3);             // recalled
    bool dots = false;
    // Redraws reach the screen asynchronously, so retry up to 50 screenshots 200 ms apart. Dot 0
    // holds the parked opening settings, demoted to filled.
    for (int attempt = 0; attempt < 50 && !dots; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dots = Shoot(d, shot, &s) && DotShows(s, left, top, 3, kCurrentKeptDotBitmap) &&
               DotShows(s, left, top, 5, kKeptDotBitmap) && DotShows(s, left, top, 0, kFilledDotBitmap);
    }
    EXPECT_TRUE(dots) << "dot 3 recalled (current, kept), dot 5 kept, dot 0 filled: see " << shot;

    clickControl(kIdPsd);
    FoundWindow size = FindWindow(d, "^PSD export$");
    ASSERT_FALSE(size.id.empty()) << "no size dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    size = FindWindow(d, "^PSD export$");
    // its OK button
    std::system(("DISPLAY=" + d + " xdotool mousemove --sync " + std::to_string(size.left + 184 + 38) + " " +
                 std::to_string(size.top + 164 + 12) + " click 1")
                    .c_str());
    const std::string save = FindWindow(d, "^Save a PSD file$").id;
    // Keep a screenshot of the failure for diagnosis before the assertion stops the test.
    if (save.empty()) Shoot(d, artefacts / "xvfb-no-save-dialog.png", &s);
    ASSERT_FALSE(save.empty()) << "no save dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // Return accepts the proposed name in the dialog's starting folder, giving the psd path
    // checked later.
    std::system(("DISPLAY=" + d + " xdotool windowfocus --sync " + save + " key Return").c_str());
    EXPECT_FALSE(FindWindow(d, "^Ondex export$").id.empty()) << "no progress box";
    // The box must appear and then close within WindowGone's minute.
    EXPECT_TRUE(WindowGone(d, "^Ondex export$")) << "the export never ended";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    // the export is a command with an undo snapshot: the recalled slot is no longer current
    const fs::path after = artefacts / "xvfb-after-psd.png";
    dots = false;
    for (int attempt = 0; attempt < 50 && !dots; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dots = Shoot(d, after, &s) && DotShows(s, left, top, 3, kKeptDotBitmap);
    }
    EXPECT_TRUE(dots) << "see " << after;

    clickControl(kIdOkButton);
    const int code = WaitFor(host, 60);
    // On timeout (-1) the child is killed and reaped, so no dialog process outlives the test.
    if (code == -1) kill(host, SIGKILL), waitpid(host, nullptr, 0);
    ASSERT_EQ(code, 0) << "ondex edit did not end after OK";

    const std::vector<uint32_t> map = MapWords(scratch / "Ondex memdot map 2");
    ASSERT_EQ(map.size(), 26u);
    // Slot 0's flag must stay 0 even though it was filled, since it was only parked.
    EXPECT_EQ(map[1 + 0], 0u) << "the parked opening settings stay temporary";
    EXPECT_EQ(map[1 + 3], 1u);
    EXPECT_EQ(map[1 + 5], 1u);
    for (int n : {0, 3, 5}) EXPECT_TRUE(fs::exists(scratch / ("Ondex memory dot " + std::to_string(n) + ".z8e")));
    // The size dialog's OK was pressed without changes, so the document keeps the input's 240 x
    // 160. [0] selects the first image in the file.
    EXPECT_EQ(Capture(d, "identify -format '%w %h' '" + psd.string() + "[0]'"), "240 160");
    // the same document from the command line, with the recalled slot's settings
    const fs::path reference = work / "reference.psd";
    const pid_t cli = Spawn({ONDEX_BINARY, "export-psd", input.string(), reference.string(), "--settings",
                             (scratch / "Ondex memory dot 3.z8e").string()},
                            {"ONDEX_SCRATCH=" + scratch.string()}, {}, -1, (work / "cli.err").string());
    ASSERT_EQ(WaitFor(cli, 120), 0);
    EXPECT_EQ(
        Capture(d, "sh -c \"compare -metric AE '" + psd.string() + "[0]' '" + reference.string() + "[0]' null: 2>&1\""),
        "0")
        << "the dialog's document differs from ondex export-psd's";
    // The edit command's own output must also keep the input size.
    EXPECT_EQ(Capture(d, "identify -format '%w %h' '" + output.string() + "'"), "240 160");
}

} // namespace
