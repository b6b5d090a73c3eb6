// The about box: its template, its pictures and the white background.
#include "ui/about_box.h"

#include "resources/bitmaps.h"
#include "ui/picture_box.h"

namespace {

enum AboutIds { kIdTagline = 200, kIdVersion = 201 };

// Pixel size of the box converted from dialog units; the OK button's row below is centred with
// these, e.g. left = (kWidth - 75) / 2, and sits 37 pixels above the bottom edge.
constexpr int kWidth = desk::DialogUnitsToPixelsX(194), kHeight = desk::DialogUnitsToPixelsY(249);

// Pixels of the client area (291 x 405): the pictures in a column, then the texts and OK.
constexpr desk::ControlTemplate kControls[] = {
    {desk::ControlClass::Static, kAboutTitleBitmap, 10, 10, 271, 48, "", desk::kVisible},
    {desk::ControlClass::Static, kAboutSceneBitmap, 10, 66, 271, 120, "", desk::kVisible},
    {desk::ControlClass::Static, kAboutWaterBitmap, 10, 186, 271, 80, "", desk::kVisible},
    {desk::ControlClass::Static, kIdTagline, 10, 280, 271, 16, "Draws lying water", desk::kVisible | desk::kTextCentre},
    {desk::ControlClass::Static, kIdVersion, 10, 300, 271, 16, "Version 1.0 of the Varnholt filters",
     desk::kVisible | desk::kTextCentre},
    {desk::ControlClass::PushButton, desk::kIdOk, (kWidth - 75) / 2, kHeight - 37, 75, 25, "OK",
     desk::kVisible | desk::kTabStop | desk::kDefaultButton},
};

constexpr desk::DialogTemplate kAboutBox{"About Ondex", kWidth, kHeight, desk::kSystemMenu, kControls};

// Set only while the box is initialised and cleared when RunAboutBox returns, so AboutBoxWindow
// gives 0 before InitDialog and after the box ends.
desk::Win gAboutWindow = 0;
bool gAboutOpen = false;

// InitDialog loads each of the three bitmaps into the static control that carries the same id;
// every other message goes to PictureBoxMessage, and 0 is returned for messages it does not
// handle.
intptr_t AboutProc(desk::Win w, desk::Msg m, desk::WParam wp, desk::LParam lp) {
    switch (m) {
    case desk::Msg::InitDialog:
        gAboutWindow = w;
        for (int16_t id : {kAboutTitleBitmap, kAboutSceneBitmap, kAboutWaterBitmap})
            desk::SetStaticPicture(desk::GetDlgItem(w, id), LoadPicture(kBitmapType, id));
        return 1;
    default: {
        intptr_t result = 0;
        return PictureBoxMessage(w, m, wp, &result) ? result : 0;
    }
    }
}

} // namespace

// The flag makes a second call while the box runs return noErr at once instead of opening another
// box; both globals are reset after RunPictureBox returns, whatever its status.
int RunAboutBox(desk::Win owner) {
    if (gAboutOpen) return noErr;
    gAboutOpen = true;
    const int status = RunPictureBox(kAboutBox, owner, AboutProc, "the about box");
    gAboutOpen = false;
    gAboutWindow = 0;
    return status;
}

bool AboutBoxOpen() { return gAboutOpen; }
desk::Win AboutBoxWindow() { return gAboutWindow; }
