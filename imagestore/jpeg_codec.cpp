// jpeg_codec.cpp - libjpeg compressor and decompressor over memory.
//
// libjpeg reports fatal errors through error_exit, which must not return into the
// library; ours longjmps back to the setjmp in the calling function. Everything those
// functions keep across setjmp lives in one heap block of plain C structs, so no C++
// object with a destructor is skipped by the jump and no local changes between setjmp
// and longjmp.
#include "imagestore/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "imagestore/jpeg_buffers.h"
#include "imagestore/jpeg_tables.h"
#include "imagestore/metadata.h"
#include "platform/status_codes.h"

namespace {

// Size of the staging block the destination fills before each copy into the output, and the most
// bytes the source hands to libjpeg per fill.
constexpr size_t kStagingBytes = 4096;
// Room for SOI, JFIF, the two quantisation tables, SOF, the default Huffman tables,
// SOS and EOI, with a wide margin.
constexpr size_t kHeaderAllowance = 2048;

// One per job; TrapExit turns cinfo->err back into this struct, which works only because pub is
// the first member.
struct ErrorTrap {
    jpeg_error_mgr pub; // first, so the library's err pointer is ours
    jmp_buf jump;
};

// Every fatal library error lands here, including the capacity check in DestinationAppend, and
// control resumes at the setjmp in EncodeJpegToMemory or DecodeRows, which tear the job down and
// return kJpegFailed.
[[noreturn]] void TrapExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorTrap*>(cinfo->err)->jump, 1); }
void TrapMessage(j_common_ptr, int) {} // warnings are not shown
void TrapOutput(j_common_ptr) {}

// jpeg_stdError-style defaults are filled first and then three hooks are replaced; callers point
// cinfo.err here before jpeg_create_*, so errors raised during creation are already trapped.
void InstallTrap(ErrorTrap* trap) {
    jpeg_std_error(&trap->pub);
    trap->pub.error_exit = TrapExit;
    trap->pub.emit_message = TrapMessage;
    trap->pub.output_message = TrapOutput;
}

// --- memory destination: a staging block appended to the output when full ---

struct Destination {
    // First member, so cinfo->dest can be cast back to the whole Destination.
    jpeg_destination_mgr pub;
    // libjpeg writes compressed bytes here; they reach out only when the block is full or
    // compression finishes.
    JOCTET staging[kStagingBytes];
    uint8_t* out;
    size_t capacity;
    // Bytes already copied into out; DestinationAppend keeps it no larger than capacity.
    size_t length;
};

// Called by the library at the start and by DestinationEmpty after each flush, so the whole
// staging block is free again.
void DestinationInit(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    d->pub.next_output_byte = d->staging;
    d->pub.free_in_buffer = kStagingBytes;
}

// The test is written as capacity - length < n, which cannot wrap because length never exceeds
// capacity. On failure ERREXIT jumps away before memcpy, so out is never written past capacity.
// Example: capacity 10000, length 8192, n 4096 gives 1808 < 4096, so the encode fails.
void DestinationAppend(j_compress_ptr cinfo, size_t n) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    if (d->capacity - d->length < n) ERREXIT(cinfo, JERR_BUFFER_SIZE);
    std::memcpy(d->out + d->length, d->staging, n);
    d->length += n;
}

// The library calls this only when staging is full, so all 4096 bytes are flushed; returning TRUE
// means output never suspends.
boolean DestinationEmpty(j_compress_ptr cinfo) {
    DestinationAppend(cinfo, kStagingBytes);
    DestinationInit(cinfo);
    return TRUE;
}

// Flushes the partly filled last block: with 1000 bytes still free, 4096 - 1000 = 3096 bytes are
// appended. The capacity check here can still fail inside jpeg_finish_compress.
void DestinationTerm(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<Destination*>(cinfo->dest);
    DestinationAppend(cinfo, kStagingBytes - d->pub.free_in_buffer);
}

// --- memory source: the data fed in blocks of 4096 bytes ---

