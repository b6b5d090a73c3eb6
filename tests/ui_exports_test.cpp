// The dialog's exports through the real module: the PSD button's size dialog, save
// dialog and progress box (on screen before the work, percentage, cancel), and the
// runner's guard against a second job.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "export/psd_export.h"
#include "psd_fixture.h"
#include "ui/progress_box.h"
#include "ui/psd_command.h"
#include "ui_fixture.h"

namespace {

class UiExports : public UiDialog {};

std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void TypeInto(int id, const std::string& text) {
    SetFocus(Item(id));
    EditSetSelection(Item(id), 0, -1);
    hl::KeyPress(Key::Delete);
    hl::Type(text);
}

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
        DialogSession s(120, 90);
        bool chosen = false;
        s.Then([&] { PostMessage(Dlg(), Msg::Command, MakeWParam(kIdPsd, kClicked), 0); });
        s.Then([&] {
            ASSERT_EQ(GetWindowText(Dlg()), "PSD export");
            EXPECT_EQ(GetWindowText(Item(kSizeWidthId)), "120");
            EXPECT_EQ(GetWindowText(Item(kSizeHeightId)), "90");
            if (c.mode) PostMessage(Dlg(), Msg::Command, MakeWParam(kSizeModeFirstId + c.mode - 1, kClicked), 0);
        });
        s.Then([&] {
            if (!c.w.empty()) TypeInto(kSizeWidthId, c.w);
        });
        s.Then([&] {
            if (!c.h.empty()) TypeInto(kSizeHeightId, c.h);
        });
        s.Then([&] {
            chosen = true;
            PostMessage(Dlg(), Msg::Command, MakeWParam(kIdOk, kClicked), 0);
        });
        s.Then([&] {
            EXPECT_EQ(GetWindowText(Dlg()), "Save a PSD file");
            EXPECT_EQ(GetWindowText(GetDlgItem(Dlg(), kFileNameId)), "Ondex result.psd");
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
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "whole");
        const fs::path target = folder / (cancel ? "cancelled.psd" : "result.psd");
        DialogSession s(150, 100);
        if (cancel) s.host.abortAnswer = [](int call) { return call > 3; };
        s.Press(kIdPsd);
        s.Then([&] { PostMessage(Dlg(), Msg::Command, MakeWParam(kSizeModeFirstId + 2, kClicked), 0); });
        s.Then([&] { TypeInto(kSizeWidthId, "37"); });
        s.Then([&] { TypeInto(kSizeHeightId, "23"); });
        s.Then([&] { PostMessage(Dlg(), Msg::Command, MakeWParam(kIdOk, kClicked), 0); });
        s.Then([&] { ChooseFile(target.string()); });
        s.Then([&] {
            ASSERT_TRUE(ProgressBoxOpen());
            EXPECT_EQ(Dlg(), ProgressBoxWindow()) << "on screen, in front";
            EXPECT_EQ(GetWindowText(GetDlgItem(Dlg(), kProgressStatusId)), "Starting the export");
            EXPECT_FALSE(fs::exists(target)) << "nothing before the timer";
            EXPECT_TRUE(Dialog().busy);
            bool cancelledAgain = false;
            EXPECT_EQ(RunExportJob(Dialog().g, Dlg(), kJobPsdExport, "x.psd", &cancelledAgain), kRunnerBusy);
            EXPECT_FALSE(cancelledAgain);
            // the main dialog's OK waits while the export runs
            PostMessage(Dialog().window, Msg::Command, MakeWParam(kIdOkButton, kClicked), 0);
        });
        s.Then([&] {
            EXPECT_EQ(Dlg(), ProgressBoxWindow()) << "OK was ignored";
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
            EXPECT_EQ(fs::directory_iterator(folder) == fs::directory_iterator(), cancel) << "no temporary file left";
            s.host.abortAnswer = [](int) { return false; }; // the run itself goes on
        });
        s.Ok();
        EXPECT_EQ(s.Run(), noErr);
        if (!cancel) {
            const psdtest::Document d = psdtest::ReadDocument(Bytes(target));
            EXPECT_EQ(d.width, 37u);
            EXPECT_EQ(d.height, 23u);
            EXPECT_EQ(d.depth, 8);
        }
        fs::remove(target);
    }
}

} // namespace
