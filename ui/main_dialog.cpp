// The main dialog: its start, the message handling and command dispatch, the commit
// and refresh policy, the mouse with its capture, and the closing.
#include "ui/main_dialog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/band_driver.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/preview_render.h"
#include "render/channel_scale.h"
#include "resources/bitmaps.h"
#include "settings/random_settings.h"
#include "settings/scratch_files.h"
#include "ui/boxes.h"
#include "ui/colour_swatch.h"
#include "ui/control_table.h"
#include "ui/dialog_files.h"
#include "ui/dialog_paint.h"
#include "ui/dialog_state.h"
#include "ui/gallery_command.h"
#include "ui/glue_selector.h"
#include "ui/memory_ring.h"
#include "ui/preview_pane.h"
#include "ui/progress_box.h"
#include "ui/psd_command.h"
#include "ui/value_slider.h"

namespace {

using desk::Msg;

// The parameter behind each slider, in kSliderIds order.
constexpr int32_t WaterParams::*kSliderFields[] = {
    &WaterParams::rippleHeight, &WaterParams::horizon,    &WaterParams::perspective, &WaterParams::rippleUndulation,
    &WaterParams::rippleSize,   &WaterParams::offset,     &WaterParams::waviness,    &WaterParams::blur,
    &WaterParams::complexity,   &WaterParams::brilliance, &WaterParams::altitude,
};
// This keeps both tables the same length; matching them entry by entry is still done by hand.
static_assert(std::size(kSliderFields) == std::size(kSliderIds));

desk::Win Item(int id) { return desk::GetDlgItem(Dialog().window, id); }

void SetCursorPicture(int16_t id) {
    const desk::Picture* pic = LoadPicture(kCursorType, id);
    // A missing cursor picture falls back to the default cursor.
    desk::SetCursor(pic ? desk::Cursor{desk::CursorShape::Picture, pic} : desk::Cursor{});
}

// ---- start ----

void PlaceControls(desk::Win w) {
    // Each control with an id from 1 to kControlIds is moved to its layout rectangle; ids with no
    // window are skipped.
    for (int id = 1; id <= kControlIds; ++id)
        if (const desk::Win c = desk::GetDlgItem(w, id)) desk::MoveWindow(c, LayoutRect(id));
}

// Icons on their buttons; a button keeps its text while its icon is missing.
void SetIcons(desk::Win w) {
    MainDialogState& d = Dialog();
    for (int id = 0; id < kControlIds; ++id) {
        if (Spec(id).kind != kKindIconButton) continue;
        // This reads d.iconId, so Start must fill the state tables before calling SetIcons.
        if (const desk::Picture* icon = LoadPicture(kIconType, static_cast<int16_t>(d.iconId[id]))) {
            desk::SetButtonIcon(desk::GetDlgItem(w, id), icon);
            desk::SetWindowText(desk::GetDlgItem(w, id), "");
        }
    }
    desk::SetStaticPicture(desk::GetDlgItem(w, kIdLogo), LoadPicture(kBitmapType, kLogoBitmap));
}

// "Ondex - <the host window's title>": the host names its image there.
void SetTitle(desk::Win w, desk::Win owner) {
    // With no owner, or an owner without a title, the title is plain "Ondex".
    const std::string image = owner ? desk::GetWindowText(owner) : "";
    desk::SetWindowText(w, image.empty() ? std::string("Ondex") : "Ondex - " + image);
}

// The order matters: the tables are filled before SetIcons reads iconId, the opening snapshot is
// taken before any control writes back, and the glue list exists before ParamsToControls selects a
// mode.
void Start(desk::Win w, FilterGlobals* g) {
    MainDialogState& d = Dialog();
    ParamBlock* p = g->params;
    d.window = w;
    d.g = g;
    g->dialogWindow = desk::PlatformDataFromWin(w);
    PlaceControls(w);
    SetTitle(w, desk::WinFromPlatformData(g->record->platformData));
    for (int id = 0; id < kControlIds; ++id) {
        d.enabled[id] = 1;
        d.trackBitmap[id] = Spec(id).trackBitmap;
        d.labelIndex[id] = Spec(id).labelIndex;
        d.iconId[id] = Spec(id).iconId;
    }
    // -1 means no control is pressed, which is what Move and Release test.
    p->activeControl = -1;
    // This snapshot is what Cancel restores, and what RunMainDialogBox restores when the dialog
    // ends any other way.
    d.opening = *p;
    SetIcons(w);
    BuildGlueItems(w);
    for (int id = 0; id < kControlIds; ++id) {
        if (Spec(id).kind != kKindSlider && Spec(id).kind != kKindGlueCombo) continue;
        // Only sliders and the glue combo take their ranges from the control table.
        d.values.minimum[id] = Spec(id).minValue;
        d.values.maximum[id] = Spec(id).maxValue;
    }
    // This is a round trip: the parameters go to the controls and come back, so they hold the
    // values as the controls read them.
    ParamsToControls(g);
    ControlsToParams(g);
    // Float data are stored without glue: the mode is kept but cannot be chosen.
    if (ChooseChannelScale(g->record->imageMode, g->record->depth).depth == SampleDepth::Float32)
        for (int id : {kIdGlueLabel, kIdGlueCombo, kIdNextGlue}) {
            // Clearing the state flag takes the control out of HitTest and greys its label; the
            // window is disabled as well.
            d.enabled[id] = 0;
            desk::EnableWindow(Item(id), false);
        }
    // Whether the preview could be set up is also recorded in the parameters.
    d.previewOn = SetUpPreview(g);
    p->previewAvailable = d.previewOn;
    if (d.previewOn) RefreshPreview(g);
    InitDots(g);
    ParkOpeningSettings(g);
    UpdateZoomButtons(g);
    // 0 means still running; Closing sets 1 for OK and 2 for Cancel.
    g->dialogResult = 0;
}

// ---- painting ----

void Paint(const desk::Canvas& c) {
    MainDialogState& d = Dialog();
    // what is to be repainted, in client coordinates: the preview only when it is touched
    const desk::Rect dirty = c.clip.Offset(-c.originX, -c.originY);
    if (!desk::Intersect(dirty, LayoutRect(kIdPreview)).Empty()) {
        if (d.previewOn) {
            DrawPreview(d.g, c, true);
        } else {
            // Without a preview there is a black frame one pixel outside a white image area.
            desk::FrameRect(c, PreviewImageArea().Inset(-1), desk::kBlack);
            desk::FillRect(c, PreviewImageArea(), desk::kWhite);
        }
    }
    // Sliders, labels, memory dots and the slot square are drawn here on every paint; the other
    // kinds are left to their own windows.
    for (int id = 0; id < kControlIds; ++id) {
        switch (Spec(id).kind) {
        case kKindSlider: DrawSlider(c, id); break;
        case kKindLabel: DrawLabel(c, id); break;
        case kKindMemoryDot: DrawMemoryDot(c, id); break;
        case kKindSlotPreview: DrawSlotSquare(c); break;
        default: break;
        }
    }
}

// ---- commands ----

// Settings a button changed: the controls and the status line show them; the preview
// is rendered again.
bool ShowNewSettings(FilterGlobals* g) {
    ParamsToControls(g);
    DrawLabel(DialogCanvas(), kIdStatus);
    return true;
}

// The buttons of the command dispatch; true when the preview must be rendered again.
bool ButtonAction(FilterGlobals* g, int id) {
    MainDialogState& d = Dialog();
    ParamBlock* p = g->params;
    switch (id) {
    case kIdSwatch:
        // A cancelled colour chooser changes nothing, so no render follows.
        if (!ChooseWaterColour(g, d.window)) return false;
        desk::Invalidate(Item(kIdSwatch));
        return true;
    // A larger viewScale zooms out; ZoomTo's result decides whether the preview is rendered again.
    case kIdZoomOut: return ZoomTo(g, p->viewScale + 1);
    case kIdZoomIn: return ZoomTo(g, p->viewScale - 1);
    case kIdZoom100: return ZoomTo(g, 1);
    // This is true even when the chosen file was damaged, because the defaults already replaced
    // the settings.
    case kIdLoad: return LoadSettingsFromDialog(g);
    // Save, PSD, gallery, logo and info never render the preview again.
    case kIdSave: SaveSettingsFromDialog(g); return false;
    case kIdPsd: ExportPsdFromDialog(g); return false;
    case kIdGallery: GalleryFromDialog(g); return false;
    case kIdLogo: ShowAboutBox(desk::PlatformDataFromWin(d.window)); return false;
    // The dialog's window is passed both as the owner and as the window whose closing ends the
    // box.
    case kIdInfo: ShowInfoBox(desk::PlatformDataFromWin(d.window), desk::PlatformDataFromWin(d.window)); return false;
    case kIdUndo: PopUndo(g); return ShowNewSettings(g);
    case kIdNextGlue:
        // The mode is stepped in the parameters and then shown in the list; past the last mode it
        // wraps to 1.
        p->s.water.glue = NextGlueMode(p->s.water.glue);
        ParamsToControls(g);
        return true;
    case kIdDice: DiceSettings(g); return ShowNewSettings(g);
    case kIdEcce: EcceSeed(g); return ShowNewSettings(g);
    case kIdReset: PlainSettings(g); return ShowNewSettings(g);
    case kIdSlotPreview: return SquareClick(g);
    // Ids in the dot range go to DotClick; any other id renders nothing.
    default: return id >= kIdFirstDot && id <= kIdLastDot && DotClick(g, id);
    }
}

// OK and Cancel end the dialog, unless a long operation runs.
void Closing(FilterGlobals* g, int id) {
    MainDialogState& d = Dialog();
    // busy blocks OK and Cancel alike; other ids return here, which lets Command call this after
    // every click.
    if (d.busy || (id != kIdOkButton && id != kIdCancelButton)) return;
    ParamBlock* p = g->params;
    // The timer is stopped so that a pending typed-value commit cannot fire after the dialog has
    // ended.
    StopCommitTimer(d.window);
    if (id == kIdOkButton) {
        // OK takes the controls' current values as the final parameters.
        ControlsToParams(g);
        CloseAuxiliaryBoxes();
        *g->result = noErr;
        desk::EndDialog(d.window, kIdOkButton);
        g->dialogResult = 1;
    } else {
        // Cancel restores only the settings, their name and the status text from the snapshot;
        // every other field keeps its current value.
        p->s = d.opening.s;
        std::memcpy(p->settingsName, d.opening.settingsName, sizeof p->settingsName);
        std::memcpy(p->statusText, d.opening.statusText, sizeof p->statusText);
        *g->result = userCanceledErr;
        CloseAuxiliaryBoxes();
        desk::EndDialog(d.window, kIdCancelButton);
        g->dialogResult = 2;
    }
}

void Command(FilterGlobals* g, desk::WParam wp) {
    MainDialogState& d = Dialog();
    // The low word is the control or command id and the high word is the notification code.
    const int id = desk::LoWord(wp), code = desk::HiWord(wp);
    // A new glue selection is read, committed and rendered at once, and any pending typed commit
    // is dropped.
    if (id == kIdGlueCombo && code == desk::kSelectionChanged) {
        GetGlue();
        CommitChange(g, kIdGlueCombo);
        StopCommitTimer(d.window);
        RefreshPreview(g);
    } else if (id < kGlueCommandBase && code == desk::kEditChanged) {
        EditChanged(id);
    } else if (id < kGlueCommandBase && code == desk::kClicked) {
        const bool changed = ButtonAction(g, id);
        UpdateZoomButtons(g);
        const bool dot = id >= kIdFirstDot && id <= kIdLastDot;
        // Memory dots never clear the current mark; the other buttons clear it whenever their undo
        // policy records anything.
        if (!dot && UndoPolicyFor(id, SlotFilledFor(g, id), g->ctrlClick) != UndoPolicy::None) ClearCurrentMark(g);
        // The commit comes after the button's action, so the undo entry holds the changed
        // settings.
        CommitChange(g, id);
        StopCommitTimer(d.window);
        if (changed) RefreshPreview(g);
        // Closing runs last, so OK ends the dialog only after the click has been committed.
        Closing(g, id);
    } else if (id >= kGlueCommandBase) {
        // The command's item gives the mode to select; an unknown command uses item 0.
        const int item = GlueItemForCommand(id);
        SetGlue(static_cast<float>(d.glue.value[item]));
        ControlsToParams(g);
        CommitChange(g, d.glue.control[item]);
        StopCommitTimer(d.window);
        RefreshPreview(g);
    }
}

// ---- mouse ----

int HitTest(desk::Point pt) {
    const MainDialogState& d = Dialog();
    for (int id = 0; id < kControlIds; ++id)
        if (d.enabled[id] && IsClickableKind(Spec(id).kind) && LayoutRect(id).Contains(pt)) return id;
    return -1;
}

void Press(FilterGlobals* g, Msg m, desk::WParam wp, desk::LParam lp) {
    MainDialogState& d = Dialog();
    ParamBlock* p = g->params;
    // The button is recorded for later handlers; a Ctrl click counts only with the left button.
    g->rightButton = m == Msg::RButtonDown;
    g->ctrlClick = m == Msg::LButtonDown && (wp & desk::kKeyControl);
    const desk::Point pt = desk::UnpackPoint(lp);
    const int id = HitTest(pt);
    if (id < 0) return;
    // Presses on the preview are handled by PreviewPress and do not set activeControl here.
    if (id == kIdPreview) {
        if (PreviewPress(g, lp)) RefreshPreview(g);
        return;
    }
    // activeControl sends the following Move and Release messages to this control.
    p->activeControl = id;
    desk::SetCapture(d.window);
    p->dragPointV = static_cast<int16_t>(pt.y);
    p->dragPointH = static_cast<int16_t>(pt.x);
    SetCursorPicture(kPaneCursor);
    if (IsDraggableKind(Spec(id).kind)) {
        desk::SetCapture(d.window);
        p->pressTick = desk::TickCount();
        p->dragMoved = 0;
        // The posted move arrives after this handler returns and runs the first drag step at the
        // press position.
        desk::PostMessage(d.window, Msg::MouseMove, wp, lp);
        p->dragPointH = -999; // the posted move always counts: the thumb jumps to the pointer
    }
}

void Move(FilterGlobals* g, desk::LParam lp) {
    const ParamBlock* p = g->params;
    const int id = p->activeControl;
    // With no press active, the pointer only sets the cursor over the preview and updates the
    // memory dots' hover.
    if (id < 0) {
        if (LayoutRect(kIdPreview).Contains(desk::UnpackPoint(lp)))
            SetCursorPicture(kPaneCursor);
        else
            desk::SetCursor(desk::Cursor{});
        HoverDots(g, lp);
        return;
    }
    // While a control is pressed, each move goes to its kind's drag step.
    switch (Spec(id).kind) {
    case kKindPreviewPane: PanStep(g, lp); break;
    case kKindSlider:
        desk::SetCursor(desk::Cursor{});
        SliderDragStep(id, lp);
        break;
    case kKindMemoryDot: TrackDotPress(id, lp); break;
    default: desk::SetCursor(desk::Cursor{}); break;
    }
}

void Release(FilterGlobals* g) {
    MainDialogState& d = Dialog();
    ParamBlock* p = g->params;
    // Capture is released first on every button-up, even when no control was pressed.
    desk::ReleaseCapture();
    const int id = p->activeControl;
    if (id < 0) return;
    const int32_t kind = Spec(id).kind;
    // The logo, the dots and the slot square act on release: a clicked command is posted, and
    // activeControl is cleared before Command handles it.
    if (kind == kKindLogo || kind == kKindMemoryDot || kind == kKindSlotPreview) {
        if (kind == kKindMemoryDot) ReleaseDot(id);
        desk::PostMessage(d.window, Msg::Command, desk::MakeWParam(id, desk::kClicked), 0);
        p->activeControl = -1;
        return;
    }
    if (kind == kKindPreviewPane) {
        // a press that never moved places the centre; a pan shows the water on its new view
        if (!p->dragMoved) CentreClick(g, desk::PackPoint(p->dragPointH, p->dragPointV));
        // The commit id decides the undo policy: a pan commits as kIdPreview and a click without a
        // move as kIdTypedValue.
        CommitChange(g, p->dragMoved ? kIdPreview : kIdTypedValue);
    } else {
        CommitChange(g, id);
    }
    StopCommitTimer(d.window);
    RefreshPreview(g);
    p->activeControl = -1;
    desk::SetCursor(desk::Cursor{});
}

intptr_t HandleMessage(desk::Win w, Msg m, desk::WParam wp, desk::LParam lp) {
    MainDialogState& d = Dialog();
    if (m == Msg::InitDialog) {
        // lParam carries the globals pointer that RunMainDialogBox passed to DialogBox.
        Start(w, reinterpret_cast<FilterGlobals*>(lp));
        return 1;
    }
    FilterGlobals* g = d.g;
    // Messages that come before Start, or that are meant for another window, are not handled.
    if (!g || w != d.window) return 0;
    switch (m) {
    case Msg::CtlColorStatic: *reinterpret_cast<desk::Brush*>(wp) = desk::kNullBrush; return 1;
    case Msg::EraseBackground: PaintBackground(*reinterpret_cast<desk::Canvas*>(wp), desk::GetClientRect(w)); return 1;
    case Msg::Paint: Paint(*reinterpret_cast<desk::Canvas*>(wp)); return 0;
    case Msg::DrawItem: {
        const auto* item = reinterpret_cast<const desk::DrawItemInfo*>(lp);
        // Only the swatch is drawn by this code; other owner-drawn items are left to the default
        // handling.
        if (item->controlId != kIdSwatch) return 0;
        DrawSwatch(*item, g);
        return 1;
    }
    case Msg::Command: Command(g, wp); return 1;
    case Msg::Timer:
        // Timers other than the commit timer are passed on unhandled.
        if (wp != kCommitTimer) return 0;
        // The typing delay has run out: the typed value is committed once, the timer is stopped
        // and the preview is rendered.
        CommitChange(g, kIdTypedValue);
        StopCommitTimer(w);
        RefreshPreview(g);
        return 1;
    case Msg::MouseMove: Move(g, lp); return 1;
    case Msg::LButtonDown:
    case Msg::RButtonDown: Press(g, m, wp, lp); return 1;
    case Msg::LButtonUp:
    case Msg::RButtonUp: Release(g); return 1;
    case Msg::Destroy: StopCommitTimer(w); return 0;
    default: return 0;
    }
}

} // namespace

