/*
 * Asks the user for the PSD document's size, then for a file, then runs the export under the
 * progress box and reports the outcome on the status line. The size dialog's state lives in
 * gChoice, which ChoosePsdSize resets before each opening and which SizeProc, FieldChanged and
 * DrawChoice all read. Its mode holds 1 to 3 and decides which of the three owner-drawn round
 * buttons is filled. Typing a width or height either turns input-size mode into custom or, in
 * proportions mode, recomputes the other side from the filter rectangle's ratio. OK stores the
 * mode and both field values in the parameter block.
 */
#include "ui/psd_command.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "export/psd_export.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "platform/desktop/common_dialogs.h"
#include "platform/status_codes.h"
#include "ui/dialog_files.h"
#include "ui/dialog_state.h"
#include "ui/main_dialog.h"
#include "ui/progress_box.h"

namespace {

using desk::ControlClass;

constexpr int kModes = 3;
// These mode numbers are what psdSizeMode stores; a control id maps to its mode as id -
// kSizeModeFirstId + 1.
constexpr int kModeInput = 1, kModeProportions = 2, kModeCustom = 3;
constexpr uint32_t kField = desk::kVisible | desk::kTabStop | desk::kBorder | desk::kDigitsOnly;
constexpr uint32_t kChoice = desk::kVisible | desk::kTabStop;

constexpr desk::ControlTemplate kControls[] = {
    {ControlClass::Static, 20, 16, 12, 240, 16, "Size of the PSD document:", desk::kVisible},
    {ControlClass::OwnerDrawButton, kSizeModeFirstId, 24, 34, 236, 18, "Same size as the input", kChoice},
    {ControlClass::OwnerDrawButton, kSizeModeFirstId + 1, 24, 54, 236, 18, "Same proportions as the output", kChoice},
    {ControlClass::OwnerDrawButton, kSizeModeFirstId + 2, 24, 74, 236, 18, "Custom size", kChoice},
    {ControlClass::Static, 21, 44, 102, 50, 16, "Width", desk::kVisible},
    {ControlClass::Edit, kSizeWidthId, 98, 100, 60, 20, "", kField},
    {ControlClass::Static, 22, 164, 102, 50, 16, "pixels", desk::kVisible},
    {ControlClass::Static, 23, 44, 128, 50, 16, "Height", desk::kVisible},
    {ControlClass::Edit, kSizeHeightId, 98, 126, 60, 20, "", kField},
    {ControlClass::Static, 24, 164, 128, 50, 16, "pixels", desk::kVisible},
    {ControlClass::PushButton, desk::kIdCancel, 96, 164, 76, 24, "Cancel", kChoice},
    {ControlClass::PushButton, desk::kIdOk, 184, 164, 76, 24, "OK", kChoice | desk::kDefaultButton},
};
constexpr desk::DialogTemplate kChoosePsdWithSize{"PSD export", 276, 200, desk::kSystemMenu, kControls};

struct SizeChoice {
    FilterGlobals* g;
    int mode;
    bool setting; // the dialog writes a field itself: not the user's typing
};
SizeChoice gChoice;

// A side is 0 for an empty filter rectangle; FieldChanged raises both to at least 1 before
// dividing.
int FilterWidth(const FilterGlobals* g) { return g->record->filterRect.right - g->record->filterRect.left; }
int FilterHeight(const FilterGlobals* g) { return g->record->filterRect.bottom - g->record->filterRect.top; }

// atoi reads an empty or non-numeric field as 0.
int FieldValue(desk::Win w, int id) { return std::atoi(desk::GetWindowText(desk::GetDlgItem(w, id)).c_str()); }
void SetField(desk::Win w, int id, int value) {
    // The flag is up only around the dialog's own write, so FieldChanged ignores any change notice
    // that this write raises.
    gChoice.setting = true;
    desk::SetWindowText(desk::GetDlgItem(w, id), std::to_string(value));
    gChoice.setting = false;
}

// All three buttons are repainted, because the old choice loses its dot and the new one gains it;
// DrawChoice reads gChoice.mode.
void SelectMode(desk::Win w, int mode) {
    gChoice.mode = mode;
    for (int i = 0; i < kModes; ++i) desk::Invalidate(desk::GetDlgItem(w, kSizeModeFirstId + i));
}

// A field typed into: input size becomes custom; proportions recompute the other side.
void FieldChanged(desk::Win w, int id) {
    if (gChoice.setting) return;
    // Typed sides no longer match the input, so the mode becomes custom, and the next test then
    // returns without recomputing.
    if (gChoice.mode == kModeInput) SelectMode(w, kModeCustom);
    if (gChoice.mode != kModeProportions) return;
    // Rounds to the nearest pixel: with a 400 by 300 filter, a typed width of 201 gives a height
    // of (201*300 + 200) / 400 = 151.
    const int64_t fw = std::max(FilterWidth(gChoice.g), 1), fh = std::max(FilterHeight(gChoice.g), 1);
    const int64_t v = FieldValue(w, id);
    if (id == kSizeWidthId)
        SetField(w, kSizeHeightId, static_cast<int>((v * fh + fw / 2) / fw));
    else
        SetField(w, kSizeWidthId, static_cast<int>((v * fw + fh / 2) / fh));
}

// A round choice: a ring, filled when it is the chosen mode, and its text.
void DrawChoice(const desk::DrawItemInfo& item) {
    const desk::Canvas& c = item.canvas;
    desk::FillRect(c, item.rect, desk::kFaceColor);
    const int cy = item.rect.top + item.rect.Height() / 2, cx = item.rect.left + 7;
    // Control 11 is chosen when the mode is 2.
    const bool chosen = item.controlId - kSizeModeFirstId + 1 == gChoice.mode;
    for (int y = -6; y <= 6; ++y)
        for (int x = -6; x <= 6; ++x) {
            // Squared distance from the centre: 20 to 36 draws the grey ring, about 4.5 to 6
            // pixels out; below 20 is the white inside; up to 8 is the dot of the chosen mode.
            const int d = x * x + y * y;
            if (d <= 36 && d >= 20)
                desk::SetPixel(c, {cx + x, cy + y}, desk::Rgb(90, 100, 112));
            else if (d < 20)
                desk::SetPixel(c, {cx + x, cy + y}, chosen && d <= 8 ? desk::Rgb(20, 60, 120) : desk::kWhite);
        }
    const desk::Font* font = desk::DialogFont();
    // The text starts right of the ring and is centred vertically on it.
    desk::DrawText(c, font, item.rect.left + 20, cy - desk::GetTextMetrics(font).height / 2,
                   desk::GetWindowText(item.control), desk::kBlack);
    if (item.state & desk::kItemFocused) desk::DrawFocusRect(c, item.rect.Inset(1));
}

intptr_t SizeProc(desk::Win w, desk::Msg m, desk::WParam wp, desk::LParam lp) {
    switch (m) {
    case desk::Msg::InitDialog: {
        const ParamBlock* p = gChoice.g->params;
        // Stored sides are used only in custom mode; any other mode, proportions included, starts
        // from the filter size. A stored mode outside 1 to 3 falls back to input size. The field
        // writes come after SelectMode and carry the setting flag, so they cannot switch the mode.
        const bool custom = p->psdSizeMode == kModeCustom;
        SelectMode(w, p->psdSizeMode >= kModeInput && p->psdSizeMode <= kModeCustom ? p->psdSizeMode : kModeInput);
        SetField(w, kSizeWidthId, custom ? p->psdWidth : FilterWidth(gChoice.g));
        SetField(w, kSizeHeightId, custom ? p->psdHeight : FilterHeight(gChoice.g));
        return 1;
    }
    case desk::Msg::DrawItem: DrawChoice(*reinterpret_cast<const desk::DrawItemInfo*>(lp)); return 1;
    case desk::Msg::Command: {
        const int id = desk::LoWord(wp), code = desk::HiWord(wp);
        if (code == desk::kEditChanged && (id == kSizeWidthId || id == kSizeHeightId)) {
            FieldChanged(w, id);
        } else if (code == desk::kClicked && id >= kSizeModeFirstId && id < kSizeModeFirstId + kModes) {
            SelectMode(w, id - kSizeModeFirstId + 1);
            if (gChoice.mode == kModeInput) {
                SetField(w, kSizeWidthId, FilterWidth(gChoice.g));
                SetField(w, kSizeHeightId, FilterHeight(gChoice.g));
            } else if (gChoice.mode == kModeProportions) {
                // Keeps the current width and derives the height from it at the filter's ratio.
                FieldChanged(w, kSizeWidthId);
            }
        } else if (code == desk::kClicked && id == desk::kIdOk) {
            // Stores the mode together with whatever the fields hold at the moment of OK.
            StorePsdExportSize(gChoice.g->params, gChoice.mode, FieldValue(w, kSizeWidthId),
                               FieldValue(w, kSizeHeightId));
            desk::EndDialog(w, desk::kIdOk);
        } else if (code == desk::kClicked && id == desk::kIdCancel) {
            desk::EndDialog(w, desk::kIdCancel);
        }
        return 1;
    }
    case desk::Msg::Close: desk::EndDialog(w, desk::kIdCancel); return 1;
    default: return 0;
    }
}

} // namespace

