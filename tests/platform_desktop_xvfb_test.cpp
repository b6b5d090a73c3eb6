// One real window under Xvfb: `ondex about` opens the about box through SDL2, a real
// key press (XTEST through xdotool) closes it. The screenshot is kept as an artefact
// in the build's tests/artefacts folder.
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
#include <sstream>
#include <thread>

#include "resources/bitmaps.h"
#include "xvfb_session.h"

namespace {

namespace fs = std::filesystem;
using namespace xvfb_test;

TEST(DesktopXvfb, AboutBoxOpensInARealWindowAndAKeyClosesIt) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import"))
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    const char* scratch = std::getenv("ONDEX_SCRATCH");
    ASSERT_NE(scratch, nullptr);
    const fs::path artefacts = fs::path(scratch).parent_path() / "artefacts";
    fs::create_directories(artefacts);
    const fs::path shot = artefacts / "xvfb-about.png", errors = fs::path(scratch) / "xvfb-about.err";
    fs::create_directories(scratch);
    fs::remove(shot);

    XvfbSession x;
    ASSERT_TRUE(x.Start());
    // In the sanitizer build, SDL's X11 start-up leaves one libdbus allocation behind
    // that is not ours; the headless runs of the same box keep leak checking on.
    const pid_t host = Spawn({ONDEX_BINARY, "about"}, {"DISPLAY=" + x.Display(), "LSAN_OPTIONS=detect_leaks=0"},
                             {"ONDEX_DESKTOP", "WAYLAND_DISPLAY"}, -1, errors.string());
    const FoundWindow found = FindWindow(x.Display(), "^About Ondex$");
    ASSERT_FALSE(found.id.empty()) << "no about window appeared";
    const std::string& window = found.id;
    const int left = found.left, top = found.top, width = found.width, height = found.height;
    EXPECT_EQ(width, 291);
    EXPECT_EQ(height, 405);

    // Give the first present a moment to reach the screen, then take the picture.
    const desk::Picture* title = LoadPicture(kBitmapType, kAboutTitleBitmap);
    ASSERT_NE(title, nullptr);
    std::vector<uint8_t> px;
    int sw = 0, sh = 0;
    bool titleShown = false;
    for (int attempt = 0; attempt < 150 && !titleShown; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (std::system(("DISPLAY=" + x.Display() + " import -window root '" + shot.string() + "'").c_str()) != 0)
            continue;
        auto in = OIIO::ImageInput::open(shot.string());
        if (!in) continue;
        sw = in->spec().width, sh = in->spec().height;
        px.assign(static_cast<size_t>(sw) * sh * 3, 0);
        in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT8, px.data());
        auto at = [&](int sx, int sy) {
            const uint8_t* p = &px[(static_cast<size_t>(sy) * sw + sx) * 3];
            return desk::Rgb(p[0], p[1], p[2]);
        };
        titleShown = true;
        for (int py = 0; py < title->height; py += 7)
            for (int pxl = 0; pxl < title->width; pxl += 11)
                titleShown &= at(left + 10 + pxl, top + 10 + py) == title->At(pxl, py);
        titleShown &= at(left + 3, top + 3) == desk::kWhite;
    }
    EXPECT_TRUE(titleShown) << "the title strip is not on screen at " << left << "," << top;

    // A real key press: focus the window, then XTEST sends Return.
    std::system(("DISPLAY=" + x.Display() + " xdotool windowfocus --sync " + window + " key Return").c_str());
    const int code = WaitFor(host, 20);
    if (code == -1) kill(host, SIGKILL), waitpid(host, nullptr, 0);
    EXPECT_EQ(code, 0) << "ondex about did not end after Return";
}

} // namespace
