// pixel_writer.h - the per-row context of WritePixel. RenderRow prepares it once per row;
// WritePixel prepares it for each call.
#pragma once

#include <cstdint>

#include "render/channel_scale.h"
#include "render/glue.h"

struct ImagePyramid;
struct RenderJob;

struct PixelWriter {
    using WriteFn = void (*)(const PixelWriter& w, int x, const float colour[4]);
    using WriteRunFn = void (*)(const PixelWriter& w, int x, const float (*colours)[4], int n);
    WriteFn write;        // for this row's depth and target; does nothing when !ok
    WriteRunFn writeRun;  // n pixels from column x on, in order, as n calls of write
    const RenderJob* job; // for the preview's selection mask
    ChannelScale cs;
    bool alpha; // editable transparency
    bool grey;  // fewer than three planes
    int32_t target;
    int32_t row;
    int32_t width;     // output columns; nothing is written when below 1
    GlueKernel glue;   // chosen once for the mode and depth
    bool glueChanges;  // false: glue leaves the colour as it is, and the pixel underneath is not read
    bool lanes;        // runs of pixels go eight at a time (AVX2)
    const void* inRow; // first sample of the input row (not used with PyramidTarget)
    void* outRow;
    int32_t inStride, outStride; // samples per pixel
    int32_t outAlpha;            // sample index of the output alpha
    ImagePyramid* pyramid;       // PyramidTarget destination
    bool ok;                     // false: this row cannot be written
};

PixelWriter PreparePixelWriter(const RenderJob& job, int row);

// Stores one pixel: colour as in WritePixel (same as w.write(w, x, colour)).
void WritePrepared(const PixelWriter& w, int x, const float colour[4]);

// Whether the processor can run the writer's eight-pixel lanes, and the switch that tests
// use to compare them with the scalar writer (on by default where available, unless
// ONDEX_SCALAR_PIXELS is set). Rows prepared afterwards follow it.
bool PixelLanesAvailable();
void UsePixelLanes(bool on);

// Spreads the excess of channels above maxSample to the others (8- and 16-bit data).
void HighlightBleed(int32_t& r, int32_t& g, int32_t& b, int32_t maxSample);
