// thumbnail_block.cpp - writing and reading the thumbnail of a settings file.
#include "settings/thumbnail_block.h"

#include <cstring>

#include "host/filter_globals.h"
#include "imagestore/image_pyramid.h"
#include "imagestore/jpeg_buffers.h"
#include "render/resample.h"

namespace {

// Yields nullptr when either the globals or their record is missing; the result is the allocation
// service passed to HostBlockAllocate and PyramidInit.
BufferProcs* BufferService(FilterGlobals* g) { return g && g->record ? g->record->bufferProcs : nullptr; }

int ClampStoredSide(uint32_t word) {
    // Reading the word as signed turns a value with its top bit set into a negative number, which
    // clamps to 0 instead of to 128; for example 0xFFFFFFFF gives 0 and 200 gives 128.
    int32_t v = static_cast<int32_t>(word);
    return v < 0 ? 0 : v > kThumbnailMaxSide ? kThumbnailMaxSide : v;
}

// The kind word 0 on its own is a whole block: ReadThumbnailBlock stops right after it.
int16_t WriteEmptyBlock(ByteSink* sink) { return OkOr(WriteWordBE(sink, 0), kFileWriteError); }

// Pixel (x, y) of a width-wide RGB picture, y inside it; columns past the right edge
// repeat the last one.
const uint8_t* PicturePixel(const uint8_t* rgb, int width, int x, int y) {
    // The offset is computed in size_t; x past the edge takes column width - 1, so with width 60 a
    // request for x = 70 reads column 59.
    return rgb + (static_cast<size_t>(y) * width + (x < width ? x : width - 1)) * 3;
}

// Copies side x side pixels of the decoded picture (side = its height) into the buffer,
// row pitch side. A side above 88 would run past the 88 x 88 buffer, so such pictures
// are reduced to 88 x 88 by averaging the source pixels under each target pixel.
// Returns the side stored.
int StorePicture(const uint8_t* rgb, int width, int side, uint8_t* buffer) {
    // The buffer row pitch is side, not width. With width 50 and side 80, each row copies 50
    // pixels in one block, then repeats column 49 for the remaining 30. When width >= side the
    // inner loop does nothing and columns past side are ignored.
    if (side <= kThumbnailSide) {
        const int copied = width < side ? width : side;
        for (int y = 0; y < side; ++y) {
            uint8_t* row = buffer + y * side * 3;
            std::memcpy(row, PicturePixel(rgb, width, 0, y), static_cast<size_t>(copied) * 3);
            for (int x = copied; x < side; ++x) std::memcpy(row + x * 3, PicturePixel(rgb, width, x, y), 3);
        }
        return side;
    }
    const int target = kThumbnailSide;
    for (int ty = 0; ty < target; ++ty) {
        // Block edges come from integer division of the source side. With side 128, ty = 0 covers
        // row 0, ty = 1 row 1 and ty = 2 rows 2 and 3, so blocks are 1 or 2 rows tall. Forcing the
        // end to at least start + 1 keeps n above 0.
        const int y0 = ty * side / target;
        const int y1 = (ty + 1) * side / target > y0 ? (ty + 1) * side / target : y0 + 1;
        for (int tx = 0; tx < target; ++tx) {
            const int x0 = tx * side / target;
            const int x1 = (tx + 1) * side / target > x0 ? (tx + 1) * side / target : x0 + 1;
            int sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    const uint8_t* v = PicturePixel(rgb, width, x, y);
                    for (int c = 0; c < 3; ++c) sum[c] += v[c];
                }
            }
            const int n = (y1 - y0) * (x1 - x0);
            uint8_t* d = buffer + (ty * target + tx) * 3;
            // Adding n / 2 rounds to nearest: samples 3 and 4 give (7 + 1) / 2 = 4.
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        }
    }
    return target;
}

