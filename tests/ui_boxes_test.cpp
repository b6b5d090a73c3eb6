// The about box, the information box and the refusal message, headless: through the
// real plug-in module in this process, and through the `ondex` host in a child process.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/desktop/desktop.h"
#include "platform/desktop/headless.h"
#include "platform/plugin_api.h"
#include "resources/bitmaps.h"
#include "ui/boxes.h"
#include "ui/info_box.h"

namespace {

using namespace desk;
namespace hl = desk::headless;
namespace fs = std::filesystem;

// Returns the folder these tests write into: ONDEX_SCRATCH if it is set, otherwise /tmp, with
// "boxes" appended. The folder and any missing parents are created on every call, so callers can
// write into it at once.
fs::path Scratch() {
    const char* s = std::getenv("ONDEX_SCRATCH");
    fs::path p = fs::path(s ? s : "/tmp") / "boxes";
    fs::create_directories(p);
    return p;
}

// Keeps the plug-in library loaded for the lifetime of the struct. lib stays null when dlopen
// fails, so each test asserts on it before calling Resource or About.
struct Module {
    void* lib = dlopen(ONDEX_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    ~Module() {
        if (lib) dlclose(lib);
    }
    // Looks up the module's resource export and decodes the bitmap with this id. A missing export,
    // a missing resource or a failed decode records a non-fatal failure and returns a default
    // Picture, which ShowsPicture then rejects as empty.
    Picture Resource(int16_t id) const {
        auto find = reinterpret_cast<PluginResourceProc>(dlsym(lib, ONDEX_RESOURCE_SYMBOL));
        size_t size = 0;
        const uint8_t* bytes = find ? find(kBitmapType, id, &size) : nullptr;
        Picture p;
        std::string error;
        EXPECT_TRUE(bytes && DecodePicture(bytes, size, &p, &error)) << "bitmap " << id << ": " << error;
        return p;
    }
    // Calls the module's entry point with the about selector. The record's first field is its own
    // size, and its platform data wraps the owner window. result starts at -1, so a call that
    // never writes it cannot pass the tests' expectation of 0.
    int16_t About(Win owner) const {
        auto entry = reinterpret_cast<PluginEntryProc>(dlsym(lib, "ENTRYPOINT"));
        AboutRecord about{static_cast<int32_t>(sizeof(AboutRecord)), PlatformDataFromWin(owner), 0};
        intptr_t slot = 0;
        int16_t result = -1;
        entry(filterSelectorAbout, &about, &slot, &result);
        EXPECT_EQ(slot, 0) << "the about selector creates no globals";
        return result;
    }
};

// Every pixel of the picture appears at (x, y) of the window.
::testing::AssertionResult ShowsPicture(Win top, const Picture& pic, int x, int y) {
    // Compares pixel by pixel and stops at the first mismatch, so the failure names that pixel. A
    // zero-width picture fails outright, because the empty loop would otherwise report success.
    const Surface* s = GetSurface(top);
    if (pic.width == 0) return ::testing::AssertionFailure() << "empty picture";
    for (int py = 0; py < pic.height; ++py)
        for (int px = 0; px < pic.width; ++px)
            if (!(s->At(x + px, y + py) == pic.At(px, py)))
                return ::testing::AssertionFailure() << "pixel " << px << "," << py << " of the picture differs";
    return ::testing::AssertionSuccess();
}

// An 881 x 541 window at (100, 50). The tests centre the boxes against its rectangle.
constexpr DialogTemplate kOwnerWindow{"Owner", 881, 541, kNoPlacement, {}, 100, 50};

// About blocks in the box's modal loop. The step queued with AddStep runs inside that loop, so the
// step records everything about the open box, clicks OK to end the loop, and the checks follow
// once About returns.
TEST(DesktopAbout, ThroughThePluginShowsItsPicturesOnWhite) {
    Module module;
    ASSERT_NE(module.lib, nullptr) << dlerror();
    hl::Reset();
    const Win owner = CreateDialogWindow(kOwnerWindow, 0, nullptr, 0);
    ASSERT_NE(owner, 0u);
    Rect placed;
    std::string title;
    int16_t nested = -1;
    bool pictures[3] = {};
    Color corner{};
    hl::AddStep([&] {
        const Win box = hl::ActiveWindow();
        title = GetWindowText(box);
        placed = GetWindowRect(box);
        UpdateWindow(box);
        // (2, 2) lies inside the box, above and left of the pictures, which start at (10, 10), so
        // it samples the background.
        corner = GetSurface(box)->At(2, 2);
        pictures[0] = ShowsPicture(box, module.Resource(kAboutTitleBitmap), 10, 10);
        pictures[1] = ShowsPicture(box, module.Resource(kAboutSceneBitmap), 10, 66);
        pictures[2] = ShowsPicture(box, module.Resource(kAboutWaterBitmap), 10, 186);
        nested = module.About(owner); // already open: returns at once
        const Rect ok = GetWindowRect(GetDlgItem(box, kIdOk));
        hl::Click(box, ok.left + 5, ok.top + 5);
    });
    // No pending steps afterwards proves the step ran, so the box really entered its loop before
    // About returned 0.
    EXPECT_EQ(module.About(owner), 0);
    EXPECT_EQ(hl::PendingSteps(), 0u);
    EXPECT_EQ(title, "About Ondex");
    EXPECT_EQ(corner, kWhite);
    EXPECT_TRUE(pictures[0]);
    EXPECT_TRUE(pictures[1]);
    EXPECT_TRUE(pictures[2]);
    EXPECT_EQ(nested, 0);
    // 194 x 249 dialog units, centred over the owner less a caption button, a third down.
    EXPECT_EQ(placed.Width(), 291);
    EXPECT_EQ(placed.Height(), 405);
    // Worked: (881 - 291) / 2 = 295, so left = 395 - kCaptionButtonWidth; top = 50 + 136 / 3 = 95
    // with integer division.
    EXPECT_EQ(placed.left, 100 + (881 - 291) / 2 - kCaptionButtonWidth);
    EXPECT_EQ(placed.top, 50 + (541 - 405) / 3);
    DestroyWindow(owner);
}

// Each way starts from a fresh headless state and passes no owner (0). After About returns, no
// window may remain active.
TEST(DesktopAbout, EscapeEnterAndTheCloseBoxEndIt) {
    Module module;
    ASSERT_NE(module.lib, nullptr);
    for (int way = 0; way < 3; ++way) {
        hl::Reset();
        hl::AddStep([way] {
            if (way == 0) hl::KeyPress(Key::Escape);
            if (way == 1) hl::KeyPress(Key::Return);
            if (way == 2) hl::CloseBox(hl::ActiveWindow());
        });
        EXPECT_EQ(module.About(0), 0);
        EXPECT_EQ(hl::PendingSteps(), 0u);
        EXPECT_EQ(hl::ActiveWindow(), 0u) << "way " << way;
    }
}

// The steps run in order inside ShowInfoBox. One check period with the main dialog alive keeps the
// box open. Destroying the main dialog and then advancing the clock 1 ms short of a period keeps
// it open. The final millisecond runs the check and closes it. The last step, which would set
// escapeNeeded, must therefore never run.
TEST(DesktopInfo, ClosesItselfOnlyOnceTheMainDialogIsGone) {
    hl::Reset();
    const Win main = CreateDialogWindow(kOwnerWindow, 0, nullptr, 0);
    ASSERT_NE(main, 0u);
    std::string title;
    bool pictureShown = false;
    Color margin{};
    int openAfterTimer = 0;
    bool escapeNeeded = false;
    hl::AddStep([&] {
        const Win box = hl::ActiveWindow();
        title = GetWindowText(box);
        UpdateWindow(box);
        margin = GetSurface(box)->At(4, 4);
        // The picture is expected at offset (15, 14), which is half the difference between 732 x
        // 392 and the picture's 702 x 363.
        pictureShown = ShowsPicture(box, *LoadPicture(kBitmapType, kInfoBitmap), (732 - 702) / 2, (392 - 363) / 2);
        hl::AdvanceClock(kInfoCheckMs); // the check finds the main dialog: the box stays
    });
    hl::AddStep([&] {
        openAfterTimer += InfoBoxOpen();
        DestroyWindow(main);
        hl::AdvanceClock(kInfoCheckMs - 1);
    });
    hl::AddStep([&] { hl::AdvanceClock(1); }); // now the check runs and closes the box
    hl::AddStep([&] {
        escapeNeeded = true;
        hl::KeyPress(Key::Escape);
    });
    // A null first argument with the main dialog as the second: the box still finds the main
    // dialog through the second argument, as the first timer check shows.
    EXPECT_EQ(ShowInfoBox(nullptr, PlatformDataFromWin(main)), 0);
    EXPECT_EQ(title, "Info");
    EXPECT_TRUE(pictureShown);
    EXPECT_EQ(margin, kWhite);
    EXPECT_EQ(openAfterTimer, 1);
    EXPECT_FALSE(escapeNeeded);
    EXPECT_FALSE(InfoBoxOpen());
    hl::Reset();
}

// Return closes the box through its default command. In the second run, CloseAuxiliaryBoxes ends
// the loop, so the Escape step is still pending afterwards and Reset clears it.
TEST(DesktopInfo, AnyCommandOrAClosingMainDialogEndsIt) {
    hl::Reset();
    const Win main = CreateDialogWindow(kOwnerWindow, 0, nullptr, 0);
    hl::AddStep([] { hl::KeyPress(Key::Return); });
    EXPECT_EQ(ShowInfoBox(PlatformDataFromWin(main), PlatformDataFromWin(main)), 0);
    EXPECT_EQ(hl::PendingSteps(), 0u);
    // The main dialog closing asks the box to close.
    hl::AddStep([] { CloseAuxiliaryBoxes(); });
    hl::AddStep([] { hl::KeyPress(Key::Escape); }); // only runs if the box stayed open
    EXPECT_EQ(ShowInfoBox(PlatformDataFromWin(main), PlatformDataFromWin(main)), 0);
    EXPECT_EQ(hl::PendingSteps(), 1u);
    hl::Reset();
    DestroyWindow(main);
}

// ---- through the host program ----

struct HostRun {
    // -1 when the child did not exit normally, for example when a signal ended it.
    int exitCode;
    std::string errors;
};

// Runs `ondex` with the given environment changes and arguments (no shell
// metacharacters in them); stderr is kept.
HostRun RunHost(const std::string& env, const std::string& args) {
    // One fixed file in the scratch folder, overwritten by each run, so errors only ever holds the
    // latest run's stderr.
    const fs::path err = Scratch() / "stderr.txt";
    // env applies the unsets and assignments in env to the child alone. The binary and the stderr
    // path are single-quoted so that spaces in them survive the shell.
    const std::string cmd = "env " + env + " '" + std::string(ONDEX_BINARY) + "' " + args + " 2>'" + err.string() + "'";
    const int status = std::system(cmd.c_str());
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// Returns an empty vector when the file cannot be opened, leaving *w and *h untouched. Otherwise
// it reads channels 0 to 3 as 8-bit samples, four bytes per pixel.
std::vector<uint8_t> ReadPng(const fs::path& path, int* w, int* h) {
    auto in = OIIO::ImageInput::open(path.string());
    if (!in) return {};
    *w = in->spec().width, *h = in->spec().height;
    std::vector<uint8_t> px(static_cast<size_t>(*w) * *h * 4);
    in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, px.data());
    return px;
}

// A small lopsided picture of five channels, which the host reads as multichannel.
fs::path MakeInput() {
    const fs::path in = Scratch() / "in.tif";
    std::vector<uint8_t> samples(7 * 5 * 5);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7);
    auto o = OIIO::ImageOutput::create(in.string());
    EXPECT_TRUE(o && o->open(in.string(), OIIO::ImageSpec(7, 5, 5, OIIO::TypeDesc::UINT8)) &&
                o->write_image(OIIO::TypeDesc::UINT8, samples.data()) && o->close());
    return in;
}

// Unsetting both display variables and naming the headless desktop keeps the child off any real
// display. The trailing space lets more variables be appended.
const std::string kHeadless = "-u DISPLAY -u WAYLAND_DISPLAY ONDEX_DESKTOP=headless ";

TEST(DesktopHost, AboutCommandShowsTheBoxHeadless) {
    const fs::path shot = Scratch() / "about.png";
    fs::remove(shot);
    // The script variable is single-quoted because it holds spaces and ';'. It takes a screenshot
    // into shot, then presses Return to end the box.
    const HostRun r = RunHost(kHeadless + "'ONDEX_DESKTOP_SCRIPT=shot " + shot.string() + "; key Return'", "about");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    int w = 0, h = 0;
    const auto px = ReadPng(shot, &w, &h);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(w, 291);
    EXPECT_EQ(h, 405);
    // The top-left pixel must be pure white; the about box's background is checked without
    // decoding the whole image.
    EXPECT_EQ((std::vector<uint8_t>{px[0], px[1], px[2]}), (std::vector<uint8_t>{255, 255, 255}));
}

TEST(DesktopHost, MultichannelImageIsRefusedWithAMessageBox) {
    const fs::path in = MakeInput(), out = Scratch() / "out.png", shot = Scratch() / "refusal.png";
    fs::remove(out);
    fs::remove(shot);
    const HostRun r = RunHost(kHeadless + "'ONDEX_DESKTOP_SCRIPT=shot " + shot.string() + "; key Return'",
                              "apply '" + in.string() + "' '" + out.string() + "'");
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    EXPECT_FALSE(fs::exists(out));
    int w = 0, h = 0;
    const auto px = ReadPng(shot, &w, &h);
    ASSERT_FALSE(px.empty()) << "no message box was shown: " << r.errors;
    // A pixel counts when red is above 240, green above 190 and blue below 60, a colour the
    // dialog's white and text do not produce.
    int yellow = 0; // the warning symbol
    for (size_t i = 0; i + 3 < px.size(); i += 4) yellow += px[i] > 240 && px[i + 1] > 190 && px[i + 2] < 60;
    EXPECT_GT(yellow, 100);
}

// With ONDEX_DESKTOP also unset and no display variables, each window command must fail with
// exactly the one line shown on stderr.
TEST(DesktopHost, WithoutADisplayWindowsFailInOneLine) {
    const fs::path in = MakeInput(), out = Scratch() / "out-nodisplay.png";
    const std::string none = "-u DISPLAY -u WAYLAND_DISPLAY -u ONDEX_DESKTOP ";
    const HostRun about = RunHost(none, "about");
    EXPECT_NE(about.exitCode, 0);
    EXPECT_EQ(about.errors, "Ondex: no display available for the about box\n");
    const HostRun refusal = RunHost(none, "apply '" + in.string() + "' '" + out.string() + "'");
    EXPECT_EQ(refusal.exitCode, 1);
    EXPECT_NE(refusal.errors.find("Ondex: no display available for the refusal message\n"), std::string::npos)
        << refusal.errors;
    EXPECT_FALSE(fs::exists(out));
}

// Selects the headless backend once before any test in this binary and shuts it down after the
// last. Every test above relies on this backend being active.
class HeadlessEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SelectBackend("headless")); }
    void TearDown() override { Shutdown(); }
};
// Registered during static initialisation, before main runs the tests. Google Test takes ownership
// of the environment object.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HeadlessEnvironment);

} // namespace
