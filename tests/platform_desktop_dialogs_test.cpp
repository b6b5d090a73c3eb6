// The layer's common dialogs driven headless: message box answers, save and open file
// dialogs (filters, default extension, overwrite prompt, folders, the template
// extension with its hook), the colour chooser, and the default viewer's argument.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/desktop/common_dialogs.h"
#include "platform/desktop/headless.h"

namespace {

using namespace desk;
namespace hl = desk::headless;
namespace fs = std::filesystem;

// A step that checks the active window is the one we expect, then queues input.
void Step(const std::function<void(Win)>& f) {
    // The active window is read when the step runs, not when it is queued. Each step therefore
    // sees whichever window is frontmost at that point, which can be the file dialog or a question
    // box that it opened.
    hl::AddStep([f] { f(hl::ActiveWindow()); });
}

// Takes the middle of the control's client area and maps it into `top`'s client coordinates. For
// an 80 x 24 button this is (40, 12) before mapping.
Point ClientCentre(Win top, Win control) {
    const Rect r = GetClientRect(control);
    return MapPoint(control, top, Point{r.Width() / 2, r.Height() / 2});
}

// Clicks the row of the list that shows `text`.
bool ClickRow(Win top, const std::string& text, bool twice = false) {
    const Win list = GetDlgItem(top, kFileListId);
    for (int i = 0; i < ListCount(list); ++i) {
        if (ListGetText(list, i) != text) continue;
        // Rows are treated as 14 pixels tall below a 1-pixel margin, and the click aims at the
        // middle of the row. Example: row 3 with top index 1 gives y = 1 + 2*14 + 7 = 36 in the
        // list, and x 20 lands inside the text. Rows scrolled above the top index would give a
        // negative y.
        const Point p = MapPoint(list, top, Point{20, 1 + (i - ListTopIndex(list)) * 14 + 7});
        hl::Click(top, p.x, p.y);
        // Two clicks on the same point make the double-click that enters a folder or confirms a
        // file.
        if (twice) hl::Click(top, p.x, p.y);
        return true;
    }
    // If no row shows the text, nothing is clicked.
    return false;
}

// Returns the row texts in display order, so tests can compare the whole listing at once.
std::vector<std::string> Rows(Win top) {
    std::vector<std::string> out;
    const Win list = GetDlgItem(top, kFileListId);
    for (int i = 0; i < ListCount(list); ++i) out.push_back(ListGetText(list, i));
    return out;
}

class DesktopDialogs : public ::testing::Test {
protected:
    // Each test rebuilds one folder under ONDEX_SCRATCH, or /tmp if it is unset. The folder holds
    // a subfolder, two settings files differing in letter case, a psd and a dot-prefixed file. The
    // expected row lists below depend on exactly these names.
    void SetUp() override {
        hl::Reset();
        const char* scratch = std::getenv("ONDEX_SCRATCH");
        dir = fs::path(scratch ? scratch : "/tmp") / "dialogs";
        // Removing the folder first keeps files left by an earlier run out of the listings.
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        std::ofstream(dir / "existing.z8e") << "x";
        std::ofstream(dir / "Lake.Z8E") << "x";
        std::ofstream(dir / "b.psd") << "x";
        std::ofstream(dir / ".hidden.z8e") << "x";
        request.title = "Save a settings file";
        // The first filter is the one shown at the start, so the list begins with only the *.z8e
        // files.
        request.filters = {{"Ondex settings (*.z8e)", "*.z8e"}, {"All files (*.*)", "*.*"}};
        request.initialDir = dir.string();
        request.defaultExt = "z8e";
    }
    fs::path dir;
    FileDialogRequest request;
};

TEST(DesktopMessageBox, AnswersByKeyAndButton) {
    struct Case {
        uint32_t style;
        std::vector<Key> keys;
        intptr_t expect;
    } cases[] = {
        {kMbOk | kMbIconInformation, {Key::Return}, kIdOk},
        {kMbOk | kMbIconError, {Key::Escape}, kIdOk},
        {kMbOkCancel, {Key::Escape}, kIdCancel},
        {kMbOkCancel | kMbIconWarning, {Key::Tab, Key::Return}, kIdCancel},
        {kMbYesNo, {Key::Escape, Key::Return}, kIdYes}, // Escape does not answer a question
        {kMbYesNo, {Key::Tab, Key::Space}, kIdNo},
    };
    // Reset runs before each case, so no steps or state carry over from the previous message box.
    for (const Case& c : cases) {
        hl::Reset();
        std::string title;
        Step([&](Win top) {
            title = GetWindowText(top);
            for (Key k : c.keys) hl::KeyPress(k);
        });
        // MessageBox blocks while the queued step runs and returns the id of the button that
        // answered.
        EXPECT_EQ(MessageBox(0, "Ondex cannot work on this image.", "Ondex", c.style), c.expect);
        EXPECT_EQ(title, "Ondex");
    }
}

TEST(DesktopMessageBox, ShowsItsTextAndSymbolAndClicksWork) {
    hl::Reset();
    int dark = 0, yellow = 0;
    Step([&](Win top) {
        // UpdateWindow paints first, so the surface holds the box's text and icon before the
        // pixels are counted.
        UpdateWindow(top);
        const Surface* s = GetSurface(top);
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x) {
                const Color c = s->At(x, y);
                dark += c.r < 60 && c.g < 60 && c.b < 60;
                yellow += c.r > 240 && c.g > 190 && c.b < 60;
            }
        // Each button's control id is its answer id, so kIdNo finds the No button.
        const Win no = GetDlgItem(top, kIdNo);
        const Point p = ClientCentre(top, no);
        hl::Click(top, p.x, p.y);
    });
    EXPECT_EQ(MessageBox(0, "first line\nsecond line", "Question", kMbYesNo | kMbIconWarning), kIdNo);
    EXPECT_GT(dark, 40);    // the text
    EXPECT_GT(yellow, 100); // the warning triangle
}

