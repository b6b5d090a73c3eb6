// param_block.h - the persistent parameter block kept in the host's parameters handle.
// It carries the water parameters, the palette, the non-scripted settings, the view
// fields and the dialog state from one run of the filter to the next.
#pragma once

#include <cstdint>

#include "render/render_params.h"

struct FilterGlobals;

constexpr int kPaletteSize = 8;
constexpr int kSettingCount = 19; // settings 1..19 of the settings file, index 0..18
constexpr int kPathChars = 260;   // 259 characters and a terminator
constexpr int kStatusChars = 260;

// Everything a settings file stores, in one place so undo snapshots can copy it.
struct StoredSettings {
    WaterParams water;
    Rgb16 palette[kPaletteSize]; // palette[0] is the water colour
    int32_t setting[kSettingCount];
    float lightDir[3];
    float furtherFloats[3];
};

struct ParamBlock {
    StoredSettings s;

    int32_t showDialog;
    FilterGlobals* globalsBack;
    uint8_t livePreviewPossible;
    uint8_t previewDisabled;
    uint8_t sourceLoaded;    // the source pyramid is built for this run
    uint8_t noSourcePyramid; // byte switch: do not create the source pyramid
    int32_t renderTarget;    // RenderTarget
    int32_t centreX, centreY;
    int32_t viewScale, viewOriginX, viewOriginY;
    char settingsName[kPathChars];
    char fileNames[3][kPathChars];
    int32_t previewWindowState[5];

    // creation-time fields of the dialog and renderer
    int16_t dialogWord;        // 1
    int32_t dialogMinusOne[2]; // -1, -1
    int32_t dialogTriple[3];   // 1, 0, 1
    int32_t dialogOne;         // 1
    uint8_t dialogByte0;       // 0
    uint8_t dialogBytes1[2];   // 1, 1
    char dialogStrings[3][kPathChars];
    int32_t dialogWord0;      // 0
    uint8_t previewStateByte; // reset at prepare

    // dialog state
    int32_t activeControl;
    int16_t dragPointV, dragPointH;
    int16_t newPointV, newPointH;
    uint32_t pressTick;
    uint8_t dragMoved;
    uint8_t previewAvailable;
    int32_t readDialogField; // set to -1 when the descriptor is read
    char statusText[kStatusChars];

    // PSD export: the size dialog's choice (mode 1 input size, 2 output proportions,
    // 3 custom; 0 in a fresh block reads as 1 x 100 x 100) and the export command,
    // 6 once the size dialog has chosen a size.
    int32_t exportCommand;
    int32_t psdSizeMode;
    int32_t psdWidth, psdHeight;
};
