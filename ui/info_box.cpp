// The information box: one picture on white, and a timer that closes the box once the
// main dialog is gone.
#include "ui/info_box.h"

#include "resources/bitmaps.h"
#include "ui/picture_box.h"

namespace {

constexpr int kWidth = desk::DialogUnitsToPixelsX(488), kHeight = desk::DialogUnitsToPixelsY(241);

// The single static control is centred in the box, using the picture's width and height.
constexpr desk::ControlTemplate kControls[] = {
    {desk::ControlClass::Static, kInfoBitmap, (kWidth - kInfoBitmapWidth) / 2, (kHeight - kInfoBitmapHeight) / 2,
     kInfoBitmapWidth, kInfoBitmapHeight, "", desk::kVisible},
};

constexpr desk::DialogTemplate kInfoBox{"Info", kWidth, kHeight, desk::kSystemMenu, kControls};

// These are shared by RunInfoBox and InfoProc, and are cleared again when the box ends.
desk::Win gInfoWindow = 0;
desk::Win gMainDialog = 0;
bool gInfoOpen = false;

intptr_t InfoProc(desk::Win w, desk::Msg m, desk::WParam wp, desk::LParam lp) {
    switch (m) {
    case desk::Msg::InitDialog:
        gInfoWindow = w;
        desk::SetStaticPicture(desk::GetDlgItem(w, kInfoBitmap), LoadPicture(kBitmapType, kInfoBitmap));
        // The check timer is armed once the box window exists.
        desk::SetTimer(w, kInfoCheckTimer, kInfoCheckMs);
        return 1;
    case desk::Msg::Timer:
        if (wp != kInfoCheckTimer) return 0;
        // The timer is stopped and armed again on each tick, so the main dialog is checked once
        // every kInfoCheckMs.
        desk::KillTimer(w, kInfoCheckTimer);
        // Once the main dialog's window no longer exists, the box closes itself as if cancelled.
        if (!desk::IsWindow(gMainDialog))
            desk::EndDialog(w, desk::kIdCancel);
        else
            desk::SetTimer(w, kInfoCheckTimer, kInfoCheckMs);
        return 1;
    case desk::Msg::Destroy: desk::KillTimer(w, kInfoCheckTimer); return 1;
    default: {
        intptr_t result = 0;
        // Every other message goes to the shared picture box handling; when it does not handle a
        // message, 0 is returned.
        return PictureBoxMessage(w, m, wp, &result) ? result : 0;
    }
    }
}

} // namespace

int RunInfoBox(desk::Win owner, desk::Win mainDialog) {
    // A second request while the box is open returns noErr and shows no second box.
    if (gInfoOpen) return noErr;
    gInfoOpen = true;
    gMainDialog = mainDialog;
    // The picture box's status is passed through; the globals are cleared afterwards whatever it
    // is.
    const int status = RunPictureBox(kInfoBox, owner, InfoProc, "the information box");
    gInfoOpen = false;
    gInfoWindow = 0;
    gMainDialog = 0;
    return status;
}

bool InfoBoxOpen() { return gInfoOpen; }
desk::Win InfoBoxWindow() { return gInfoWindow; }