struct Source {
    // First member, so cinfo->src can be cast back to the whole Source.
    jpeg_source_mgr pub;
    const uint8_t* data;
    size_t length;
    // Bytes of data already handed to the library; what is unread of the current piece is in
    // pub.bytes_in_buffer.
    size_t position;
};

// Nothing to prepare: calloc leaves position and bytes_in_buffer at 0, so the first read calls
// SourceFill.
void SourceInit(j_decompress_ptr) {}
void SourceTerm(j_decompress_ptr) {}

// Points the library straight into data with no copying. Example: 10000 bytes are handed out as
// 4096, 4096 and 1808, and every fill after that returns the two-byte end marker.
boolean SourceFill(j_decompress_ptr cinfo) {
    // Static, because the library goes on reading through next_input_byte after this function
    // returns.
    static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
    auto* s = reinterpret_cast<Source*>(cinfo->src);
    if (s->position >= s->length) {
        // Truncated data ends as a picture with grey remainder, as libjpeg's own sources do.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s->pub.next_input_byte = kEndOfImage;
        s->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    size_t n = s->length - s->position;
    if (n > kStagingBytes) n = kStagingBytes;
    s->pub.next_input_byte = s->data + s->position;
    s->pub.bytes_in_buffer = n;
    s->position += n;
    return TRUE;
}

// A skip within the bytes already handed out just moves the pointer. A longer one moves position
// past the rest, so a skip past the end leaves the next fill returning the end marker. Example:
// 100 bytes buffered and count 300 advance position by 200.
void SourceSkip(j_decompress_ptr cinfo, long count) {
    auto* s = reinterpret_cast<Source*>(cinfo->src);
    if (count <= 0) return;
    size_t n = static_cast<size_t>(count);
    if (n <= s->pub.bytes_in_buffer) {
        s->pub.next_input_byte += n;
        s->pub.bytes_in_buffer -= n;
        return;
    }
    n -= s->pub.bytes_in_buffer;
    // Compared against the remaining length rather than summed, so a huge count cannot wrap
    // position.
    s->position = n < s->length - s->position ? s->position + n : s->length;
    s->pub.bytes_in_buffer = 0; // the next read refills
}

// --- pixels ---

uint8_t ToByte(float v) {
    // Truncates rather than rounds: 0.999 becomes 254.7 and gives 254.
    float scaled = v * 255.0f;
    // Negative input gives 0, and so does NaN, because the comparison is false for it.
    if (!(scaled > 0.0f)) return 0; // also NaN
    if (scaled >= 255.0f) return 255;
    return static_cast<uint8_t>(scaled);
}

// Red, green and blue of level 0 on a 0..1 scale; grey kinds give grey three times.
void ReadRgb(const ImagePyramid* p, int x, int y, uint8_t rgb[3]) {
    // Zeroed, so any channel a getter leaves unset reads as 0.
    float v[4] = {0, 0, 0, 0};
    switch (p->kind) {
    case Gray8:
    case Rgba8: {
        uint8_t b[4];
        // The checked getters clamp coordinates to the level, so a rectangle reaching past the
        // picture repeats its edge pixels.
        PyramidGet8(p, x, y, 0, b);
        for (int c = 0; c < 3; ++c) v[c] = static_cast<float>(b[c]);
        break;
    }
    case Gray16:
    case Mono16:
    case Rgba16: {
        uint16_t w[4];
        PyramidGet16(p, x, y, 0, w);
        for (int c = 0; c < 3; ++c) v[c] = static_cast<float>(w[c]);
        break;
    }
    case GrayFloat:
    case RgbaFloat: PyramidGetFloat(p, x, y, 0, v); break;
    default: break;
    }
    // One-channel kinds carry grey in v[0] only; it is copied to green and blue.
    if (p->channels == 1) v[1] = v[2] = v[0];
    for (int c = 0; c < 3; ++c) rgb[c] = ToByte(v[c] * p->invFullScale);
}

// Everything kept across setjmp lives in this one heap block, so after the longjmp each value is
// read back through job.
struct EncodeJob {
    jpeg_compress_struct cinfo;
    ErrorTrap trap;
    Destination dest;
    JSAMPLE* row;
};

// row stays null from calloc until the picture size is known, so the error path can free it at any
// point.
struct DecodeJob {
    jpeg_decompress_struct cinfo;
    ErrorTrap trap;
    Source src;
    JSAMPLE* row;
};

// Runs between jpeg_start_compress and the first scanline, the only time libjpeg accepts markers.
// EXIF and IPTC payloads over kMaxMarkerPayload are left out, and so is a profile that would need
// more than 255 chunks, because IccChunkCount then returns 0.
void WriteMarkers(j_compress_ptr cinfo, const JpegMarkers* m) {
    if (!m) return;
    if (m->exif && m->exifSize > 0 && m->exifSize <= kMaxMarkerPayload) {
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, m->exif, static_cast<unsigned>(m->exifSize));
    }
    int chunks = m->icc ? IccChunkCount(m->iccSize) : 0;
    for (int i = 0; i < chunks; ++i) {
        size_t offset = static_cast<size_t>(i) * kIccChunkBytes;
        // Example: a 70000-byte profile takes 2 chunks, of 65519 and 4481 bytes; 65519 plus the
        // 14-byte header is exactly 65533.
        size_t n = m->iccSize - offset < kIccChunkBytes ? m->iccSize - offset : kIccChunkBytes;
        uint8_t header[kIccChunkHeaderBytes];
        PutIccChunkHeader(header, i + 1, chunks);
        // After the header, exactly the announced number of bytes must follow through
        // jpeg_write_m_byte.
        jpeg_write_m_header(cinfo, JPEG_APP0 + 2, static_cast<unsigned>(kIccChunkHeaderBytes + n));
        for (size_t k = 0; k < kIccChunkHeaderBytes; ++k) jpeg_write_m_byte(cinfo, header[k]);
        for (size_t k = 0; k < n; ++k) jpeg_write_m_byte(cinfo, m->icc[offset + k]);
    }
    if (m->iptc && m->iptcSize > 0 && m->iptcSize <= kMaxMarkerPayload) {
        jpeg_write_marker(cinfo, JPEG_APP0 + 13, m->iptc, static_cast<unsigned>(m->iptcSize));
    }
}

