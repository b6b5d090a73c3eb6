// The main dialog's control and layout tables, built once from the rows below.
#include "ui/control_table.h"

#include <array>

#include "render/glue.h"
#include "resources/bitmaps.h"

namespace {

// Row for every id without a control and for ids outside 0..159: no kind, no partners, pictures or
// label, range 0..100.
constexpr ControlSpec kNoControl{kKindNone, -1, -1, -1, -1, -1, 0, 100};

// Position and size in client-area pixels; LayoutRect turns it into a rectangle.
struct Place {
    int16_t left, top, width, height;
};

// One slider row: label, slider and edit box side by side.
struct SliderRow {
    // Control ids of the label, slider and edit box; labelIndex indexes LabelText and track names
    // the slider's bitmap. top places label and slider, editTop the edit box, which sits 2 pixels
    // higher in every row, e.g. horizon: label 36 at 20, slider 37, edit 86 at 18, label text 11
    // "Horizon".
    int16_t label, slider, edit;
    int32_t labelIndex, track;
    int16_t top, editTop;
};

// Ripple height uses slider id 12 with label 22, the only row whose slider id is below its
// label's.
constexpr SliderRow kSliderRows[] = {
    {36, 37, 86, 11, kTrackBlueBitmap, 20, 18},    // horizon
    {56, 57, 91, 28, kTrackBlueBitmap, 42, 40},    // offset
    {38, 39, 85, 12, kTrackBlueBitmap, 63, 61},    // perspective
    {102, 103, 104, 6, kTrackBlueBitmap, 85, 83},  // altitude
    {58, 59, 92, 18, kTrackGreenBitmap, 126, 124}, // waviness
    {62, 63, 94, 22, kTrackGreenBitmap, 148, 146}, // complexity
    {64, 65, 81, 23, kTrackGreenBitmap, 171, 169}, // brilliance
    {60, 61, 93, 19, kTrackGreenBitmap, 194, 192}, // blur
    {54, 55, 90, 27, kTrackBlueBitmap, 236, 234},  // ripple size
    {22, 12, 79, 9, kTrackBlueBitmap, 259, 257},   // ripple height
    {50, 51, 83, 17, kTrackBlueBitmap, 281, 279},  // ripple undulation
};
// Columns shared by every slider row; the slider's width and height come from its track bitmap's
// size.
constexpr int16_t kLabelLeft = 82, kSliderLeft = 120, kEditLeft = 260;
constexpr int16_t kLabelWidth = 30, kLabelHeight = 16, kEditWidth = 24, kEditHeight = 12;

struct ButtonRow {
    int16_t id;
    int32_t kind, icon;
    Place place;
};

// Push buttons carry icon -1; the logo is its own kind with an icon.
constexpr ButtonRow kButtonRows[] = {
    {kIdNextGlue, kKindIconButton, kNextGlueIcon, {264, 335, 15, 14}},
    {kIdZoomOut, kKindIconButton, kZoomOutIcon, {650, 403, 14, 14}},
    {kIdZoom100, kKindPushButton, -1, {670, 402, 35, 16}},
    {kIdZoomIn, kKindIconButton, kZoomInIcon, {710, 403, 14, 14}},
    {kIdInfo, kKindIconButton, kInfoIcon, {518, 399, 22, 22}},
    {kIdGallery, kKindIconButton, kGalleryIcon, {851, 402, 14, 14}},
    {kIdLoad, kKindIconButton, kLoadIcon, {122, 378, 60, 25}},
    {kIdSave, kKindIconButton, kSaveIcon, {198, 378, 60, 25}},
    {kIdDice, kKindIconButton, kDiceIcon, {122, 418, 60, 25}},
    {kIdEcce, kKindIconButton, kEcceIcon, {198, 418, 60, 25}},
    {kIdUndo, kKindIconButton, kUndoIcon, {122, 458, 60, 25}},
    {kIdReset, kKindIconButton, kResetIcon, {198, 458, 60, 25}},
    {kIdPsd, kKindIconButton, kPsdIcon, {122, 499, 60, 25}},
    {kIdLogo, kKindLogo, kLogoIcon, {15, 495, 32, 32}},
    {kIdCancelButton, kKindPushButton, -1, {658, 499, 60, 25}},
    {kIdOkButton, kKindPushButton, -1, {805, 499, 60, 25}},
};

// Slots 0..24 on a ring around the thumbnail square.
constexpr int16_t kDotPlaces[25][2] = {
    {348, 388}, {352, 400}, {352, 412}, {348, 425}, {344, 438}, {340, 451}, {340, 464}, {344, 476}, {351, 487},
    {359, 497}, {370, 505}, {382, 514}, {395, 520}, {410, 524}, {425, 524}, {439, 520}, {452, 514}, {464, 505},
    {473, 493}, {479, 480}, {483, 465}, {483, 450}, {479, 436}, {473, 423}, {464, 411},
};
constexpr int16_t kDotSide = 12;

struct Tables {
    std::array<ControlSpec, kControlIds> spec;
    std::array<Place, kControlIds> place;
};

// Evaluated at compile time into kTables. Every id starts as kNoControl and the rows then
// overwrite their entries, so an id named by two rows would keep the later one. Each slider row
// fills three entries: the slider points to its edit box and to itself, the edit box points back
// to its slider.
constexpr Tables Build() {
    Tables t{};
    for (auto& s : t.spec) s = kNoControl;
    t.place[0] = {0, 0, kDialogBackgroundWidth, kDialogBackgroundHeight};
    for (const SliderRow& r : kSliderRows) {
        t.spec[r.label] = {kKindLabel, -1, -1, -1, -1, r.labelIndex, 0, 100};
        t.spec[r.slider] = {kKindSlider, r.edit, r.slider, r.track, -1, -1, 0, 100};
        t.spec[r.edit] = {kKindEdit, -1, r.slider, -1, -1, -1, 0, 100};
        t.place[r.label] = {kLabelLeft, r.top, kLabelWidth, kLabelHeight};
        t.place[r.slider] = {kSliderLeft, r.top, kTrackWidth, kTrackHeight};
        t.place[r.edit] = {kEditLeft, r.editTop, kEditWidth, kEditHeight};
    }
    for (const ButtonRow& b : kButtonRows) {
        t.spec[b.id] = {b.kind, -1, b.id, -1, b.icon, -1, 0, 100};
        t.place[b.id] = b.place;
    }
    // Glue label uses text index 13, "Glue".
    t.spec[kIdGlueLabel] = {kKindLabel, -1, -1, -1, -1, 13, 0, 100};
    t.place[kIdGlueLabel] = {82, 336, 30, 17};
    // The glue combo's range runs from 1 to kGlueModeCount rather than the usual 0..100.
    t.spec[kIdGlueCombo] = {kKindGlueCombo, -1, kIdGlueCombo, -1, -1, -1, 1, kGlueModeCount};
    t.place[kIdGlueCombo] = {120, 332, 135, 16};
    // Index 35 gives the swatch the chooser's title, "- Choose a colour -".
    t.spec[kIdSwatch] = {kKindColourSwatch, -1, -1, -1, -1, 35, 0, 100};
    t.place[kIdSwatch] = {317, 121, 20, 20};
    t.spec[kIdPreview] = {kKindPreviewPane, -1, kIdPreview, -1, -1, -1, 0, 100};
    t.place[kIdPreview] = {366, 0, 499, 384};
    // No text index; minValue 2 makes the status line centred.
    t.spec[kIdStatus] = {kKindLabel, -1, -1, -1, -1, -1, 2, 100}; // centred
    t.place[kIdStatus] = {514, 462, 350, 18};
    t.spec[kIdSlotPreview] = {kKindSlotPreview, -1, kIdSlotPreview, -1, -1, -1, 0, 100};
    t.place[kIdSlotPreview] = {366, 399, 96, 96};
    // Dots take ids kIdFirstDot to kIdFirstDot + 24, i.e. 121..145 (kIdLastDot), each a 12 x 12
    // square at ring slot n.
    for (int n = 0; n < 25; ++n) {
        t.spec[kIdFirstDot + n] = {kKindMemoryDot, -1, static_cast<int16_t>(kIdFirstDot + n), -1, -1, -1, 0, 100};
        t.place[kIdFirstDot + n] = {kDotPlaces[n][0], kDotPlaces[n][1], kDotSide, kDotSide};
    }
    return t;
}

constexpr Tables kTables = Build();

// The generic kinds that the rules name.
constexpr bool GenericUndoKind(int32_t k) {
    // Kinds 3..6, 9..14, 17, 20, 21 and 23; the range 9..14 also takes in kKindGlueCombo (13).
    return (k >= 3 && k <= 6) || (k >= 9 && k <= 14) || k == 17 || k == 20 || k == 21 || k == 23;
}

} // namespace