// Decodes data into a width x height picture and stores it; false leaves the buffer
// as it was.
bool DecodeIntoBuffer(FilterGlobals* g, int width, int height, const uint8_t* data, size_t length) {
    // A clamped side of 0 stops here. At most the allocation is 128 x 128 x 3 = 49152 bytes.
    if (width < 1 || height < 1) return false;
    const size_t bytes = static_cast<size_t>(width) * height * 3;
    HostBlock picture;
    if (!HostBlockAllocate(&picture, BufferService(g), bytes)) return false;
    auto* rgb = static_cast<uint8_t*>(picture.data);
    // A JPEG smaller than its block says leaves no undefined pixels behind.
    std::memset(rgb, 0, bytes);
    const bool ok = DecodeJpegToRgb(data, length, width, height, rgb) == kJpegOk;
    if (ok) {
        // Thumbnails are square: the height gives both the row count and the row length.
        const int side = StorePicture(rgb, width, height, g->thumbnailPixels);
        // The recorded side becomes the row length that ThumbnailBufferSize reports and
        // WriteThumbnail uses as its pitch.
        g->thumbnailWidth = side;
        g->thumbnailHeight = side;
    }
    // The decode buffer is freed whether decoding succeeded or failed.
    HostBlockFree(&picture);
    return ok;
}

// One pixel of the rendered result as bytes.
void ResultPixel(const ImagePyramid* p, int x, int y, uint8_t rgb[3]) {
    switch (p->kind) {
    case Gray8:
    case Rgba8: {
        uint8_t v[4];
        PyramidGet8(p, x, y, 0, v);
        rgb[0] = v[0];
        rgb[1] = v[1];
        rgb[2] = v[2];
        break;
    }
    case Gray16:
    case Rgba16: {
        uint16_t v[4];
        PyramidGet16(p, x, y, 0, v);
        for (int c = 0; c < 3; ++c) {
            // 16-bit samples run 0..32768 here; (v + 1) >> 7 maps 16384 to 128 and 32768 to 256,
            // which is clamped to 255.
            const int b = (v[c] + 1) >> 7;
            rgb[c] = static_cast<uint8_t>(b > 255 ? 255 : b);
        }
        break;
    }
    case GrayFloat:
    case RgbaFloat: {
        float v[4];
        PyramidGetFloat(p, x, y, 0, v);
        for (int c = 0; c < 3; ++c) rgb[c] = FloatToByte(v[c]);
        break;
    }
    // An unknown kind returns black and skips the grey copy below.
    default: rgb[0] = rgb[1] = rgb[2] = 0; return;
    }
    // Gray kinds carry their value in channel 0 only, so it is spread to green and blue.
    if (p->channels < 3) rgb[1] = rgb[2] = rgb[0];
}

} // namespace

void ThumbnailBufferSize(const FilterGlobals* g, int* width, int* height) {
    *width = g && g->thumbnailWidth > 0 ? g->thumbnailWidth : kThumbnailSide;
    *height = g && g->thumbnailHeight > 0 ? g->thumbnailHeight : kThumbnailSide;
}

void FillThumbnailPlaceholder(FilterGlobals* g) {
    if (!g || !g->thumbnailPixels) return;
    for (int r = 0; r < kThumbnailSide; ++r) {
        // Rows run 0..87, so the greys go from 255 at the top down to 168. The whole 88 x 88 area
        // is filled at pitch 88, whatever size was recorded.
        const uint8_t grey = static_cast<uint8_t>(255 - r);
        uint8_t* row = g->thumbnailPixels + r * kThumbnailSide * 3;
        for (int i = 0; i < kThumbnailSide * 3; ++i) row[i] = grey;
    }
}

void MakeThumbnailFromPyramid(FilterGlobals* g, const ImagePyramid* result) {
    if (!g || !g->thumbnailPixels || !PyramidHasTiles(result)) return;
    // The placeholder goes in first, so if either pyramid cannot be created the buffer still holds
    // the gradient.
    FillThumbnailPlaceholder(g);
    const int w = result->levelWidth[0];
    const int h = result->levelHeight[0];
    // A 300 x 200 result gives side 200, left 50 and top 0.
    const int side = w < h ? w : h;
    const int left = (w - side) / 2;
    const int top = (h - side) / 2;

    ImagePyramid square, small;
    PyramidInit(&square, BufferService(g));
    PyramidInit(&small, BufferService(g));
    if (PyramidCreate(&square, side, side, Rgba8) && PyramidCreate(&small, kThumbnailSide, kThumbnailSide, Rgba8)) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                uint8_t v[4];
                ResultPixel(result, left + x, top + y, v);
                // Alpha is forced opaque because both pyramids are Rgba8.
                v[3] = 255;
                PyramidPut8(&square, x, y, 0, v);
            }
        }
        // The levels are built only once every level-0 pixel of the square has been written.
        PyramidBuildLevels(&square);
        const KernelTable kernel(g->render);
        ResamplePyramid(&square, &small, PyramidRect{0, 0, side, side},
                        PyramidRect{0, 0, kThumbnailSide, kThumbnailSide}, 0.5f, kernel.get());
        for (int y = 0; y < kThumbnailSide; ++y) {
            for (int x = 0; x < kThumbnailSide; ++x) {
                uint8_t v[4];
                PyramidGet8(&small, x, y, 0, v);
                uint8_t* d = g->thumbnailPixels + (y * kThumbnailSide + x) * 3;
                d[0] = v[0];
                d[1] = v[1];
                d[2] = v[2];
            }
        }
    }
    // Both pyramids are released on every path after PyramidInit, including when creation failed.
    PyramidRelease(&small);
    PyramidRelease(&square);
}