// Follows the conditions in WriteMarkers, with 4 bytes per marker for its code and length word,
// plus a chunk header for each ICC marker, so the output capacity covers every marker that is
// written.
size_t MarkerBytes(const JpegMarkers* m) {
    if (!m) return 0;
    size_t total = 0;
    if (m->exif && m->exifSize <= kMaxMarkerPayload) total += 4 + m->exifSize;
    if (m->iptc && m->iptcSize <= kMaxMarkerPayload) total += 4 + m->iptcSize;
    int chunks = m->icc ? IccChunkCount(m->iccSize) : 0;
    if (chunks > 0) total += m->iccSize + static_cast<size_t>(chunks) * (4 + kIccChunkHeaderBytes);
    return total;
}

bool WriteEmptyBlock(ByteSink* sink) { return WriteWordBE(sink, 0); }

} // namespace

// Example: 150 gives 99 and -5 gives 0, so quality / 10 stays within the table rows 0 to 9.
int ClampJpegQuality(int quality) { return quality < 0 ? 0 : quality > 99 ? 99 : quality; }

size_t JpegOutputCapacity(int width, int height, const JpegMarkers* markers) {
    if (width < 1 || height < 1) return 0;
    uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // Done in 64 bits so large sides cannot overflow. Example: 16 x 16 with no markers gives 1536
    // + 2048 = 3584 bytes.
    uint64_t total = pixels * 6 + kHeaderAllowance + MarkerBytes(markers);
    // A size this large is reported as 0, which EncodePyramid treats as memory it cannot have.
    if (total > std::numeric_limits<size_t>::max() / 2) return 0;
    return static_cast<size_t>(total);
}