// The bounds check keeps lookups inside the table, e.g. Spec(777) for kIdTypedValue returns
// kNoControl.
const ControlSpec& Spec(int id) {
    if (id < 0 || id >= kControlIds) return kNoControl;
    return kTables.spec[static_cast<size_t>(id)];
}

// Ids inside the range but without a place give a zero-sized rectangle at 0,0; ids outside give an
// empty one.
desk::Rect LayoutRect(int id) {
    if (id < 0 || id >= kControlIds) return {};
    const Place& p = kTables.place[static_cast<size_t>(id)];
    return desk::Rect::FromSize(p.left, p.top, p.width, p.height);
}

// Indexes past the end of the list or negative give "".
const char* LabelText(int index) {
    static constexpr const char* kTexts[] = {
        "",
        "",
        "",
        "u1",
        "u2",
        "u3",
        "Altitude",
        "u4",
        "u5",
        "Height",
        "u6",
        "Horizon",
        "Perspective",
        "Glue",
        "u7",
        "u8",
        "u9",
        "Undulation",
        "Waviness",
        "Blur",
        "u10",
        "u11",
        "Complexity",
        "Brilliance",
        "u12",
        "u13",
        "u14",
        "Size",
        "Offset",
        "Ondex",
        "Ondex",
        "",
        "",
        "",
        "- Choose a colour -",
        "- Choose a colour -",
    };
    constexpr int count = static_cast<int>(sizeof kTexts / sizeof kTexts[0]);
    return index >= 0 && index < count ? kTexts[index] : "";
}