bool ChoosePsdSize(FilterGlobals* g) {
    // Clears any mode or flag left from an earlier opening; InitDialog then takes the mode from
    // the parameters.
    gChoice = SizeChoice{g, kModeInput, false};
    return desk::DialogBox(kChoosePsdWithSize, Dialog().window, SizeProc, 0) == desk::kIdOk;
}

int ExportPsdFromDialog(FilterGlobals* g) {
    MainDialogState& d = Dialog();
    // While an export box is open, a second command only brings that box to the front.
    if (ProgressBoxOpen()) {
        desk::BringWindowToTop(ProgressBoxWindow());
        return kRunnerBusy;
    }
    // Cancelling either dialog returns kRunnerBusy, and the status branches below leave the line
    // unchanged for that code.
    if (!ChoosePsdSize(g)) return kRunnerBusy;
    std::string path;
    if (!ChooseFileToSave(g, kFileKindPsd, "Save a PSD file", "Ondex result.psd", &path)) return kRunnerBusy;
    bool cancelled = false;
    // busy stays set for the whole modal export.
    d.busy = true;
    const int status = RunExportJob(g, d.window, kJobPsdExport, path, &cancelled);
    d.busy = false;
    // With no slash, npos + 1 wraps to 0 and the whole path becomes the name.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (cancelled)
        SetStatusText(g, "The PSD export was cancelled");
    else if (status == noErr)
        SetStatusText(g, (name + " written").c_str());
    else if (status == kExportNoImage)
        SetStatusText(g, "Not enough memory for a PSD document of this size");
    else if (status != kRunnerBusy)
        SetStatusText(g, (name + " could not be written").c_str());
    // The caller receives the runner's code unchanged, cancellation included.
    return status;
}
