// render_job.h - one rendering as plain data: what is sampled, where the rows go, the
// look, the view and the pass's tables. Built once per pass by the caller, which renews
// the buffer fields whenever the host delivers new ones; the renderer knows no host record.
#pragma once

#include <cstdint>

#include "imagestore/image_pyramid.h"
#include "platform/plugin_api.h"
#include "render/channel_scale.h"
#include "render/render_params.h"

struct RenderState;

// Selection coverage of a preview: 0 outside width x height, 255 where there is no data.
struct RenderMask {
    const uint8_t* data; // one byte per pixel; null when nothing is masked
    int32_t rowBytes;
    int32_t width, height; // the rendered area
};

struct RenderJob {
    RenderTarget target;
    const ImagePyramid* source; // read by HostBuffers and PreviewBuffers
    ImagePyramid* pyramid;      // PyramidTarget: read and written, level 0 at whole size

    // HostBuffers: the current row; PreviewBuffers: the whole area, rows at the row bytes
    const void* inData;
    void* outData;
    int32_t inRowBytes, outRowBytes;
    int32_t inPlanes, outPlanes; // samples per pixel
    int32_t outAlphaPlane;       // sample index of the output alpha
    int32_t outWidth, outHeight; // of the current request; no row is written below 1 column

    WaterParams water;
    Rgb16 waterColour;
    int32_t viewScale, viewOriginX, viewOriginY; // whole-image pixels per rendered pixel, first pixel
    ChannelScale channels;
    bool editableAlpha;              // the alpha sample follows the colour samples
    bool grey;                       // fewer than three planes
    int32_t wholeWidth, wholeHeight; // the host's whole image: aspect correction and footprints

    float* history; // ColumnHistory, 22 floats per column; footprints are 0 without it
    int64_t historyBytes;
    RenderState* tables; // built for this pass by PrepareRenderPass
    RenderMask mask;     // PreviewBuffers only

    OSErr status; // a failure of the renderer (memFullErr: no host buffers); never cleared by it
};
