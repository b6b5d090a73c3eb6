// jpeg_codec.h - JPEG encoding of an ImagePyramid into memory and decoding back,
// through libjpeg with our own memory destination and source, error trap,
// quantisation tables and sampling by quality decile, and metadata markers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagestore/image_pyramid.h"
#include "platform/file_io.h"

// Metadata emitted right after the JFIF header; any member may be absent (null or 0).
struct JpegMarkers {
    const uint8_t* exif; // APP1, the ExifBlock in its JPEG form
    size_t exifSize;
    const uint8_t* icc; // the ICC profile itself, chunked over APP2 markers
    size_t iccSize;
    const uint8_t* iptc; // APP13, the IptcBlock in its JPEG form
    size_t iptcSize;
};

enum : int16_t {
    kJpegOk = 0,
    kJpegNoTiles = 1, // encode/decode into a pyramid without tiles
    kJpegFailed = -1, // the library stopped: bad data, or output past the buffer's capacity
};

// Refusals of EncodePyramid.
enum : int16_t {
    kEncodeNoPyramid = 1,
    kEncodeNoTiles = 2,
    kEncodeNoBufferService = 3,
};

constexpr int kMinJpegSide = 16; // smaller pyramids repeat their last row and column

// Quality clamped to 0..99; its decile (quality / 10) picks tables and sampling.
int ClampJpegQuality(int quality);

// An output buffer size that holds a W x H picture at any quality together with the
// library's headers and the given markers; 0 when it would not fit in memory at all.
size_t JpegOutputCapacity(int width, int height, const JpegMarkers* markers);

// Encodes the rectangle of level 0 (edge-clamped reads) into out, never writing past
// capacity. Returns kJpegOk with *outLength set, kJpegNoTiles, or kJpegFailed.
int16_t EncodeJpegToMemory(const ImagePyramid* p, PyramidRect rect, uint8_t* out, size_t capacity, int quality,
                           size_t* outLength, const JpegMarkers* markers);

// Decodes JPEG data into the rectangle of level 0 of an Rgba8 or Gray8 pyramid.
// Pictures larger than the rectangle, and data the library cannot read, fail without
// touching pixels outside it. Returns kJpegOk, kJpegNoTiles or kJpegFailed.
int16_t DecodeJpegFromMemory(ImagePyramid* p, PyramidRect rect, const uint8_t* data, size_t length);

// Decodes JPEG data into rgb, width x height pixels of 3 bytes row by row (grey given
// three times). A smaller picture fills the top left corner and leaves the rest alone;
// a larger one, or data the library cannot read, fails. Returns kJpegOk or kJpegFailed.
int16_t DecodeJpegToRgb(const uint8_t* data, size_t length, int width, int height, uint8_t* rgb);

// Encodes level 0 (each side raised to 16) and writes it to sink: with blockHeader as a
// ThumbnailBlock (1, width, height, length, data; the single word 0 when the output
// buffer cannot be had or the library fails), without it as a plain JPEG file.
// Returns 1, 2 or 3 for the refusals above, else noErr or kFileWriteError for the
// writes (kFileWriteError too when a plain file could not be encoded, memFullErr when
// its buffer is missing).
int16_t EncodePyramid(const ImagePyramid* p, bool blockHeader, ByteSink* sink, int quality, const JpegMarkers* markers);
