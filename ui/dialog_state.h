// dialog_state.h - what the main dialog keeps while it is open: the window and the
// globals it works for, the controls' values, enable flags and cached attributes, the
// parameters it opened with, and the glue item table.
#pragma once

#include <cstdint>

#include "host/param_block.h"
#include "platform/desktop/desktop.h"
#include "ui/control_table.h"

struct FilterGlobals;

struct ControlValues {
    int32_t value[kControlIds];
    int32_t minimum[kControlIds];
    int32_t maximum[kControlIds];
};

// One glue item: the command that stands for a glue mode of control 73.
constexpr int kGlueItemCapacity = 300;
constexpr int kGlueCommandBase = 2000;
struct GlueItems {
    int count; // -1: empty
    int32_t menu[kGlueItemCapacity];
    int32_t control[kGlueItemCapacity];
    int32_t value[kGlueItemCapacity];
    int32_t command[kGlueItemCapacity];
    int32_t bitmap[kGlueItemCapacity];
    uint8_t enabled[kGlueItemCapacity];
};

// The memory ring's square: the slot it shows and that slot's picture.
constexpr int kSquarePictureSide = 88;
struct SlotSquare {
    int32_t hoverSlot, shownSlot; // -1: none
    int width, height;            // 0: no picture
    uint8_t pixels[kSquarePictureSide * kSquarePictureSide * 3];
};

struct MainDialogState {
    desk::Win window;
    FilterGlobals* g;
    ControlValues values;
    uint8_t enabled[kControlIds];
    int32_t trackBitmap[kControlIds], labelIndex[kControlIds], iconId[kControlIds];
    ParamBlock opening; // restored by Cancel
    GlueItems glue;
    SlotSquare square;
    bool previewOn; // the preview is drawn in this opening of the dialog
    bool busy;      // a long operation runs: OK and Cancel wait
    bool running;   // between the opening and the end of the modal loop
    bool fileDialogOpen;
    uint32_t renders; // preview renderings of this opening
};

// The one main dialog of the module.
MainDialogState& Dialog();

// Timers and the commit after typing.
constexpr uint32_t kCommitTimer = 8064;
constexpr uint32_t kCommitDelayMs = 1000;
void StopCommitTimer(desk::Win window);
