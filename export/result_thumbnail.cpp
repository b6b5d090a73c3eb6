/*
 * Copies the host's output buffer into a temporary image pyramid and hands that pyramid to the
 * thumbnail maker. The pyramid is released on every path once it is initialised.
 */
#include "export/result_thumbnail.h"

#include "host/band_driver.h"
#include "host/filter_globals.h"
#include "imagestore/image_pyramid.h"
#include "settings/thumbnail_block.h"

void MakeResultThumbnail(FilterGlobals* g) {
    if (!g || !g->thumbnailPixels || !g->record) return;
    FilterRecord* r = g->record;
    const int width = r->outRect.right - r->outRect.left;
    const int height = r->outRect.bottom - r->outRect.top;
    // The plane bounds are inclusive: planes 0 to 3 give 4 interleaved samples per pixel.
    const int planes = r->outHiPlane - r->outLoPlane + 1;
    if (!r->outData || width < 1 || height < 1 || planes < 1) return;
    ImagePyramid result;
    PyramidInit(&result, g->record->bufferProcs);
    // The thumbnail maker reads level 0 only and converts the samples itself.
    if (PyramidCreate(&result, width, height, SourceKindFor(r)) &&
        PyramidWriteInterleaved(&result, 0, 0, width, height, r->outData, r->outRowBytes, planes, -1))
        MakeThumbnailFromPyramid(g, &result);
    // Runs even when creating or filling the pyramid failed, so a partial pyramid is not kept.
    PyramidRelease(&result);
}