int16_t EncodeJpegToMemory(const ImagePyramid* p, PyramidRect rect, uint8_t* out, size_t capacity, int quality,
                           size_t* outLength, const JpegMarkers* markers) {
    if (!PyramidHasTiles(p)) return kJpegNoTiles;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // null out is rejected before anything is allocated.
    if (width < 1 || height < 1 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION || !out) {
        return kJpegFailed;
    }
    const int decile = ClampJpegQuality(quality) / 10;

    auto* job = static_cast<EncodeJob*>(std::calloc(1, sizeof(EncodeJob)));
    if (!job) return kJpegFailed;
    job->row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(width) * 3));
    if (!job->row) {
        std::free(job);
        return kJpegFailed;
    }
    InstallTrap(&job->trap);
    job->cinfo.err = &job->trap.pub;
    // Returns 0 when first reached and 1 after TrapExit. In the second case out may hold partial
    // data and *outLength is left unchanged.
    if (setjmp(job->trap.jump)) {
        jpeg_destroy_compress(&job->cinfo);
        std::free(job->row);
        std::free(job);
        return kJpegFailed;
    }
    jpeg_create_compress(&job->cinfo);
    job->dest.pub.init_destination = DestinationInit;
    job->dest.pub.empty_output_buffer = DestinationEmpty;
    job->dest.pub.term_destination = DestinationTerm;
    job->dest.out = out;
    job->dest.capacity = capacity;
    job->cinfo.dest = &job->dest.pub;

    job->cinfo.image_width = static_cast<JDIMENSION>(width);
    job->cinfo.image_height = static_cast<JDIMENSION>(height);
    job->cinfo.input_components = 3;
    job->cinfo.in_color_space = JCS_RGB;
    job->cinfo.data_precision = 8;
    // Runs after in_color_space is set, because libjpeg's defaults, including the YCbCr output
    // colour space, are chosen from it.
    jpeg_set_defaults(&job->cinfo);
    // Deciles 0 to 4 give luma 2 x 2 against chroma 1 x 1, which halves the chroma both ways;
    // deciles 5 to 9 keep full chroma. Example: quality 45 gives decile 4 and sampling 2.
    const int lumaSampling = decile <= 4 ? 2 : 1;
    for (int c = 0; c < job->cinfo.num_components; ++c) {
        job->cinfo.comp_info[c].h_samp_factor = c == 0 ? lumaSampling : 1;
        job->cinfo.comp_info[c].v_samp_factor = c == 0 ? lumaSampling : 1;
    }
    // A scale of 100 uses the table values as given; FALSE lets libjpeg keep entries above 255
    // instead of limiting them to baseline.
    jpeg_add_quant_table(&job->cinfo, 0, kLuminanceQuant[decile], 100, FALSE);
    jpeg_add_quant_table(&job->cinfo, 1, kChrominanceQuant[decile], 100, FALSE);

    jpeg_start_compress(&job->cinfo, TRUE);
    WriteMarkers(&job->cinfo, markers);
    // Feeds one row at a time from level 0, offset by the rectangle.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) ReadRgb(p, rect.left + x, rect.top + y, job->row + 3 * x);
        JSAMPROW rows[1] = {job->row};
        jpeg_write_scanlines(&job->cinfo, rows, 1);
    }
    // Flushes through DestinationTerm, so the capacity check can still fail here.
    jpeg_finish_compress(&job->cinfo);
    // Set only on success, with the byte count in out.
    if (outLength) *outLength = job->dest.length;
    jpeg_destroy_compress(&job->cinfo);
    std::free(job->row);
    std::free(job);
    return kJpegOk;
}