intptr_t MainDialogProc(desk::Win window, desk::Msg message, desk::WParam wParam, desk::LParam lParam) {
    return HandleMessage(window, message, wParam, lParam);
}

void ParamsToControls(FilterGlobals* g) {
    const WaterParams& water = g->params->s.water;
    // The swatch is invalidated so it repaints with the parameters' colour.
    desk::Invalidate(Item(kIdSwatch));
    for (size_t i = 0; i < std::size(kSliderIds); ++i)
        SetSlider(kSliderIds[i], static_cast<float>(water.*kSliderFields[i]));
    SetGlue(static_cast<float>(water.glue));
}

void ControlsToParams(FilterGlobals* g) {
    WaterParams& water = g->params->s.water;
    // the swatch's colour is stored as the chooser returns it
    for (size_t i = 0; i < std::size(kSliderIds); ++i) water.*kSliderFields[i] = GetSlider(kSliderIds[i]);
    // The glue mode is read back from the list selection.
    water.glue = GetGlue();
}

void CommitChange(FilterGlobals* g, int id) {
    ControlsToParams(g);
    // The undo policy depends on the id, on whether its memory slot is filled and on a Ctrl click;
    // WithFile also passes true to PushUndo.
    const UndoPolicy policy = UndoPolicyFor(id, SlotFilledFor(g, id), g->ctrlClick);
    if (policy != UndoPolicy::None) PushUndo(g, policy == UndoPolicy::WithFile);
}

