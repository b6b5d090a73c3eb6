/*
 * Shared message handling and modal launch for the picture boxes: a white background, any command
 * ends the box, and a failure to open becomes one stderr line and kMessageShown.
 */
#include "ui/picture_box.h"

#include <cstdio>

bool PictureBoxMessage(desk::Win w, desk::Msg m, desk::WParam wp, intptr_t* result) {
    switch (m) {
    case desk::Msg::EraseBackground:
        desk::FillRect(*reinterpret_cast<desk::Canvas*>(wp), desk::GetClientRect(w), desk::kWhite);
        break;
    case desk::Msg::CtlColorStatic: *reinterpret_cast<desk::Brush*>(wp) = desk::SolidBrush(desk::kWhite); break;
    // The command's low word becomes the box's result, so any button ends it; Close ends it as
    // Cancel.
    case desk::Msg::Command: desk::EndDialog(w, desk::LoWord(wp)); break;
    case desk::Msg::Close: desk::EndDialog(w, desk::kIdCancel); break;
    default: return false;
    }
    *result = 1;
    return true;
}

int RunPictureBox(const desk::DialogTemplate& box, desk::Win owner, desk::DialogProc proc, const char* what) {
    if (!desk::DisplayAvailable()) {
        desk::ReportNoDisplay(what);
        return kMessageShown;
    }
    const intptr_t result = desk::DialogBox(box, owner, proc, static_cast<desk::LParam>(owner));
    // A failed box with no error text counts as noErr.
    if (result == desk::kDialogFailed && !desk::LastError().empty()) {
        std::fprintf(stderr, "Ondex: cannot open %s: %s\n", what, desk::LastError().c_str());
        return kMessageShown;
    }
    return noErr;
}