namespace {

// Receives decoded row y: width pixels of `components` (1 or 3) bytes, changeable in place.
using PutRow = void (*)(void* target, int y, JSAMPLE* row, int width, int components);

// Decodes a picture of at most maxWidth x maxHeight pixels row by row into put.
int16_t DecodeRows(const uint8_t* data, size_t length, int64_t maxWidth, int64_t maxHeight, PutRow put, void* target) {
    // data is checked here, so the public decoders do not check it themselves.
    if (!data || length == 0 || maxWidth < 1 || maxHeight < 1) return kJpegFailed;
    auto* job = static_cast<DecodeJob*>(std::calloc(1, sizeof(DecodeJob)));
    if (!job) return kJpegFailed;
    InstallTrap(&job->trap);
    job->cinfo.err = &job->trap.pub;
    if (setjmp(job->trap.jump)) {
        jpeg_destroy_decompress(&job->cinfo);
        std::free(job->row);
        std::free(job);
        return kJpegFailed;
    }
    jpeg_create_decompress(&job->cinfo);
    job->src.pub.init_source = SourceInit;
    job->src.pub.fill_input_buffer = SourceFill;
    job->src.pub.skip_input_data = SourceSkip;
    // libjpeg's own restart-marker resynchronisation.
    job->src.pub.resync_to_restart = jpeg_resync_to_restart;
    job->src.pub.term_source = SourceTerm;
    job->src.data = data;
    job->src.length = length;
    job->cinfo.src = &job->src.pub;

    jpeg_read_header(&job->cinfo, TRUE);
    const int components = job->cinfo.num_components;
    // Nothing bigger than the target is decoded: it bounds the work and memory a
    // damaged file can ask for.
    if ((components != 1 && components != 3) || job->cinfo.image_width > maxWidth ||
        job->cinfo.image_height > maxHeight) {
        // The same error code serves for the wrong component count and for the oversized picture.
        // The message is discarded and callers see only kJpegFailed. Example: a 4-component
        // picture fails here.
        ERREXIT(&job->cinfo, JERR_BAD_IN_COLORSPACE);
    }
    // Three components are decoded to RGB and one stays grey, so outComponents is 1 or 3.
    job->cinfo.out_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&job->cinfo);
    const int outComponents = job->cinfo.output_components;
    // Allocated only after jpeg_start_decompress, because output_width is known from then on.
    job->row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(job->cinfo.output_width) * outComponents));
    // Goes through the trap, which also frees the job.
    if (!job->row) ERREXIT(&job->cinfo, JERR_OUT_OF_MEMORY);
    const int width = static_cast<int>(job->cinfo.output_width);
    while (job->cinfo.output_scanline < job->cinfo.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const int y = static_cast<int>(job->cinfo.output_scanline);
        JSAMPROW rows[1] = {job->row};
        jpeg_read_scanlines(&job->cinfo, rows, 1);
        put(target, y, job->row, width, outComponents);
    }
    jpeg_finish_decompress(&job->cinfo);
    jpeg_destroy_decompress(&job->cinfo);
    std::free(job->row);
    std::free(job);
    return kJpegOk;
}

struct PyramidRows {
    ImagePyramid* p;
    PyramidRect rect;
};

void PutPyramidRow(void* target, int y, JSAMPLE* row, int width, int components) {
    const auto* t = static_cast<const PyramidRows*>(target);
    // Only three-component data going into a Gray8 pyramid is reduced to grey; otherwise the row
    // is passed on with its own component count.
    const bool toGrey = t->p->kind == Gray8 && components == 3;
    if (toGrey) {
        // In place: pixel x is written at x, read from 3x and later.
        for (int x = 0; x < width; ++x) {
            const JSAMPLE* s = row + x * 3;
            // The weights add to 255, so the sum shifted right by 8 fits a byte; 255, 255, 255
            // gives 254.
            row[x] = static_cast<JSAMPLE>((77 * s[0] + 150 * s[1] + 28 * s[2]) >> 8);
        }
    }
    // Writes one row at rect.left, rect.top + y.
    PyramidWriteInterleaved(t->p, t->rect.left, t->rect.top + y, width, 1, row, 0, toGrey ? 1 : components, -1);
}

