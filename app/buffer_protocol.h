// buffer_protocol.h - the image data a filter asks for with its rectangles, and back.
//
// A request names a rectangle, a plane range, a sampling rate and a padding rule. Input and
// mask rectangles are in image coordinates divided by the rate: buffer pixel (r, c) of a
// request at rate s averages the image block of rows (top + r) s .. and columns (left + c) s ..
// (a box filter; blocks cut by the image edge average what is inside). Pixels outside the
// image follow the padding: -1 repeats the nearest edge pixel, 0..255 is a constant level,
// -3 refuses the request, anything else leaves zeros.
#pragma once

#include <cstdint>
#include <vector>

#include "app/document.h"
#include "platform/plugin_api.h"

namespace ondex {

// Interleaved samples of one image (or a one-plane mask), or of a band of its rows: `data`
// then holds rows firstRow.. of an image still `height` rows tall, and requests must keep to
// the rows held.
struct SampleGrid {
    const uint8_t* data;
    int32_t width, height;
    int planes;
    int depth; // 8, 16 or 32
    int32_t firstRow = 0;
};

constexpr Fixed kUnitRate = 0x10000; // every pixel, none averaged

struct AreaRequest {
    PlugRect rect{};
    int16_t loPlane = 0, hiPlane = 0;
    Fixed rate = kUnitRate;
    int16_t padding = -1;
    bool operator==(const AreaRequest& o) const;
};

// The input and output requests of a filter record; the input's rate counts only where the
// host offers sampling.
AreaRequest InputRequest(const FilterRecord& rec, bool samplingSupport);
AreaRequest OutputRequest(const FilterRecord& rec);

constexpr int16_t kPadReplicate = -1;
constexpr int16_t kPadRefuseOutside = -3;

bool RectEmpty(const PlugRect& r);

// Rows [*begin, *end) of an image `height` rows tall that a request reads, edge rows that
// padding repeats included; false when it reads none.
bool RowsRead(const AreaRequest& req, int32_t height, int32_t* begin, int32_t* end);

// Fills `out` with the request's samples, rows packed tightly (*rowBytes each). Returns
// filterBadParameters for a plane range outside the image or a refused padding, memFullErr
// when the buffer cannot be had.
OSErr FillArea(const SampleGrid& grid, const AreaRequest& req, std::vector<uint8_t>* out, int32_t* rowBytes);

// An image reduced by a whole factor, block by block as FillArea averages: a request at
// rate factor x 1.0 reads it at rate 1.0 and gets the same samples.
struct ReducedGrid {
    int32_t factor = 0;
    std::vector<uint8_t> samples;
    SampleGrid grid{};
};
// False when the copy cannot be had (memory).
bool ReduceGrid(const SampleGrid& full, int32_t factor, ReducedGrid* out);

// The reduced copies of one grid that requests asked for lately, so that a preview that
// is redrawn, panned or zoomed back averages the image once per factor, not per request.
class ReducedCopies {
public:
    static constexpr size_t kKept = 4;
    // The grid and request to fill `req` from: a reduced copy at rate 1.0 when the rate is
    // a whole factor of at least 2, else the full grid as it was asked.
    SampleGrid For(const SampleGrid& full, AreaRequest* req);

private:
    const uint8_t* source_ = nullptr;
    std::vector<ReducedGrid> copies_; // most recently used last
};

// Writes an output buffer (full resolution, rows of rowBytes) back into `dest`, skipping what
// lies outside. With `mask`, each sample becomes the mix of `original` and the output that the
// selection byte gives (255 takes the output, 0 keeps the original).
void StoreArea(Document& dest, const AreaRequest& req, const uint8_t* data, int32_t rowBytes, const Document& original,
               const uint8_t* mask);

// Points the record's inData, outData and maskData at the buffers as filled, null (and no
// row bytes) for an empty one.
void PointRecordAt(FilterRecord& rec, std::vector<uint8_t>& in, int32_t inRowBytes, std::vector<uint8_t>& out,
                   int32_t outRowBytes, std::vector<uint8_t>& mask, int32_t maskRowBytes);

// How a run's pixels reach the filter and come back: Sync after each request.
class PixelExchange {
public:
    virtual ~PixelExchange() = default;
    // Writes back the last output buffer, then (re)fills inData, outData and maskData for the
    // record's current requests.
    virtual OSErr Sync(FilterRecord& rec) = 0;
    // Writes back the last output buffer, once.
    virtual void Flush() = 0;
};

// The host side of one run: the filter reads `source` and writes `destination`. An empty
// destination stands for a copy of the source, made at the first write: a dialog's first
// preview need not wait for the copy of a large image. The destination may be the source
// itself, for a filter that never asks for input pixels after writing their output: the
// image is then held once, and an input request that reaches a row already changed is
// refused rather than served changed pixels. With a selection kept (`maskOutput`), in place
// mixes each output area with the source as it is written back, and an output request that
// reaches rows another area changed is refused too: their original is gone, and the filter
// would no longer see its own output there.
class BufferExchange : public PixelExchange {
public:
    BufferExchange(const Document& source, Document& destination, bool samplingSupport, bool maskOutput);

    OSErr Sync(FilterRecord& rec) override;
    void Flush() override;
    // After the run: the output mixed with the source by the selection mask, when the host
    // keeps the output inside the selection. The filter meanwhile sees its own output.
    void ApplySelection();

private:
    AreaRequest Mask(const FilterRecord& rec) const;
    Document& Destination();
    const Document& DestinationSoFar() const;
    bool ReachesChangedRows(const AreaRequest& in) const;
    bool OutputReachesChangedRows(const AreaRequest& out) const;

    const Document& source_;
    Document& destination_;
    bool sampling_;
    bool maskOutput_;
    bool inPlace_;
    bool mixInPlace_; // in place, with a selection to keep

    bool bound_ = false;
    ReducedCopies sourceCopies_, maskCopies_;
    AreaRequest in_, out_, mask_;
    std::vector<uint8_t> inBuf_, outBuf_, maskBuf_;
    int32_t inRowBytes_ = 0, outRowBytes_ = 0, maskRowBytes_ = 0;
    bool outPending_ = false;
    std::vector<bool> changedRows_;    // in place: rows whose source pixels are gone
    std::vector<uint8_t> outOriginal_; // mixing in place: the source of the output area
    bool outStored_ = false;           // mixing in place: the area has been written back
};

} // namespace ondex
