// The dialog's exports through the real module: the PSD button's size dialog, save
// dialog and progress box (on screen before the work, percentage, cancel), and the
// runner's guard against a second job.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/psd_export.h"
#include "psd_fixture.h"
#include "settings_fixture.h"
#include "ui/gallery_command.h"
#include "ui/progress_box.h"
#include "ui/psd_command.h"
#include "ui_fixture.h"

namespace {

// Drives the dialog's PSD and gallery exports headlessly through DialogSession: each test queues
// steps that run while the modal loop waits for input, so each step sees whichever window the
// previous step's input opened. The size test walks the PSD size dialog through four mode and size
// cases, escapes the save dialog, and reads what was stored in the parameter block. The progress
// test runs the PSD export whole, stopped by the host's abort callback, and stopped by the box's
// Cancel. It then checks the box, the busy guard, the status text and the document written. The
// gallery test puts a fake xdg-open first on PATH and checks the page, its images and what the
// viewer was asked to open.
class UiExports : public UiDialog {};

// Reads the whole file as raw bytes in binary mode, for psdtest::ReadDocument.
std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces an edit's text the way a user would: focus, select all (0 to -1), Delete, then
// keystrokes. This makes the dialog's own edit handlers run, which the mode switch in the second
// size case depends on.
void TypeInto(int id, const std::string& text) {
    SetFocus(Item(id));
    EditSetSelection(Item(id), 0, -1);
    hl::KeyPress(Key::Delete);
    hl::Type(text);
}

// With the 120 x 90 rectangle, proportions mode ties width to height: typing width 60 gives 60 *
// 90 / 120 = 45. Custom mode keeps each side within limits, so 1 becomes 2 and 40000 becomes
// 30000.
TEST_F(UiExports, SizeDialogModesAndClamps) {
    struct Case {
        int mode;              // radio to press, 0 for none
        std::string w, h;      // typed, "" for none
        int32_t mode2, w2, h2; // stored
    };
    // filter rectangle 120 x 90
    const Case cases[] = {
        {0, "", "", 1, 120, 90},        // input size as shown
        {0, "64", "", 3, 64, 90},       // typing in mode 1 switches to custom
        {2, "60", "", 2, 60, 45},       // proportions: the height follows
        {3, "1", "40000", 3, 2, 30000}, // clamped
    };
    for (const Case& c : cases) {
        // A fresh session per case, so no case starts from a previous case's stored sizes or open
        // windows.
        DialogSession s(120, 90);
        bool chosen = false;
        s.Then([&] { PostMessage(Dlg(), Msg::Command, MakeWParam(kIdPsd, kClicked), 0); });
        s.Then([&] {
            ASSERT_EQ(GetWindowText(Dlg()), "PSD export");
            EXPECT_EQ(GetWindowText(Item(kSizeWidthId)), "120");
            EXPECT_EQ(GetWindowText(Item(kSizeHeightId)), "90");
            // The radio ids are consecutive from kSizeModeFirstId, so mode m is kSizeModeFirstId +
            // m - 1. Mode 0 leaves the preselected first mode.
            if (c.mode) PostMessage(Dlg(), Msg::Command, MakeWParam(kSizeModeFirstId + c.mode - 1, kClicked), 0);
        });
        s.Then([&] {
            if (!c.w.empty()) TypeInto(kSizeWidthId, c.w);
        });
        s.Then([&] {
            if (!c.h.empty()) TypeInto(kSizeHeightId, c.h);
        });
        s.Then([&] {
            // Set only if the steps got this far; checked after the run, to show the size dialog
            // accepted OK.
            chosen = true;
            PostMessage(Dlg(), Msg::Command, MakeWParam(kIdOk, kClicked), 0);
        });
        s.Then([&] {
            EXPECT_EQ(GetWindowText(Dlg()), "Save a PSD file");
            EXPECT_EQ(GetWindowText(GetDlgItem(Dlg(), kFileNameId)), "Ondex result.psd");
            // Escaping the save dialog must still leave the chosen size and export command in the
            // parameter block, which the next step checks.
            hl::KeyPress(Key::Escape);
        });
        s.Then([&] {
            EXPECT_EQ(s.P().psdSizeMode, c.mode2) << c.w << " " << c.h;
            EXPECT_EQ(s.P().psdWidth, c.w2);
            EXPECT_EQ(s.P().psdHeight, c.h2);
            EXPECT_EQ(s.P().exportCommand, kPsdExportCommand);
        });
        s.Ok();
        EXPECT_EQ(s.Run(), noErr);
        EXPECT_TRUE(chosen);
    }
}

// The box is up, says so, and holds the main dialog, before the export starts a second
// later; the document comes out at the chosen size; a cancel leaves no file.
TEST_F(UiExports, PsdUnderTheProgressBox) {
    const fs::path folder = TestFolder("psd-from-dialog");
    enum Way { Whole, HostCancel, BoxCancel };
    for (const Way way : {Whole, HostCancel, BoxCancel}) {
        SCOPED_TRACE(way == Whole ? "whole" : way == HostCancel ? "the host's cancel" : "the box's Cancel");
        const bool cancel = way != Whole;
        const fs::path target = folder / (cancel ? "cancelled.psd" : "result.psd");
        DialogSession s(150, 100);
        // what the box says while the bands are rendered, seen at the host's cancel tests
        std::vector<std::string> said;
        // Called by the host for each abort poll. While the box is open, it records the box's
        // status text. Only for HostCancel does it answer cancel, and only for call numbers above
        // 3, so some bands render first.
        s.host.abortAnswer = [&](int call) {
            if (ProgressBoxOpen()) said.push_back(GetWindowText(GetDlgItem(ProgressBoxWindow(), kProgressStatusId)));
            return way == HostCancel && call > 3;
        };
        s.Press(kIdPsd);
        // The third mode keeps width and height independent, so 37 x 23 is stored as typed rather
        // than scaled to 150 x 100.
        s.Then([&] { PostMessage(Dlg(), Msg::Command, MakeWParam(kSizeModeFirstId + 2, kClicked), 0); });
        s.Then([&] { TypeInto(kSizeWidthId, "37"); });
        s.Then([&] { TypeInto(kSizeHeightId, "23"); });
        s.Then([&] { PostMessage(Dlg(), Msg::Command, MakeWParam(kIdOk, kClicked), 0); });
        s.Then([&] { ChooseFile(target.string()); });
        // The runner waits kRunnerDelayMs before working, so at this point the box is up but no
        // file exists yet.
        s.Then([&] {
            ASSERT_TRUE(ProgressBoxOpen());
            EXPECT_EQ(Dlg(), ProgressBoxWindow()) << "on screen, in front";
            EXPECT_EQ(GetWindowText(GetDlgItem(Dlg(), kProgressStatusId)), "Starting the export");
            EXPECT_FALSE(fs::exists(target)) << "nothing before the timer";
            EXPECT_TRUE(Dialog().busy);
            bool cancelledAgain = false;
            // A second job while busy is refused with kRunnerBusy and must leave the caller's
            // cancel flag untouched.
            EXPECT_EQ(RunExportJob(Dialog().g, Dlg(), kJobPsdExport, "x.psd", &cancelledAgain), kRunnerBusy);
            EXPECT_FALSE(cancelledAgain);
            // the main dialog's OK waits while the export runs
            PostMessage(Dialog().window, Msg::Command, MakeWParam(kIdOkButton, kClicked), 0);
        });
        s.Then([&] {
            EXPECT_EQ(Dlg(), ProgressBoxWindow()) << "OK was ignored";
            if (way == BoxCancel) {
                const Rect r = GetWindowRect(GetDlgItem(Dlg(), kProgressCancelId));
                // A real click at the button's centre, so the box's own mouse handling sees the
                // press.
                hl::Click(Dlg(), Centre(r).x, Centre(r).y);
            }
        });
        s.Then([&] {
            if (way == BoxCancel) {
                EXPECT_EQ(GetWindowText(GetDlgItem(Dlg(), kProgressStatusId)), "Cancelling the export...");
            }
            // Moving the headless clock past the runner's delay fires its timer. The export then
            // runs to its end or its cancel before the next step.
            hl::AdvanceClock(kRunnerDelayMs);
        });
        s.Then([&] {
            EXPECT_FALSE(ProgressBoxOpen());
            EXPECT_EQ(Dlg(), Dialog().window) << "the dialog stays open";
            EXPECT_FALSE(Dialog().busy);
            if (cancel) {
                EXPECT_FALSE(fs::exists(target));
                EXPECT_NE(std::string(s.P().statusText).find("cancelled"), std::string::npos);
            } else {
                EXPECT_EQ(std::string(s.P().statusText), "result.psd written");
            }
            // A cancelled run must leave the folder empty, and a whole run must leave only
            // result.psd. The previous iteration's file is removed at the end of each loop.
            EXPECT_EQ(fs::directory_iterator(folder) == fs::directory_iterator(), cancel) << "no temporary file left";
            s.host.abortAnswer = [](int) { return false; }; // the run itself goes on
            if (way == Whole) {
                ASSERT_FALSE(said.empty());
                // Each status reads like "42%": stoi takes the leading digits. The values must not
                // fall, must stay at or below 100, and must end above 50.
                int last = -1;
                for (const std::string& text : said) {
                    ASSERT_TRUE(!text.empty() && text.back() == '%') << text;
                    const int percent = std::stoi(text);
                    EXPECT_GE(percent, last);
                    EXPECT_LE(percent, 100);
                    last = percent;
                }
                EXPECT_GT(last, 50) << "the percentage moves on";
            }
        });
        s.Ok();
        EXPECT_EQ(s.Run(), noErr);
        if (!cancel) {
            // The written document must have the custom 37 x 23 size and 8 bits per channel.
            const psdtest::Document d = psdtest::ReadDocument(Bytes(target));
            EXPECT_EQ(d.width, 37u);
            EXPECT_EQ(d.height, 23u);
            EXPECT_EQ(d.depth, 8);
        }
        // Removed so the next iteration's empty-folder check starts clean.
        fs::remove(target);
    }
}

// A viewer that only notes what it was asked to open.
fs::path FakeViewer(const fs::path& folder) {
    // A shell script named xdg-open that writes its first argument to opened.tmp and then renames
    // it to opened. The poller therefore never reads a half-written file.
    const fs::path bin = folder / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (folder / "opened").string()
                                    << ".tmp\" && mv \"" << (folder / "opened").string() << ".tmp\" \""
                                    << (folder / "opened").string() << "\"\n";
    // owner_all includes execute, so the module can run the script.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    return bin;
}

TEST_F(UiExports, GalleryPageFromAFolderOfPresets) {
    const fs::path folder = TestFolder("gallery-from-dialog");
    const fs::path presets = folder / "presets";
    fs::create_directories(presets);
    uint8_t rgb[88 * 88 * 3];
    // i * 7 cut to a byte gives a varied pattern rather than a flat colour.
    for (int i = 0; i < 88 * 88 * 3; ++i) rgb[i] = static_cast<uint8_t>(i * 7);
    // The uppercase extension must be picked up too: storm.jpg is expected below.
    for (const char* name : {"calm.z8e", "storm.Z8E"})
        ASSERT_EQ(fixture::SavePreset((presets / name).string(), rgb), 0);
    // Not a preset; no notes.jpg may be produced.
    std::ofstream(presets / "notes.txt") << "not a preset";
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Prepending puts the fake viewer ahead of any real one when the module looks up xdg-open.
    setenv("PATH", (FakeViewer(folder).string() + ":" + oldPath).c_str(), 1);

    DialogSession s(120, 90);
    std::string openTitle, saveTitle, proposed;
    s.Press(kIdGallery);
    s.Then([&] {
        openTitle = GetWindowText(Dlg());
        ChooseFile((presets / "calm.z8e").string());
    });
    s.Then([&] {
        saveTitle = GetWindowText(Dlg());
        proposed = GetWindowText(GetDlgItem(Dlg(), kFileNameId));
        // No extension is typed, so the module must add .html.
        ChooseFile((folder / "page").string());
    });
    s.Then([&] { EXPECT_EQ(std::string(s.P().statusText), "page.html written"); });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
    // Restored before the assertions, so an ASSERT that returns early cannot leave PATH changed.
    setenv("PATH", oldPath.c_str(), 1);

    EXPECT_NE(openTitle.find("settings file"), std::string::npos);
    EXPECT_EQ(saveTitle, "Save an HTML page");
    EXPECT_EQ(proposed, kDefaultGalleryPage);
    EXPECT_EQ(std::string(s.P().fileNames[1]), folder.string() + "/") << "the page's folder, for the next export";
    EXPECT_EQ(std::string(s.P().fileNames[2]), presets.string() + "/") << "the presets folder, kept";
    ASSERT_TRUE(fs::exists(folder / "page.html")) << "the default extension is added";
    for (const char* f : {"calm.jpg", "storm.jpg", "top.gif", "left.gif", "right.gif", "bottom.gif"})
        EXPECT_TRUE(fs::exists(folder / "web_images" / f)) << f;
    EXPECT_FALSE(fs::exists(folder / "web_images" / "notes.jpg"));
    // the viewer is started detached: poll for its note
    for (int i = 0; i < 2000 && !fs::exists(folder / "opened"); ++i) usleep(5000);
    std::ifstream opened(folder / "opened");
    const std::string asked{std::istreambuf_iterator<char>(opened), {}};
    EXPECT_EQ(asked, (folder / "page.html").string());
}

} // namespace
