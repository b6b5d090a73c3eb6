// The main dialog's file dialogs through the real module: the settings files' open
// dialog shows the selected file's thumbnail beside the list, the placeholder ramp for
// anything else; one file dialog at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings_fixture.h"
#include "ui/open_preview.h"
#include "ui_fixture.h"

namespace {

class UiFileDialogs : public UiDialog {};

// Clicks the row of the open dialog's list that shows `text`.
void ClickRow(const std::string& text) {
    const Win top = Dlg();
    const Win list = GetDlgItem(top, kFileListId);
    for (int i = 0; i < ListCount(list); ++i) {
        if (ListGetText(list, i) != text) continue;
        const Point p = MapPoint(list, top, Point{20, 1 + (i - ListTopIndex(list)) * 14 + 7});
        hl::Click(top, p.x, p.y);
        return;
    }
    ADD_FAILURE() << "no row " << text;
}

// What the preview control shows: its centre pixel and the pixel 40 rows below the
// picture's top (the placeholder's 255 - 40 there).
struct Shown {
    Color centre, row40;
};
Shown PreviewPixels() {
    const Win top = Dlg();
    UpdateWindow(top);
    const Win control = GetDlgItem(top, kOpenPreviewId);
    const Rect r = GetClientRect(control);
    const Point c = MapPoint(control, top, Point{r.Width() / 2, r.Height() / 2});
    const Point p40 = MapPoint(control, top, Point{r.Width() / 2, (r.Height() - 88) / 2 + 40});
    return {GetSurface(top)->At(c.x, c.y), GetSurface(top)->At(p40.x, p40.y)};
}

TEST_F(UiFileDialogs, OpenDialogPreviewsSettingsFiles) {
    const fs::path folder = TestFolder("open-preview");
    const uint8_t red[3] = {210, 30, 40};
    ASSERT_EQ(fixture::SavePreset((folder / "red.z8e").string(), red), 0);
    ASSERT_EQ(fixture::SavePreset((folder / "bare.z8e").string(), nullptr), 0);
    fs::create_directories(folder / "sub.z8e.d");
    const Color ramp40 = Rgb(215, 215, 215);

    DialogSession s(120, 90);
    Shown opened{}, onRed{}, onBare{}, onFolder{};
    s.Then([&] { std::snprintf(s.P().fileNames[0], kPathChars, "%s/", folder.c_str()); });
    s.Press(kIdLoad);
    s.Then([&] {
        opened = PreviewPixels();
        ClickRow("red.z8e");
    });
    s.Then([&] {
        onRed = PreviewPixels();
        // a second file dialog while this one is open: nothing happens
        PostMessage(Dialog().window, Msg::Command, MakeWParam(kIdSave, kClicked), 0);
        ClickRow("bare.z8e");
    });
    s.Then([&] {
        EXPECT_EQ(GetWindowText(Dlg()), "Open a settings file") << "no second dialog";
        onBare = PreviewPixels();
        ClickRow("sub.z8e.d/");
    });
    s.Then([&] {
        onFolder = PreviewPixels();
        hl::KeyPress(Key::Escape);
    });
    s.Ok();
    EXPECT_EQ(s.Run(), noErr);
    EXPECT_EQ(opened.row40, ramp40) << "the placeholder before any selection";
    EXPECT_NEAR(onRed.centre.r, 210, 6);
    EXPECT_NEAR(onRed.centre.g, 30, 6);
    EXPECT_NEAR(onRed.centre.b, 40, 6);
    EXPECT_EQ(onBare.row40, ramp40) << "a settings file without a thumbnail";
    EXPECT_EQ(onFolder.row40, ramp40) << "a folder, even with .z8e in its name";
}

} // namespace
