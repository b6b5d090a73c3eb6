// The filter's small boxes through the desktop layer; the host's window arrives as
// the plug-in interface's opaque platform data.
#include "ui/boxes.h"

#include "host/filter_globals.h"
#include "platform/desktop/common_dialogs.h"
#include "ui/about_box.h"
#include "ui/info_box.h"

int ShowAboutBox(void* ownerWindow) { return RunAboutBox(desk::WinFromPlatformData(ownerWindow)); }

int ShowInfoBox(void* ownerWindow, void* mainDialog) {
    return RunInfoBox(desk::WinFromPlatformData(ownerWindow), desk::WinFromPlatformData(mainDialog));
}

// Checks for a display before anything else; the owner falls back to 0 (the screen) when g or its
// record is null.
void ShowRefusalMessage(FilterGlobals* g) {
    if (!desk::DisplayAvailable()) {
        desk::ReportNoDisplay("the refusal message");
        return;
    }
    const desk::Win owner = g && g->record ? desk::WinFromPlatformData(g->record->platformData) : 0;
    desk::MessageBox(owner,
                     "Ondex cannot work on multichannel images.\n"
                     "Convert the image to RGB or greyscale and apply the filter again.",
                     "Ondex", desk::kMbOk | desk::kMbIconWarning);
}

// Posts rather than sends Close, so each box ends inside its own modal loop; the window check
// skips a box whose handle has not been set yet by its InitDialog.
void CloseAuxiliaryBoxes() {
    if (AboutBoxOpen() && AboutBoxWindow()) desk::PostMessage(AboutBoxWindow(), desk::Msg::Close, 0, 0);
    if (InfoBoxOpen() && InfoBoxWindow()) desk::PostMessage(InfoBoxWindow(), desk::Msg::Close, 0, 0);
}