int16_t WriteThumbnail(FilterGlobals* g, ByteSink* sink, bool blockHeader, int width, int height, int quality,
                       const JpegMarkers* markers) {
    if (!g || !g->thumbnailPixels) return blockHeader ? WriteEmptyBlock(sink) : int16_t{kEncodeNoPyramid};
    // Each side is clamped to 1..88; for example 0 becomes 1 and 200 becomes 88.
    width = width < 1 ? 1 : width > kThumbnailSide ? kThumbnailSide : width;
    height = height < 1 ? 1 : height > kThumbnailSide ? kThumbnailSide : height;

    ImagePyramid picture;
    PyramidInit(&picture, BufferService(g));
    if (!PyramidCreate(&picture, width, height, Rgba8)) {
        return blockHeader ? WriteEmptyBlock(sink) : int16_t{kEncodeNoTiles};
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The source pitch is width, matching the side x side layout that StorePicture writes.
            const uint8_t* s = g->thumbnailPixels + (y * width + x) * 3;
            const uint8_t v[4] = {s[0], s[1], s[2], 255};
            PyramidPut8(&picture, x, y, 0, v);
        }
    }
    int16_t status = EncodePyramid(&picture, blockHeader, sink, quality, markers);
    // A refused encode still owes the reader a complete block.
    if (blockHeader && status >= kEncodeNoPyramid && status <= kEncodeNoBufferService) status = WriteEmptyBlock(sink);
    PyramidRelease(&picture);
    return status;
}

int16_t ReadThumbnailBlock(FilterGlobals* g, ByteSource* source, bool* loaded, int mode) {
    // In this mode no byte is consumed, so the source stays at the start of the block.
    if (mode == kThumbnailReadNothing) return noErr;
    uint32_t kind;
    if (!ReadWordBE(source, &kind)) return kFileReadError;
    if (kind == 0) return noErr;
    uint32_t widthWord, heightWord, length;
    // All three words are read before any check, which leaves the source at the first JPEG byte
    // whether the data is decoded or skipped.
    if (!ReadWordBE(source, &widthWord) || !ReadWordBE(source, &heightWord) || !ReadWordBE(source, &length)) {
        return kFileReadError;
    }
    const int width = ClampStoredSide(widthWord);
    const int height = ClampStoredSide(heightWord);

    HostBlock work{};
    // A kind above 1, missing globals or buffer, an empty or too-long payload, or a failed
    // allocation all skip exactly length bytes, so the data after the block stays aligned.
    // Short-circuiting means BufferService is never reached without globals.
    if (kind > 1 || !g || !g->thumbnailPixels || length == 0 || length > kThumbnailReadBytes ||
        !HostBlockAllocate(&work, BufferService(g), length)) {
        return OkOr(SourceSkip(source, length), kFileReadError);
    }
    int16_t status = noErr;
    // A short read is an error. A JPEG that fails to decode is not: the call returns noErr, and
    // both the buffer and *loaded are left untouched.
    if (source->read(source->context, work.data, length) != length) {
        status = kFileReadError;
    } else if (DecodeIntoBuffer(g, width, height, static_cast<const uint8_t*>(work.data), length)) {
        // *loaded is only ever set to true here, never cleared.
        if (loaded) *loaded = true;
    }
    HostBlockFree(&work);
    return status;
}