// In these cases matching is case-insensitive and covers the whole name. Patterns separated by ';'
// are alternatives, '?' stands for exactly one character, and an empty pattern matches nothing.
TEST(DesktopMatch, PatternsAsTheFileDialogUsesThem) {
    const struct {
        const char* name;
        const char* patterns;
        bool match;
    } cases[] = {
        {"lake.z8e", "*.z8e", true},
        {"LAKE.Z8E", "*.z8e", true},
        {"lake.z8e.bak", "*.z8e", false},
        {"lake.psd", "*.z8e;*.psd", true},
        {"README", "*.*", true},
        {"a.b", "?.b", true},
        {"ab.b", "?.b", false},
        {"x.html", "*.htm", false},
        {"x", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesPattern(c.name, c.patterns), c.match) << c.name << " " << c.patterns;
}

// The proposed name does not exist yet, so Return confirms without an overwrite question. The
// result folder keeps a trailing '/'.
TEST_F(DesktopDialogs, SaveProposesANameAndReturnsPathAndFolder) {
    request.save = true;
    request.overwritePrompt = true;
    request.fileName = "Ondex settings.z8e";
    std::vector<std::string> rows;
    Rect placed;
    Step([&](Win top) {
        rows = Rows(top);
        placed = GetWindowRect(top);
        hl::KeyPress(Key::Return);
    });
    const FileDialogResult r = RunFileDialog(request);
    // Without an owner it is centred on the screen.
    EXPECT_EQ(placed, Rect::FromSize((hl::kScreenWidth - 460) / 2, (hl::kScreenHeight - 300) / 2, 460, 300));
    // Folders first, then the files of the filter; hidden files and other kinds are left out.
    EXPECT_EQ(rows, (std::vector<std::string>{"../", "sub/", "existing.z8e", "Lake.Z8E"}));
    ASSERT_TRUE(r.confirmed);
    EXPECT_EQ(r.path, (dir / "Ondex settings.z8e").string());
    EXPECT_EQ(r.fileName, "Ondex settings.z8e");
    EXPECT_EQ(r.folder, dir.string() + "/");
}

// A typed name without an extension gets defaultExt appended: "deep lake" becomes "deep lake.z8e".
TEST_F(DesktopDialogs, TypedNameGetsTheDefaultExtension) {
    request.save = true;
    Step([&](Win) {
        hl::Type("deep lake");
        hl::KeyPress(Key::Return);
    });
    const FileDialogResult r = RunFileDialog(request);
    ASSERT_TRUE(r.confirmed);
    EXPECT_EQ(r.fileName, "deep lake.z8e");
}

// Steps are consumed in order. Return on an existing name opens the question. Tab and Return
// answer No, which leaves the file dialog open. Return there asks again, and Return now takes the
// default, Yes.
TEST_F(DesktopDialogs, OverwriteNeedsAYes) {
    request.save = true;
    request.overwritePrompt = true;
    request.fileName = "existing.z8e";
    std::string promptTitle;
    int prompts = 0;
    Step([&](Win) { hl::KeyPress(Key::Return); });
    Step([&](Win box) { // the question; Tab to No, press it
        promptTitle = GetWindowText(box);
        ++prompts;
        hl::KeyPress(Key::Tab);
        hl::KeyPress(Key::Return);
    });
    Step([&](Win) { hl::KeyPress(Key::Return); }); // still in the file dialog: again
    Step([&](Win) {
        ++prompts;
        hl::KeyPress(Key::Return); // Yes
    });
    const FileDialogResult r = RunFileDialog(request);
    EXPECT_EQ(prompts, 2);
    EXPECT_EQ(promptTitle, "Save a settings file");
    ASSERT_TRUE(r.confirmed);
    EXPECT_EQ(r.path, (dir / "existing.z8e").string());
}

// Double-clicking sub/ shows only "../", because sub is empty. The up button returns to the
// parent, and Down in the type box picks "All files", which adds b.psd. With mustExist, a typed
// missing name is refused with a message box. Double-clicking b.psd then confirms.
TEST_F(DesktopDialogs, OpenWalksFoldersChangesFilterAndInsistsOnExistingFiles) {
    request.title = "Open a settings file";
    request.mustExist = true;
    std::vector<std::string> inSub, allFiles;
    int refusals = 0;
    Step([&](Win top) { ClickRow(top, "sub/", true); }); // double-click enters the folder
    Step([&](Win top) {
        inSub = Rows(top);
        const Point up = ClientCentre(top, GetDlgItem(top, kFileUpId));
        hl::Click(top, up.x, up.y);
    });
    Step([&](Win top) {
        // Choose "All files" from the type list with the keyboard.
        SetFocus(GetDlgItem(top, kFileTypeId));
        hl::KeyPress(Key::Down);
    });
    Step([&](Win top) {
        allFiles = Rows(top);
        SetFocus(GetDlgItem(top, kFileNameId));
        hl::Type("missing.z8e");
        hl::KeyPress(Key::Return);
    });
    Step([&](Win) {
        ++refusals;
        hl::KeyPress(Key::Return); // dismiss "File not found"
    });
    Step([&](Win top) { ClickRow(top, "b.psd", true); });
    const FileDialogResult r = RunFileDialog(request);
    EXPECT_EQ(inSub, (std::vector<std::string>{"../"}));
    // Even under "All files" the dot-prefixed file stays out. Files appear ignoring case: b,
    // existing, Lake.
    EXPECT_EQ(allFiles, (std::vector<std::string>{"../", "sub/", "b.psd", "existing.z8e", "Lake.Z8E"}));
    EXPECT_EQ(refusals, 1);
    ASSERT_TRUE(r.confirmed);
    EXPECT_EQ(r.path, (dir / "b.psd").string());
}

// Escape cancels even when a name was proposed, and the result then carries an empty path.
TEST_F(DesktopDialogs, CancelReturnsNothing) {
    request.fileName = "existing.z8e";
    Step([&](Win) { hl::KeyPress(Key::Escape); });
    const FileDialogResult r = RunFileDialog(request);
    EXPECT_FALSE(r.confirmed);
    EXPECT_TRUE(r.path.empty());
}

// ---- the template extension and its hook ----

constexpr ControlTemplate kExtensionControls[] = {
    {ControlClass::Static, 1119, 0, 0, 204, 74, "", kVisible},
    {ControlClass::Static, 123, 209, 14, 64, 57, "", kVisible},
};
// The extension is 275 x 75 dialog units. Control 1119 is the placeholder static that marks where
// the standard controls go, and control 123 is the preview.
constexpr DialogTemplate kExtension{"", 275, 75, kDialogUnits, kExtensionControls};
constexpr Color kThumb = Rgb(201, 13, 77);

// PreviewHook is a plain function with no context argument, so it records into this global, and
// the test resets it to {} first.
struct HookLog {
    LParam initParam = 0;
    std::vector<std::string> selected;
    int folderChanges = 0;
};
HookLog gHook;

// Returns 1 for the messages it handles and 0 for all others. InitDialog delivers hookParam in lp.
// HiWord(wp) of Notify tells a selection change from a folder change.
intptr_t PreviewHook(Win w, Msg m, WParam wp, LParam lp) {
    switch (m) {
    case Msg::InitDialog: gHook.initParam = lp; return 1;
    case Msg::CtlColorStatic: // the hook paints control 123 itself
        *reinterpret_cast<Brush*>(wp) = kNullBrush;
        return 1;
    case Msg::Notify:
        if (HiWord(wp) == kFileSelectionChanged) gHook.selected.push_back(FileDialogSelectedPath(w));
        if (HiWord(wp) == kFileFolderChanged) ++gHook.folderChanges;
        return 1;
    case Msg::Paint: FillRect(*reinterpret_cast<Canvas*>(wp), GetWindowRect(GetDlgItem(w, 123)), kThumb); return 1;
    default: return 0;
    }
}

// 209 units are 314 pixels, and the 204-unit placeholder of 306 pixels is widened to the 460-pixel
// standard area. Everything to its right, and the window, therefore move or grow by 154: the
// preview's left edge is 314 + 154 = 468.
TEST_F(DesktopDialogs, ExtensionSitsBesideTheStandardControlsAndHearsSelections) {
    gHook = {};
    request.title = "Open a settings file";
    request.extension = &kExtension;
    request.extensionPlaceholder = 1119;
    request.hook = PreviewHook;
    request.hookParam = 4242;
    Rect preview, window;
    Color thumbPixel;
    Step([&](Win top) {
        window = GetWindowRect(top);
        const Win control = GetDlgItem(top, 123);
        preview = GetWindowRect(control);
        UpdateWindow(top);
        const Point p = ClientCentre(top, control);
        thumbPixel = GetSurface(top)->At(p.x, p.y);
        ClickRow(top, "existing.z8e");
    });
    // A single click on a folder reports the folder's path without the trailing '/'; the second
    // expected selection checks this.
    Step([&](Win top) { ClickRow(top, "sub/"); });
    // Escape cancels, and the dialog's result is ignored; only what the hook recorded is checked.
    Step([&](Win) { hl::KeyPress(Key::Escape); });
    RunFileDialog(request);
    EXPECT_EQ(gHook.initParam, 4242);
    // 209 units are 314 pixels; the 306-pixel placeholder grew to the 460-pixel standard area.
    EXPECT_EQ(preview.left, 314 + (460 - 306));
    EXPECT_EQ(window.Width(), DialogUnitsToPixelsX(275) + (460 - 306));
    EXPECT_EQ(thumbPixel, kThumb);
    ASSERT_EQ(gHook.selected.size(), 2u);
    EXPECT_EQ(gHook.selected[0], (dir / "existing.z8e").string());
    EXPECT_EQ(gHook.selected[1], (dir / "sub").string());
    EXPECT_GE(gHook.folderChanges, 1);
}

// ---- colour chooser ----

TEST(DesktopColour, StartsAtTheColourAndReturnsTheChoice) {
    hl::Reset();
    // Sixteen white slots let the test see exactly which slot an added custom colour takes.
    Color custom[16];
    for (Color& c : custom) c = kWhite;
    // OK straight away gives the starting colour back.
    Step([](Win) { hl::KeyPress(Key::Return); });
    // Pressing Return at once confirms the starting colour unchanged.
    ColourChoice c = ChooseColour(0, Rgb(12, 34, 56), custom, "- Choose a colour -");
    ASSERT_TRUE(c.confirmed);
    EXPECT_EQ(c.colour, Rgb(12, 34, 56));

    // The red box has the focus: replace 12 by 200, keep it as a custom colour, OK.
    hl::Reset();
    Color shown{};
    Step([&](Win top) {
        // Two backspaces erase "12" from the red box before typing 200.
        hl::KeyPress(Key::Backspace);
        hl::KeyPress(Key::Backspace);
        hl::Type("200");
        hl::KeyPress(Key::Tab); // to Green
        hl::KeyPress(Key::Tab); // to Blue
        hl::KeyPress(Key::Tab); // to "Add to custom colours"
        hl::KeyPress(Key::Space);
        (void)top;
    });
    Step([&](Win top) {
        UpdateWindow(top);
        shown = GetSurface(top)->At(232 + 65, 28 + 30); // the preview swatch
        hl::KeyPress(Key::Tab);                         // from the custom-colour button to OK
        hl::KeyPress(Key::Return);
    });
    c = ChooseColour(0, Rgb(12, 34, 56), custom, "- Choose a colour -");
    ASSERT_TRUE(c.confirmed);
    EXPECT_EQ(c.colour, Rgb(200, 34, 56));
    EXPECT_EQ(shown, Rgb(200, 34, 56));
    // The added colour goes into the first slot, and the second slot stays white.
    EXPECT_EQ(custom[0], Rgb(200, 34, 56));
    EXPECT_EQ(custom[1], kWhite);

    // A click on the first basic swatch, then Cancel: nothing is chosen.
    hl::Reset();
    Step([](Win top) {
        // The click at (12, 30) picks the first basic swatch, but Escape cancels, so nothing is
        // confirmed.
        hl::Click(top, 12, 30);
        hl::KeyPress(Key::Escape);
    });
    EXPECT_FALSE(ChooseColour(0, Rgb(1, 2, 3), custom, "x").confirmed);
}

// ---- default viewer ----

// A logging xdg-open first on PATH: it writes its argument count and first argument to `log`.
class DesktopViewer : public ::testing::Test {
protected:
    // Writes a shell script named xdg-open and puts its folder first on PATH, so the viewer call
    // runs it. The script prints the argument count and the first argument. TearDown puts the old
    // PATH back.
    void SetUp() override {
        const char* scratch = std::getenv("ONDEX_SCRATCH");
        const fs::path bin = fs::path(scratch ? scratch : "/tmp") / "viewer-bin";
        fs::create_directories(bin);
        log = bin / "args.txt";
        {
            std::ofstream script(bin / "xdg-open");
            // The script writes to a .tmp file and then renames it, so the polling loop never
            // reads a half-written log.
            script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << log.string() << ".tmp\"\nmv \"" << log.string()
                   << ".tmp\" \"" << log.string() << "\"\n";
        }
        // owner_all makes the script executable for its owner.
        fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

    fs::path log;
    std::string oldPath;
};

// Shell metacharacters arrive unchanged as a single argument, so the count is 1. A leading '-'
// gets "./" in front, so the path cannot be read as an option.
TEST_F(DesktopViewer, PathTravelsAsOneArgumentWithoutAShell) {
    const struct {
        std::string given, expected;
    } cases[] = {
        {"/tmp/a lake; rm -rf $(echo x) `id`.html", "/tmp/a lake; rm -rf $(echo x) `id`.html"},
        {"-gallery.html", "./-gallery.html"},
    };
    for (const auto& c : cases) {
        // Deleting the log first makes the poll wait for this call's output; it waits up to 500 x
        // 10 ms = 5 s.
        fs::remove(log);
        ASSERT_TRUE(OpenWithDefaultViewer(c.given));
        for (int i = 0; i < 500 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(log);
        std::string count, arg;
        std::getline(in, count);
        std::getline(in, arg);
        EXPECT_EQ(count, "1");
        EXPECT_EQ(arg, c.expected);
    }
    // An empty path fails, and so does a PATH on which no xdg-open can be found.
    EXPECT_FALSE(OpenWithDefaultViewer(""));
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(OpenWithDefaultViewer("/tmp/x.html"));
    setenv("PATH", oldPath.c_str(), 1);
}

// The call runs on a detached thread so a hang cannot stall the test. The result lives in a
// shared_ptr, so the thread may still write to it after the test returns. SIG_DFL is restored
// before the check so later tests handle children normally.
TEST_F(DesktopViewer, IgnoredChildSignalFailsInsteadOfWaitingForever) {
    // With SIGCHLD ignored the kernel reaps the child and waitpid() can only fail (ECHILD).
    std::signal(SIGCHLD, SIG_IGN);
    const auto result = std::make_shared<std::atomic<int>>(-1);
    std::thread([result] { *result = OpenWithDefaultViewer("/tmp/x.html") ? 1 : 0; }).detach();
    for (int i = 0; i < 500 && *result < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::signal(SIGCHLD, SIG_DFL);
    EXPECT_EQ(*result, 0) << "-1: still waiting for the child after 5 s";
}

// Selects the headless backend once before any test and calls Shutdown after the last one.
class HeadlessEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(SelectBackend("headless")); }
    void TearDown() override { Shutdown(); }
};
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HeadlessEnvironment);

} // namespace
