// jpeg_thumbnail_fuzz.cpp - libFuzzer entry: any bytes as a JPEG thumbnail on its own.
// Three leading bytes choose a picture (width and height 1..128, grey or colour) that
// the data are decoded into; then the data go through the thumbnail block reader into
// a buffer of exactly 88 x 88 x 3 bytes, under the side the block claims.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/filter_globals.h"
#include "imagestore/jpeg_codec.h"
#include "platform/byte_order.h"
#include "settings/thumbnail_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    const int width = 1 + in.U8() % kThumbnailMaxSide;
    const int height = 1 + in.U8() % kThumbnailMaxSide;
    const bool grey = in.U8() & 1;
    const std::vector<uint8_t> jpeg = in.Rest();

    ImagePyramid picture;
    PyramidInit(&picture, fuzz::MallocBufferProcs());
    if (PyramidCreate(&picture, width, height, grey ? Gray8 : Rgba8)) {
        DecodeJpegFromMemory(&picture, PyramidRect{0, 0, width, height}, jpeg.data(), jpeg.size());
        PyramidRelease(&picture);
    }

    FilterRecord record{};
    record.recordSize = sizeof record;
    record.bufferProcs = fuzz::MallocBufferProcs();
    std::vector<uint8_t> thumbnail(kThumbnailSide * kThumbnailSide * 3);
    FilterGlobals g{};
    g.record = &record;
    g.thumbnailPixels = thumbnail.data();
    std::vector<uint8_t> block(16);
    PutBE32(block.data(), 1);
    PutBE32(block.data() + 4, static_cast<uint32_t>(width));
    PutBE32(block.data() + 8, static_cast<uint32_t>(height));
    PutBE32(block.data() + 12, static_cast<uint32_t>(jpeg.size()));
    block.insert(block.end(), jpeg.begin(), jpeg.end());
    MemoryReader reader{block.data(), block.size(), 0};
    ByteSource source = MemorySource(&reader);
    bool loaded = false;
    ReadThumbnailBlock(&g, &source, &loaded, 0);
    if (loaded && (g.thumbnailWidth < 1 || g.thumbnailWidth > kThumbnailSide || g.thumbnailHeight < 1 ||
                   g.thumbnailHeight > kThumbnailSide))
        std::abort();
    return 0;
}
