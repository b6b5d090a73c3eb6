// control_table.h - every control of the main dialog described once: what it is, its
// partners, pictures, label and range (ControlTable), where it sits (LayoutTable), the
// label texts, and the undo snapshot a change of it calls for.
#pragma once

#include <cstdint>

#include "platform/desktop/draw.h"

constexpr int kControlIds = 160; // ids 0..159

// Kinds 3, 9..12, 14, 17, 19, 22 and 23 belong to a generic control set that the mouse
// and undo rules still name; no control of this dialog has them.
enum ControlKind : int32_t {
    kKindNone = -1,
    kKindSlider = 0,
    kKindLabel = 1,
    kKindPushButton = 2,
    kKindIconButton = 7,
    kKindColourSwatch = 8,
    kKindGlueCombo = 13,
    kKindPreviewPane = 15,
    kKindLogo = 18,
    kKindEdit = 24,
    kKindMemoryDot = 25,
    kKindSlotPreview = 26,
};

struct ControlSpec {
    int32_t kind;
    int16_t editPartner;   // a slider's edit box; -1 otherwise
    int16_t sliderPartner; // the control itself (an edit box: its slider); -1 for labels and the swatch
    int32_t trackBitmap;   // a slider's track; -1 otherwise
    int32_t iconId;        // an icon button's icon (241 for the logo); -1 otherwise
    int32_t labelIndex;    // a label's LabelText (35 for the swatch); -1 otherwise
    int32_t minValue;      // a label's alignment: 1 left, 0 right, other centred
    int32_t maxValue;
};

// Control ids of the main dialog.
enum ControlId : int {
    kIdCancelButton = 2,
    kIdOkButton = 3,
    kIdSwatch = 7,
    kIdRippleHeight = 12,
    kIdPreview = 18,
    kIdNextGlue = 21,
    kIdLogo = 25,
    kIdSave = 26,
    kIdInfo = 27,
    kIdZoomIn = 32,
    kIdZoomOut = 33,
    kIdZoom100 = 34,
    kIdLoad = 35,
    kIdHorizon = 37,
    kIdGallery = 40,
    kIdPsd = 69,
    kIdGlueLabel = 70,
    kIdDice = 72,
    kIdGlueCombo = 73,
    kIdUndo = 74,
    kIdEcce = 75,
    kIdStatus = 76,
    kIdReset = 98,
    kIdSlotPreview = 119,
    kIdFirstDot = 121,
    kIdLastDot = 145,
    kIdTypedValue = 777, // pseudo-id of a commit after typing or a preview click
};

// The eleven sliders in the order ParamsToControls and ControlsToParams walk them.
inline constexpr int kSliderIds[] = {12, 37, 39, 51, 55, 57, 59, 61, 63, 65, 103};

// The row of id; kind kKindNone for ids without a control (and outside 0..159).
const ControlSpec& Spec(int id);

// Where id sits in the dialog's client area; entry 0 is the dialog itself. Empty for
// ids without a place.
desk::Rect LayoutRect(int id);

// The text of a label index; "" for an index without one.
const char* LabelText(int index);

enum class UndoPolicy { None, WithoutFile, WithFile };
// The snapshot CommitChange takes after a change of id. A memory dot's and the slot
// square's answer depend on the slots: `slotFilled` (the dot holds a slot after the
// click, or a current slot is set) and `ctrlClick`.
UndoPolicy UndoPolicyFor(int id, bool slotFilled, bool ctrlClick);

// Kinds the mouse presses and drags.
bool IsClickableKind(int32_t kind);
bool IsDraggableKind(int32_t kind);
