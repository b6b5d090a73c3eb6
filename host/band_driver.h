// band_driver.h - walks the filter rectangle one row at a time through the host's
// buffer protocol, and the other requests the preview and the exports make.
#pragma once

#include <cstdint>

#include "imagestore/image_pyramid.h"
#include "platform/plugin_api.h"
#include "render/render_params.h"

struct FilterGlobals;

// Start step, after the dialog: source pyramid, the host pass's job and tables, first
// row request.
void BeginRendering(FilterGlobals* g);
// The source pyramid, created and loaded from the host once per run (the dialog's
// preview needs it before the pass). noErr, or the failure, which is also the call's result.
OSErr EnsureSourcePyramid(FilterGlobals* g);
// Continue step: renders rows until done, cancelled, or the host must deliver the next;
// the caller ends the pass when nothing more is to do.
void ContinueRendering(FilterGlobals* g);
// Frees the pass's buffers and empties the host's rectangles so that it stops calling.
void EndOfPass(FilterGlobals* g);

// Host rectangles for row g->currentRow of `area` (and a few mask rows around it); a
// PyramidTarget's mask rows are moved by the filter rectangle saved at prepare.
void RequestRow(FilterGlobals* g, const PlugRect& area, RenderTarget target);
// All of `area` in one request; the globals' image size becomes its size.
void RequestWholeImage(FilterGlobals* g, const PlugRect& area);
// The view (viewOriginX/Y, display area) reduced by `scale`; calls advanceState when
// offered and returns its result, which also becomes the call's result.
OSErr RequestRegion(FilterGlobals* g, int32_t scale);
// Smallest integer reduction that fits imageRect into *area (1 without sampling);
// *area becomes the reduced image rectangle and the scale the largest zoom.
int32_t FitScale(FilterGlobals* g, const PlugRect& imageRect, PlugRect* area);

// The host offers advanceState and displayPixels and honours inputRate.
bool SamplingPossible(const FilterRecord* r);
// Rgba8, Rgba16 or RgbaFloat for the host's mode and depth: the kind of the images the
// filter renders into and exports.
PixelKind SourceKindFor(const FilterRecord* r);
// The source pyramid's kind: SourceKindFor's, except Rgb8 for 8-bit images without a
// transparency plane (3 bytes a pixel in place of 4).
PixelKind SourcePyramidKindFor(const FilterRecord* r);
// Fills level 0 of `pyramid` from the host tile by tile and builds its levels.
void LoadSourcePyramid(FilterGlobals* g, ImagePyramid* pyramid);
// Renders the current settings over the whole of `image` (its own source and
// destination). *cancelled is set when the user stops it.
void RenderToImage(FilterGlobals* g, ImagePyramid* image, bool* cancelled);

// The export's percentage display: told about every band of a pyramid rendering and
// closed when the user cancels one. Either may be null.
using PyramidProgressReport = void (*)(FilterGlobals* g, uint32_t done, uint32_t total);
using PyramidProgressClose = void (*)(FilterGlobals* g);
void SetPyramidProgressDisplay(PyramidProgressReport report, PyramidProgressClose close);
