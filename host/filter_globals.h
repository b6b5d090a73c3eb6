// filter_globals.h - the plug-in's global record, kept in the host's globals slot
// for the whole host run and locked only during one call.
#pragma once

#include <cstdint>

#include "imagestore/image_pyramid.h"
#include "platform/plugin_api.h"
#include "render/render_job.h"

struct RenderState;
struct SettingsState;
struct ParamBlock;

// A working buffer of one pass: from the host's buffer services, or our own
// zero-filled memory when the host has none or refuses.
struct WorkBuffer {
    BufferID id; // host buffer, null when own memory
    void* data;  // locked pointer or own memory
    int64_t size;
};

struct FilterGlobals {
    int16_t* result;
    FilterRecord* record;
    ParamBlock* params; // locked for the duration of one call
    uint8_t firstParametersCall;

    int32_t imageWidth, imageHeight;
    int32_t currentRow;
    uint32_t rowsDone;
    uint32_t rowsTotal;
    uint8_t moreToDo;
    int32_t dialogResult;
    int32_t undoSlot;

    // row offsets of the current request relative to the filter rectangle's top
    int32_t maskTop, maskBottom, inputTop, inputBottom;

    PlugRect savedFilterRect;          // the filter rectangle at prepare
    int32_t filterWidth, filterHeight; // of savedFilterRect: the whole image, for the aspect correction
    int32_t savedSampling;             // sampling factor of the last region request

    // working-buffer sizes fixed at prepare
    int64_t lineLength;
    int64_t columnHistoryBytes;
    int64_t auxLength[4]; // w + 3, 2(w + 3), h + 3, w + 2178

    WorkBuffer columnHistory; // entries of 22 floats
    WorkBuffer thumbnail;     // 88 x 88 RGB
    WorkBuffer small16[6];
    WorkBuffer small32;
    WorkBuffer renderStateBuffer;
    WorkBuffer settingsStateBuffer;
    uint8_t buffersAllocated;

    RenderState* render;          // lives in renderStateBuffer
    SettingsState* settingsState; // lives in settingsStateBuffer, owned by the settings code
    uint8_t* thumbnailPixels;     // lives in thumbnail
    int32_t thumbnailWidth, thumbnailHeight;

    ImagePyramid source; // built from the host's image at the start of rendering
    uint8_t pyramidsInitialised;
    RenderJob hostPass; // the host pass's rendering, built at its start

    // dialog
    void* dialogWindow;
    int32_t largestZoom;
    uint8_t rightButton, ctrlClick;
    int32_t displayWidth, displayHeight; // preview display area
};

inline ParamBlock* Params(FilterGlobals* g) { return g->params; }