// Fixed ids are settled before the kind test, so the undo button, an icon button, takes no
// snapshot while other icon buttons do; Load and a slot square holding a slot take one with the
// file. kIdTypedValue must be handled here, since Spec(777) has no kind. A slider such as 37 falls
// through to its kind and gets WithoutFile.
UndoPolicy UndoPolicyFor(int id, bool slotFilled, bool ctrlClick) {
    switch (id) {
    case kIdCancelButton:
    case kIdOkButton:
    case kIdSave:
    case kIdZoomIn:
    case kIdZoomOut:
    case kIdZoom100:
    case kIdGallery:
    case kIdUndo: return UndoPolicy::None;
    case kIdLoad: return UndoPolicy::WithFile;
    case kIdTypedValue: return UndoPolicy::WithoutFile;
    case kIdSlotPreview: return slotFilled ? UndoPolicy::WithFile : UndoPolicy::None;
    default: break;
    }
    const int32_t kind = Spec(id).kind;
    // A ctrl-click on a dot, or a dot left empty, takes no snapshot.
    if (kind == kKindMemoryDot) return slotFilled && !ctrlClick ? UndoPolicy::WithFile : UndoPolicy::None;
    const bool undoable = kind == kKindSlider || kind == kKindIconButton || kind == kKindColourSwatch ||
                          kind == kKindGlueCombo || GenericUndoKind(kind);
    return undoable ? UndoPolicy::WithoutFile : UndoPolicy::None;
}

// Takes the preview pane but not 22; the draggable list below is the opposite.
bool IsClickableKind(int32_t k) {
    return k == kKindPreviewPane || k == kKindSlider || k == kKindLogo || k == kKindMemoryDot ||
           k == kKindSlotPreview || (k >= 9 && k <= 12) || k == 14 || k == 17 || k == 19 || k == 23;
}

bool IsDraggableKind(int32_t k) {
    return k == kKindSlider || k == kKindLogo || k == kKindMemoryDot || k == kKindSlotPreview || k == 9 || k == 10 ||
           k == 14 || k == 17 || k == 19 || k == 22 || k == 23;
}