void RefreshPreview(FilterGlobals* g) {
    MainDialogState& d = Dialog();
    // The parameters are brought up to date even when there is no preview to render.
    ControlsToParams(g);
    if (!d.previewOn) return;
    desk::SetCursor(desk::Cursor{desk::CursorShape::Wait});
    RenderPreview(g);
    // renders counts only the renders actually made during this opening.
    ++d.renders;
    DrawPreview(g, DialogCanvas(), true);
    desk::SetCursor(desk::Cursor{});
}

void SetStatusText(FilterGlobals* g, const char* text) {
    char* status = g->params->statusText;
    // Text longer than kStatusChars - 1 is cut, and the line is redrawn at once.
    std::snprintf(status, kStatusChars, "%s", text);
    DrawLabel(DialogCanvas(), kIdStatus);
}

bool RunMainDialogBox(FilterGlobals* g) {
    MainDialogState& d = Dialog();
    // Without a display, the state is left untouched and the result becomes kMessageShown.
    if (!desk::DisplayAvailable()) {
        desk::ReportNoDisplay("the dialog");
        *g->result = kMessageShown;
        return false;
    }
    // The state is reset on each run, so flags and tables from an earlier opening do not carry
    // over.
    d = MainDialogState{};
    d.running = true;
    const desk::Win owner = desk::WinFromPlatformData(g->record->platformData);
    const intptr_t ended =
        desk::DialogBox(kDissolveSansParam, owner, MainDialogProc, reinterpret_cast<desk::LParam>(g));
    // Acceptance needs both the OK button and a noErr result.
    const bool accepted = ended == kIdOkButton && *g->result == noErr;
    // Cancel already set userCanceledErr, so this branch covers a dialog that never ran or ended
    // without OK or Cancel.
    if (!accepted && *g->result == noErr) {
        // the dialog never ran, or ended without Cancel (headless input ran out)
        ParamBlock* p = g->params;
        // The settings are restored only if Start ran, because only then was the snapshot taken.
        if (d.window) p->s = d.opening.s;
        const std::string why = desk::LastError();
        // An open failure with a reason is printed to stderr and becomes kMessageShown; any other
        // case counts as a cancel.
        if (ended == desk::kDialogFailed && !why.empty()) {
            std::fprintf(stderr, "Ondex: cannot open the dialog: %s\n", why.c_str());
            *g->result = kMessageShown;
        } else {
            *g->result = userCanceledErr;
        }
    }
    // The state is cleared so that later file requests and messages see no dialog running.
    d.running = false;
    d.fileDialogOpen = false;
    d.window = 0;
    d.g = nullptr;
    g->dialogWindow = nullptr;
    return accepted;
}