struct RgbRows {
    uint8_t* rgb;
    // The caller's buffer width; the row stride is width * 3, whatever the picture's width.
    int width;
};

// Example: a buffer 100 pixels wide and a picture 60 pixels wide put row y at byte 300 y and copy
// 180 bytes, leaving the rest of the row alone.
void PutRgbRow(void* target, int y, JSAMPLE* row, int width, int components) {
    const auto* t = static_cast<const RgbRows*>(target);
    uint8_t* d = t->rgb + static_cast<size_t>(y) * t->width * 3;
    if (components == 3) {
        std::memcpy(d, row, static_cast<size_t>(width) * 3);
        return;
    }
    for (int x = 0; x < width; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = row[x];
}

} // namespace

int16_t DecodeJpegFromMemory(ImagePyramid* p, PyramidRect rect, const uint8_t* data, size_t length) {
    if (!PyramidHasTiles(p)) return kJpegNoTiles;
    if (p->kind != Rgba8 && p->kind != Gray8) return kJpegFailed;
    PyramidRows rows{p, rect};
    // The rectangle's size is taken in 64 bits, so subtracting far-apart edges cannot overflow; it
    // is the largest picture accepted.
    return DecodeRows(data, length, static_cast<int64_t>(rect.right) - rect.left,
                      static_cast<int64_t>(rect.bottom) - rect.top, PutPyramidRow, &rows);
}

int16_t DecodeJpegToRgb(const uint8_t* data, size_t length, int width, int height, uint8_t* rgb) {
    if (!rgb) return kJpegFailed;
    RgbRows rows{rgb, width};
    return DecodeRows(data, length, width, height, PutRgbRow, &rows);
}

int16_t EncodePyramid(const ImagePyramid* p, bool blockHeader, ByteSink* sink, int quality,
                      const JpegMarkers* markers) {
    if (!p) return kEncodeNoPyramid;
    if (!PyramidHasTiles(p)) return kEncodeNoTiles;
    if (!p->bufferProcs) return kEncodeNoBufferService;

    // Sides below 16 are raised to 16, and the edge-clamped reads in ReadRgb repeat the last row
    // and column.
    const int width = p->levelWidth[0] < kMinJpegSide ? kMinJpegSide : p->levelWidth[0];
    const int height = p->levelHeight[0] < kMinJpegSide ? kMinJpegSide : p->levelHeight[0];
    // Sized for the headers and markers as well: a tiny picture's W x H x 6 bytes
    // cannot hold even the library's tables.
    const size_t capacity = JpegOutputCapacity(width, height, markers);
    HostBlock out;
    if (capacity == 0 || !HostBlockAllocate(&out, p->bufferProcs, capacity)) {
        // A plain file gets nothing written when the buffer cannot be had.
        if (!blockHeader) return memFullErr;
        return OkOr(WriteEmptyBlock(sink), kFileWriteError);
    }
    size_t length = 0;
    const int16_t encoded = EncodeJpegToMemory(p, PyramidRect{0, 0, width, height}, static_cast<uint8_t*>(out.data),
                                               capacity, quality, &length, markers);
    bool ok;
    if (encoded != kJpegOk) {
        ok = blockHeader && WriteEmptyBlock(sink); // a plain file gets no partial picture
    } else {
        ok = true;
        if (blockHeader) {
            // The header is four words: 1, width, height and the JPEG length, then the data
            // follows.
            ok = WriteWordBE(sink, 1) && WriteWordBE(sink, static_cast<uint32_t>(width)) &&
                 WriteWordBE(sink, static_cast<uint32_t>(height)) && WriteWordBE(sink, static_cast<uint32_t>(length));
        }
        // The data is written only if every header word was written.
        ok = ok && SinkWrite(sink, out.data, length);
    }
    // Reached on every path after the allocation succeeds.
    HostBlockFree(&out);
    return OkOr(ok, kFileWriteError);
}
