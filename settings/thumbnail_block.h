// thumbnail_block.h - the ThumbnailBlock at the end of a settings file, and plain
// JPEG pictures of the globals' thumbnail buffer.
// ThumbnailBlock, all words big-endian: kind (0 = none, nothing follows; 1 = JPEG),
// width, height, byte length, the JPEG bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagestore/jpeg_codec.h"
#include "platform/file_io.h"
#include "platform/status_codes.h"

struct FilterGlobals;

constexpr int kThumbnailSide = 88;            // the globals' buffer: 88 x 88 RGB
constexpr int kThumbnailMaxSide = 128;        // stored sizes are clamped to this on reading
constexpr size_t kThumbnailReadBytes = 49152; // longer JPEG data is skipped, not read
constexpr int kThumbnailQuality = 60;
constexpr int kThumbnailReadNothing = 3; // ReadThumbnailBlock mode that reads nothing

// Encodes the thumbnail buffer (width x height pixels of 3 bytes, row by row; each side
// limited to 1..88) into sink: a ThumbnailBlock with blockHeader, a plain JPEG file
// without. Without a thumbnail buffer, or when it cannot be encoded, a requested block
// is the single word 0. Returns noErr, kFileWriteError for a failed write, or an
// EncodePyramid refusal for a plain file.
int16_t WriteThumbnail(FilterGlobals* g, ByteSink* sink, bool blockHeader, int width, int height, int quality,
                       const JpegMarkers* markers);

// The size of the picture in the thumbnail buffer, which is also its row length: each
// recorded side above 0, else 88 (a fresh rendering or the placeholder).
void ThumbnailBufferSize(const FilterGlobals* g, int* width, int* height);

// Fills the thumbnail buffer with the placeholder: pixel row r is grey 255 - r.
void FillThumbnailPlaceholder(FilterGlobals* g);

// Makes the thumbnail of a rendered result: the placeholder first, then the centred
// square of result's level 0 (side = the smaller dimension, integer halves) as an
// Rgba8 pyramid (16-bit values (v + 1) >> 7, floats through FloatToByte, grey into all
// three colours), resampled to 88 x 88 with bias 0.5 into the buffer. Nothing happens
// without a buffer or without a result; the recorded thumbnail size is left as it is.
void MakeThumbnailFromPyramid(FilterGlobals* g, const ImagePyramid* result);

// Reads one ThumbnailBlock; decodes it into the thumbnail buffer when it is a JPEG
// block, the globals have a buffer and the data fit the read buffer, else skips it.
// A picture larger than 88 x 88 is scaled down to 88 x 88. On success sets
// thumbnailWidth = thumbnailHeight = the stored side and *loaded. Returns noErr, or
// kFileReadError when the block ends early. Mode kThumbnailReadNothing reads nothing.
int16_t ReadThumbnailBlock(FilterGlobals* g, ByteSource* source, bool* loaded, int mode);
