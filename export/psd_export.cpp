// psd_export.cpp - one PSD export: image store, metadata, rendering, document.
#include "export/psd_export.h"

#include <cstring>
#include <vector>

#include "host/band_driver.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "imagestore/metadata.h"
#include "render/glue.h"
#include "render/resample.h"

namespace {

// For example, 1 becomes 2 and 40000 becomes 30000.
int32_t ClampSide(int32_t v) { return v < kPsdMinSide ? kPsdMinSide : (v > kPsdMaxSide ? kPsdMaxSide : v); }

// Starting picture of the layer: the source image, scaled when the export size differs.
void PrepareLayer(FilterGlobals* g, ImagePyramid* image) {
    ImagePyramid* source = &g->source;
    // An exact copy of the source is tried first, then a scaled copy using a kernel built from the
    // render settings.
    if (PyramidCopy(source, image)) return;
    const KernelTable kernel(g->render);
    if (ScalePyramidInto(source, image, kernel.get())) return;
    // No source to start from: a transparent picture rather than whatever memory held.
    for (int32_t i = 0; i < image->tileCount; ++i) {
        const PyramidTile& t = image->tiles[i];
        std::memset(t.pixels, 0, static_cast<size_t>(t.width) * t.height * image->bytesPerPixel);
    }
}

} // namespace

void StorePsdExportSize(ParamBlock* p, int32_t mode, int32_t width, int32_t height) {
    p->psdSizeMode = mode;
    p->psdWidth = ClampSide(width);
    p->psdHeight = ClampSide(height);
    // Setting the command makes FillExportParams use the stored size instead of the filter
    // rectangle.
    p->exportCommand = kPsdExportCommand;
}

void FillExportParams(FilterGlobals* g, ExportParams* out) {
    const FilterRecord* r = g->record;
    const ParamBlock* p = g->params;
    ExportParams e;
    e.exportCommand = p ? p->exportCommand : 0;
    if (e.exportCommand == kPsdExportCommand) {
        e.width = p->psdWidth;
        e.height = p->psdHeight;
    } else {
        // Without the PSD command the filter rectangle gives the size; for example, left 10 and
        // right 110 give a width of 100.
        e.width = r->filterRect.right - r->filterRect.left;
        e.height = r->filterRect.bottom - r->filterRect.top;
    }
    // The layer starts as a copy of the source, so the export keeps the source's sample kind.
    const PixelKind kind = SourceKindFor(r);
    // For example, a kind with 8 bytes per pixel over 4 channels gives 2 bytes per channel.
    e.bytesPerChannel = BytesPerPixelOf(kind) / ChannelsOf(kind);
    *out = e;
}

int16_t ExportPsd(FilterGlobals* g, const char* path, uint8_t* cancelFlag, int* why) {
    if (why) *why = 0;
    PsdDocument doc;
    FillExportParams(g, &doc.params);
    const ExportParams& e = doc.params;
    // The size is checked before any image memory is allocated.
    if (!PsdSizeFits(e)) return kExportNoImage;

    ImagePyramid image;
    PyramidInit(&image, g->record->bufferProcs);
    if (!PyramidCreate(&image, e.width, e.height, PsdPixelKind(e.bytesPerChannel))) return kExportNoImage;

    ExportFile file;
    // The file is opened only once the image exists, and the image is released on every early
    // return after this point.
    if (int16_t status = ExportFileOpen(&file, path); status != noErr) {
        if (why) *why = file.atomic.error;
        PyramidRelease(&image);
        return status;
    }

    KeywordList keywords;
    KeywordListClear(&keywords);
    const int32_t glue = g->params ? g->params->s.water.glue : 1;
    AddExportKeywords(&keywords, e.bytesPerChannel == 4, glue, GlueName(glue));
    std::vector<uint8_t> iptc(kMetadataBlockSize), exif(kMetadataBlockSize);
    doc.meta.url = kMakerSite;
    doc.meta.iptcResourceSize = BuildIptc(iptc.data(), false, false, &keywords, nullptr);
    doc.meta.iptcResource = iptc.data();
    doc.meta.exifSize = BuildExif(exif.data(), false, false);
    doc.meta.exif = exif.data();

    doc.image = &image;
    // This runs inside WritePsdDocument, between the layer record and its channel data; it
    // captures by reference, which holds because the document is written before this function
    // returns.
    doc.renderLayer = [&] {
        PrepareLayer(g, &image);
        bool cancelled = false;
        RenderToImage(g, &image, &cancelled);
        // Cancelling only raises the flag; the document is still written with whatever was
        // rendered.
        if (cancelled && cancelFlag) *cancelFlag = 1;
    };
    const int16_t status = WritePsdDocument(doc, &file.sink);
    // The image is released before the file is closed or aborted, since nothing reads it after the
    // document has been written.
    PyramidRelease(&image);
    // a document that did not come out whole never replaces the file
    if (status != noErr) {
        if (why) *why = doc.writeErrno;
        ExportFileAbort(&file);
        return status;
    }
    // Closing can fail even after every section was written, and its system reason is reported
    // then.
    const int16_t closed = ExportFileClose(&file);
    if (why && closed != noErr) *why = file.atomic.error;
    return closed;
}
