/*
 * Moves image samples between documents and the buffers a filter reads and writes during a run.
 * FillArea copies or box-averages a rectangle of planes out of a SampleGrid and pads what falls
 * outside. StoreArea writes a buffer back, optionally mixing it with an original through an 8-bit
 * mask. ReducedCopies keeps block-averaged copies for whole-number sampling rates. BufferExchange
 * ties these together: each Sync flushes the last output buffer into the destination, refills only
 * the input, output and mask buffers whose requests changed, and points the FilterRecord at them;
 * when source and destination are one document, it tracks written rows and refuses reads of them.
 */
#include "app/buffer_protocol.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace ondex {

namespace {

// The block of source indices [begin, end) behind reduced index q, or outside.
struct Span {
    // Half-open range of source indices; begin < end whenever outside is false.
    int32_t begin, end;
    // Set when q lies beyond the image and edges are not replicated; begin and end are then 0.
    bool outside;
};

// Number of reduced indices whose block starts inside a source extent of `size`.
int64_t ReducedExtent(int32_t size, Fixed rate) { return (static_cast<int64_t>(size) * kUnitRate + rate - 1) / rate; }

// The rate is read as 16.16 fixed point, as the >>16 shows. Block q covers [q*rate>>16,
// (q+1)*rate>>16), widened to at least one index and cut at size. With a rate of twice the unit
// and size 5, the extent is 3 and q = 2 gives [4, 5). With replication, an out-of-range q takes
// the first or last block.
Span SpanOf(int64_t q, int32_t size, Fixed rate, bool replicate) {
    const int64_t extent = ReducedExtent(size, rate);
    if (q < 0 || q >= extent) {
        if (!replicate) return {0, 0, true};
        q = std::clamp<int64_t>(q, 0, extent - 1);
    }
    const int64_t begin = q * rate >> 16;
    const int64_t end = std::min<int64_t>(std::max<int64_t>(begin + 1, (q + 1) * rate >> 16), size);
    return {static_cast<int32_t>(begin), static_cast<int32_t>(end), false};
}

// Load and Store go through memcpy, so sample buffers need no alignment for uint16_t or float.
template <typename T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Box average of planes [lo, lo + n) over a block; integers round to nearest.
template <typename T>
void Average(const SampleGrid& g, const Span& ys, const Span& xs, int lo, int n, uint8_t* dst) {
    // g.data holds rows from g.firstRow onward, so row offsets below subtract it.
    const size_t pixelBytes = static_cast<size_t>(g.planes) * sizeof(T);
    const size_t rowBytes = static_cast<size_t>(g.width) * pixelBytes;
    // count is never zero, because SpanOf makes every block at least one index wide.
    const uint64_t count = static_cast<uint64_t>(ys.end - ys.begin) * static_cast<uint64_t>(xs.end - xs.begin);
    for (int p = 0; p < n; ++p) {
        if constexpr (std::is_same_v<T, float>) {
            // Float sums are accumulated in double and divided once.
            double sum = 0.0;
            for (int32_t y = ys.begin; y < ys.end; ++y)
                for (int32_t x = xs.begin; x < xs.end; ++x)
                    sum += Load<float>(g.data + (y - g.firstRow) * rowBytes + x * pixelBytes + (lo + p) * sizeof(T));
            Store<float>(dst + p * sizeof(T), static_cast<float>(sum / static_cast<double>(count)));
        } else {
            uint64_t sum = 0;
            for (int32_t y = ys.begin; y < ys.end; ++y)
                for (int32_t x = xs.begin; x < xs.end; ++x)
                    sum += Load<T>(g.data + (y - g.firstRow) * rowBytes + x * pixelBytes + (lo + p) * sizeof(T));
            // Adding count/2 rounds to nearest: samples 1 and 2 average to (3 + 1) / 2 = 2.
            Store<T>(dst + p * sizeof(T), static_cast<T>((sum + count / 2) / count));
        }
    }
}

// The padding level 0..255 as one sample of the grid's depth.
void PaddingSample(int16_t padding, int depth, uint8_t* out) {
    // Clamped, so any padding above 255 acts as 255.
    const int level = std::clamp<int>(padding, 0, 255);
    // 16-bit samples run 0..32768 here, so 255 maps to 32768 and 128 to 16448; floats run 0..1.
    if (depth == 8)
        out[0] = static_cast<uint8_t>(level);
    else if (depth == 16)
        Store<uint16_t>(out, static_cast<uint16_t>((level * 32768 + 127) / 255));
    else
        Store<float>(out, level / 255.0f);
}

template <typename T>
void FillRows(const SampleGrid& g, const AreaRequest& req, const std::vector<Span>& cols, uint8_t* out,
              size_t rowBytes) {
    // Under replication SpanOf clamps instead of marking a sample outside, so no pad value is ever
    // used.
    const bool replicate = req.padding == kPadReplicate;
    const int lo = req.loPlane, n = req.hiPlane - req.loPlane + 1;
    const size_t pixelBytes = static_cast<size_t>(n) * sizeof(T);
    const size_t gridPixel = static_cast<size_t>(g.planes) * sizeof(T);
    const size_t gridRow = static_cast<size_t>(g.width) * gridPixel;
    uint8_t pad[sizeof(T)];
    PaddingSample(req.padding, g.depth, pad);
    // Only a non-negative padding writes a value; any other code leaves an outside sample at the
    // zero FillArea put there.
    const bool constantPad = req.padding >= 0;
    const int64_t rows = static_cast<int64_t>(req.rect.bottom) - req.rect.top;
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t* dst = out + r * rowBytes;
        // Row spans are worked out per output row; column spans come precomputed.
        const Span ys = SpanOf(req.rect.top + r, g.height, req.rate, replicate);
        for (size_t c = 0; c < cols.size(); ++c, dst += pixelBytes) {
            const Span& xs = cols[c];
            if (ys.outside || xs.outside) {
                if (constantPad)
                    for (int p = 0; p < n; ++p) std::memcpy(dst + p * sizeof(T), pad, sizeof(T));
                continue;
            }
            // A one-pixel block, which covers every in-image sample at unit rate, is copied
            // without averaging.
            if (ys.end - ys.begin == 1 && xs.end - xs.begin == 1)
                std::memcpy(dst, g.data + (ys.begin - g.firstRow) * gridRow + xs.begin * gridPixel + lo * sizeof(T),
                            pixelBytes);
            else
                Average<T>(g, ys, xs, lo, n, dst);
        }
    }
}

// Each reduced sample is the block average that Average<T> gives. Integer samples add up
// the block's rows first (exact, whatever the order); floats keep Average's order (rows,
// then columns within a row), so that their sums round alike.
template <typename T>
void ReduceRows(const SampleGrid& g, int32_t f, const SampleGrid& r, uint8_t* out) {
    // Produces the same block averages as SpanOf and Average for a rate of f units, so a cached
    // copy read at unit rate matches on-the-fly averaging.
    constexpr bool kFloat = std::is_same_v<T, float>;
    // 32767 rows of 32768 still fit a row sum.
    using RowSum = std::conditional_t<kFloat, double, uint32_t>;
    const size_t n = static_cast<size_t>(g.planes);
    const size_t samples = static_cast<size_t>(g.width) * n;
    // Integers keep one running sum per source sample across the block's rows and add the columns
    // at the end. Floats keep one sum per output sample, added row by row and column by column in
    // Average's order.
    std::vector<RowSum> rows(kFloat ? static_cast<size_t>(r.width) * n : samples);
    for (int32_t q = 0; q < r.height; ++q) {
        std::fill(rows.begin(), rows.end(), RowSum{});
        // The last block row may be short: height 5 with f 2 gives [0,2), [2,4), [4,5).
        const int32_t y0 = q * f, y1 = std::min(y0 + f, g.height);
        for (int32_t y = y0; y < y1; ++y) {
            // Rows are indexed from zero, which is why ReduceGrid asserts firstRow is 0.
            const uint8_t* row = g.data + static_cast<size_t>(y) * samples * sizeof(T);
            if constexpr (kFloat) {
                for (int32_t c = 0; c < r.width; ++c) {
                    double* s = &rows[c * n];
                    const int32_t x1 = std::min((c + 1) * f, g.width);
                    for (int32_t x = c * f; x < x1; ++x)
                        for (size_t p = 0; p < n; ++p) s[p] += Load<float>(row + (x * n + p) * sizeof(T));
                }
            } else {
                for (size_t i = 0; i < samples; ++i) rows[i] += Load<T>(row + i * sizeof(T));
            }
        }
        uint8_t* d = out + static_cast<size_t>(q) * r.width * n * sizeof(T);
        for (int32_t c = 0; c < r.width; ++c) {
            const int32_t x0 = c * f, x1 = std::min(x0 + f, g.width);
            // count shrinks for the clipped last row and column blocks, so their averages stay
            // true.
            const uint64_t count = static_cast<uint64_t>(y1 - y0) * static_cast<uint64_t>(x1 - x0);
            for (size_t p = 0; p < n; ++p) {
                T v;
                if constexpr (kFloat) {
                    v = static_cast<float>(rows[c * n + p] / static_cast<double>(count));
                } else {
                    uint64_t sum = 0;
                    for (int32_t x = x0; x < x1; ++x) sum += rows[x * n + p];
                    v = static_cast<T>((sum + count / 2) / count);
                }
                Store<T>(d + (c * n + p) * sizeof(T), v);
            }
        }
    }
}

} // namespace

bool ReduceGrid(const SampleGrid& full, int32_t factor, ReducedGrid* out) {
    assert(factor >= 1 && full.firstRow == 0);
    // Reduced sizes round up: width 5 at factor 2 gives 3 columns.
    const int32_t w = static_cast<int32_t>(ReducedExtent(full.width, factor * kUnitRate));
    const int32_t h = static_cast<int32_t>(ReducedExtent(full.height, factor * kUnitRate));
    const size_t bytes = static_cast<size_t>(w) * h * full.planes * (full.depth / 8);
    try {
        // Allocation failure returns false, so the caller can fall back to reading the full grid.
        out->samples.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    out->factor = factor;
    // The grid points into out->samples.
    out->grid = SampleGrid{out->samples.data(), w, h, full.planes, full.depth};
    switch (full.depth) {
    case 8: ReduceRows<uint8_t>(full, factor, out->grid, out->samples.data()); break;
    case 16: ReduceRows<uint16_t>(full, factor, out->grid, out->samples.data()); break;
    default: ReduceRows<float>(full, factor, out->grid, out->samples.data()); break;
    }
    return true;
}

SampleGrid ReducedCopies::For(const SampleGrid& full, AreaRequest* req) {
    // Only whole-number rates of two or more gain from a copy; other rates, and empty rects, read
    // the full grid as asked.
    if (req->rate < 2 * kUnitRate || req->rate % kUnitRate != 0 || RectEmpty(req->rect)) return full;
    // Copies are keyed on the data pointer; a new source drops them all.
    if (full.data != source_) {
        copies_.clear();
        source_ = full.data;
    }
    const int32_t factor = req->rate / kUnitRate;
    // Kept least recently used first: a hit rotates to the back, and a miss evicts the front once
    // kKept are held. Either way, back() is the copy just used.
    auto it = std::find_if(copies_.begin(), copies_.end(), [&](const ReducedGrid& c) { return c.factor == factor; });
    if (it == copies_.end()) {
        if (copies_.size() == kKept) copies_.erase(copies_.begin());
        ReducedGrid copy;
        if (!ReduceGrid(full, factor, &copy)) return full; // averaged on the fly instead
        copies_.push_back(std::move(copy));
    } else {
        std::rotate(it, it + 1, copies_.end());
    }
    // The caller now reads the copy one sample per sample; on the fallback above, the rate stays
    // as given.
    req->rate = kUnitRate;
    return copies_.back().grid;
}

bool AreaRequest::operator==(const AreaRequest& o) const {
    return rect.top == o.rect.top && rect.left == o.rect.left && rect.bottom == o.rect.bottom &&
           rect.right == o.rect.right && loPlane == o.loPlane && hiPlane == o.hiPlane && rate == o.rate &&
           padding == o.padding;
}

bool RectEmpty(const PlugRect& r) { return r.bottom <= r.top || r.right <= r.left; }

// Gives the source rows [begin, end) that FillArea would read for req, for overlap tests against
// written rows. Take a rate of twice the unit, height 5, rect rows -1..2 and replication: reduced
// rows 0 and 1 map to source rows [0, 4).
bool RowsRead(const AreaRequest& req, int32_t height, int32_t* begin, int32_t* end) {
    if (RectEmpty(req.rect) || height <= 0) return false;
    const Fixed rate = req.rate > 0 ? req.rate : kUnitRate;
    const int64_t extent = ReducedExtent(height, rate);
    // Rows outside the image read the edge rows when they are replicated, else nothing.
    if (req.padding != kPadReplicate && (req.rect.bottom <= 0 || req.rect.top >= extent)) return false;
    const int64_t first = std::clamp<int64_t>(req.rect.top, 0, extent - 1);
    const int64_t last = std::clamp<int64_t>(static_cast<int64_t>(req.rect.bottom) - 1, 0, extent - 1);
    *begin = SpanOf(first, height, rate, true).begin;
    *end = SpanOf(last, height, rate, true).end;
    return true;
}

OSErr FillArea(const SampleGrid& grid, const AreaRequest& request, std::vector<uint8_t>* out, int32_t* rowBytes) {
    *rowBytes = 0;
    // The buffer keeps its bytes until it is filled: a request of the size before needs no new memory.
    const auto refuse = [out](OSErr err) {
        out->clear();
        return err;
    };
    // An empty rect is no error: the buffer is emptied and rowBytes stays 0, as it does for every
    // refusal.
    if (RectEmpty(request.rect)) return refuse(noErr);
    AreaRequest req = request;
    // A rate of zero or less means unit rate.
    if (req.rate <= 0) req.rate = kUnitRate;
    if (req.loPlane < 0 || req.hiPlane < req.loPlane || req.hiPlane >= grid.planes) return refuse(filterBadParameters);
    const int64_t width = static_cast<int64_t>(req.rect.right) - req.rect.left;
    const int64_t height = static_cast<int64_t>(req.rect.bottom) - req.rect.top;
    // kPadRefuseOutside accepts only rects that lie within the reduced image.
    if (req.padding == kPadRefuseOutside &&
        (req.rect.left < 0 || req.rect.top < 0 || req.rect.right > ReducedExtent(grid.width, req.rate) ||
         req.rect.bottom > ReducedExtent(grid.height, req.rate)))
        return refuse(filterBadParameters);
    const int64_t bytes = grid.depth / 8;
    // Row size is width × planes × bytes per sample: 3 pixels of planes 0..2 at 16 bits give 18
    // bytes.
    const int64_t rb = width * (req.hiPlane - req.loPlane + 1) * bytes;
    // Rows must fit the int32 rowBytes and the total an int64; otherwise memFullErr is returned
    // instead of a wrapped size.
    if (rb > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int64_t>::max() / rb)
        return refuse(memFullErr);
    // Whole rows of the image as they are: a copy per row, over a buffer left as it comes.
    const bool inside = req.rate == kUnitRate && req.rect.left >= 0 && req.rect.top >= 0 &&
                        req.rect.right <= grid.width && req.rect.bottom <= grid.height;
    try {
        // resize needs no zeroing there because the copy loop writes every byte; elsewhere, the
        // zeros stay for unpadded outside samples.
        if (inside)
            out->resize(static_cast<size_t>(rb * height));
        else
            out->assign(static_cast<size_t>(rb * height), 0);
    } catch (const std::bad_alloc&) {
        return refuse(memFullErr);
    } catch (const std::length_error&) {
        // length_error comes from sizes beyond the vector's max_size.
        return refuse(memFullErr);
    }
    if (inside) {
        // taken is the bytes per pixel of the requested planes; when it equals the grid's pixel,
        // each row is one memcpy.
        const size_t pixel = static_cast<size_t>(grid.planes) * bytes, taken = static_cast<size_t>(rb / width);
        for (int64_t r = 0; r < height; ++r) {
            const uint8_t* src = grid.data + (req.rect.top + r - grid.firstRow) * grid.width * pixel +
                                 req.rect.left * pixel + req.loPlane * bytes;
            uint8_t* dst = out->data() + r * rb;
            if (taken == pixel)
                std::memcpy(dst, src, static_cast<size_t>(rb));
            else
                for (int64_t c = 0; c < width; ++c) std::memcpy(dst + c * taken, src + c * pixel, taken);
        }
        *rowBytes = static_cast<int32_t>(rb);
        return noErr;
    }
    // Column spans are worked out once and shared by every row.
    std::vector<Span> cols(static_cast<size_t>(width));
    for (int64_t c = 0; c < width; ++c)
        cols[c] = SpanOf(req.rect.left + c, grid.width, req.rate, req.padding == kPadReplicate);
    switch (grid.depth) {
    case 8: FillRows<uint8_t>(grid, req, cols, out->data(), static_cast<size_t>(rb)); break;
    case 16: FillRows<uint16_t>(grid, req, cols, out->data(), static_cast<size_t>(rb)); break;
    default: FillRows<float>(grid, req, cols, out->data(), static_cast<size_t>(rb)); break;
    }
    *rowBytes = static_cast<int32_t>(rb);
    return noErr;
}

namespace {

// m is the mask value: 255 takes filtered and 0 takes original. The integer form rounds to
// nearest, so original 0, filtered 255 and m 128 give (32640 + 127) / 255 = 128.
template <typename T>
T Mix(T original, T filtered, uint8_t m) {
    if constexpr (std::is_same_v<T, float>) {
        // unchanged samples stay exact, as the integer mix keeps them
        if (m == 255 || original == filtered) return filtered;
        if (m == 0) return original;
        const float t = m / 255.0f;
        return original * (1.0f - t) + filtered * t;
    } else {
        return static_cast<T>((filtered * uint32_t{m} + original * uint32_t{255u - m} + 127) / 255);
    }
}

template <typename T>
void StoreRows(Document& dest, const AreaRequest& req, const uint8_t* data, int32_t rowBytes, const Document& orig,
               const uint8_t* mask) {
    const int lo = req.loPlane, n = req.hiPlane - req.loPlane + 1;
    const size_t pixelBytes = dest.PixelBytes();
    const size_t bufPixel = static_cast<size_t>(n) * sizeof(T);
    // The rect is clipped to the document, and src skips the clipped-off rows and columns of the
    // buffer.
    const int64_t top = std::max<int64_t>(req.rect.top, 0), bottom = std::min<int64_t>(req.rect.bottom, dest.height);
    const int64_t left = std::max<int64_t>(req.rect.left, 0), right = std::min<int64_t>(req.rect.right, dest.width);
    if (left >= right) return;
    for (int64_t y = top; y < bottom; ++y) {
        const uint8_t* src = data + (y - req.rect.top) * rowBytes + (left - req.rect.left) * bufPixel;
        const size_t rowStart = static_cast<size_t>(y) * dest.RowBytes();
        if (!mask && bufPixel == pixelBytes) {
            // Every plane of every pixel: the buffer's row is the document's.
            std::memcpy(dest.pixels.data() + rowStart + left * pixelBytes, src, (right - left) * pixelBytes);
            continue;
        }
        for (int64_t x = left; x < right; ++x, src += bufPixel) {
            uint8_t* dst = dest.pixels.data() + rowStart + x * pixelBytes + lo * sizeof(T);
            if (!mask) {
                std::memcpy(dst, src, bufPixel);
                continue;
            }
            // The mask is read one byte per pixel, with the destination's width as its row length.
            const uint8_t m = mask[y * dest.width + x];
            // The filtered sample is mixed with the original document's sample at the same place.
            const uint8_t* was = orig.pixels.data() + rowStart + x * pixelBytes + lo * sizeof(T);
            for (int p = 0; p < n; ++p)
                Store<T>(dst + p * sizeof(T), Mix<T>(Load<T>(was + p * sizeof(T)), Load<T>(src + p * sizeof(T)), m));
        }
    }
}

} // namespace

void StoreArea(Document& dest, const AreaRequest& req, const uint8_t* data, int32_t rowBytes, const Document& original,
               const uint8_t* mask) {
    // A bad plane range, an empty rect or a null buffer is ignored silently rather than reported.
    if (RectEmpty(req.rect) || !data || req.loPlane < 0 || req.hiPlane < req.loPlane || req.hiPlane >= dest.Planes())
        return;
    switch (dest.depth) {
    case 8: StoreRows<uint8_t>(dest, req, data, rowBytes, original, mask); break;
    case 16: StoreRows<uint16_t>(dest, req, data, rowBytes, original, mask); break;
    default: StoreRows<float>(dest, req, data, rowBytes, original, mask); break;
    }
}

// ---------------------------------------------------------------- one run

void PointRecordAt(FilterRecord& rec, std::vector<uint8_t>& in, int32_t inRowBytes, std::vector<uint8_t>& out,
                   int32_t outRowBytes, std::vector<uint8_t>& mask, int32_t maskRowBytes) {
    // Empty buffers are handed over as null with row bytes 0, so the filter never sees a stale
    // pointer.
    const auto at = [](std::vector<uint8_t>& b) { return b.empty() ? nullptr : b.data(); };
    rec.inData = at(in);
    rec.outData = at(out);
    rec.maskData = at(mask);
    rec.inRowBytes = in.empty() ? 0 : inRowBytes;
    rec.outRowBytes = out.empty() ? 0 : outRowBytes;
    rec.maskRowBytes = mask.empty() ? 0 : maskRowBytes;
}

namespace {

SampleGrid GridOf(const Document& d) { return {d.pixels.data(), d.width, d.height, d.Planes(), d.depth}; }

} // namespace

// inPlace_ is decided by the identity of the two documents. Mixing in place applies only when
// output is masked and the source has a mask. changedRows_ records, per source row, whether output
// has been stored there.
BufferExchange::BufferExchange(const Document& source, Document& destination, bool samplingSupport, bool maskOutput)
    : source_(source), destination_(destination), sampling_(samplingSupport), maskOutput_(maskOutput),
      inPlace_(&source == &destination), mixInPlace_(inPlace_ && maskOutput && source.HasMask()) {
    if (inPlace_) {
        changedRows_.assign(static_cast<size_t>(std::max(source.height, 0)), false);
    }
}

// The destination stays empty until the first store and then starts as a full copy of the source,
// so a run that writes nothing copies nothing.
Document& BufferExchange::Destination() {
    if (destination_.pixels.empty()) destination_ = source_;
    return destination_;
}

// Until the first store, reads of the destination see the source.
const Document& BufferExchange::DestinationSoFar() const {
    return destination_.pixels.empty() ? source_ : destination_;
}

AreaRequest InputRequest(const FilterRecord& rec, bool samplingSupport) {
    // Without sampling support, the filter's inputRate is ignored and unit rate is used.
    return {rec.inRect, rec.inLoPlane, rec.inHiPlane, samplingSupport ? rec.inputRate : kUnitRate, rec.inputPadding};
}

AreaRequest OutputRequest(const FilterRecord& rec) {
    return {rec.outRect, rec.outLoPlane, rec.outHiPlane, kUnitRate, rec.outputPadding};
}

AreaRequest BufferExchange::Mask(const FilterRecord& rec) const {
    // The mask is a single plane, hence planes 0..0.
    return {rec.maskRect, 0, 0, sampling_ ? rec.maskRate : kUnitRate, rec.maskPadding};
}

// In place, an input covering a row already written would no longer see that row's original
// samples, because source_ is the document being written.
bool BufferExchange::ReachesChangedRows(const AreaRequest& in) const {
    int32_t begin = 0, end = 0;
    if (!inPlace_ || !RowsRead(in, source_.height, &begin, &end)) return false;
    return std::any_of(changedRows_.begin() + begin, changedRows_.begin() + end, [](bool c) { return c; });
}

// When mixing in place, the output's original is also read from the document, so an area over rows
// already mixed would be mixed a second time.
bool BufferExchange::OutputReachesChangedRows(const AreaRequest& out) const {
    if (!mixInPlace_ || RectEmpty(out.rect)) return false;
    const int32_t top = std::clamp(out.rect.top, 0, source_.height);
    const int32_t bottom = std::clamp(out.rect.bottom, top, source_.height);
    return std::any_of(changedRows_.begin() + top, changedRows_.begin() + bottom, [](bool c) { return c; });
}

// Stores the output buffer handed out by the last Sync; clearing outPending_ makes that happen at
// most once per Sync.
void BufferExchange::Flush() {
    if (!outPending_) return;
    outPending_ = false;
    if (mixInPlace_) {
        // An untouched buffer that was never stored needs no work; once stored, the area is stored
        // again even if it now matches its original.
        if (outBuf_ == outOriginal_ && !outStored_) return;
        // The area's source goes back first, so that writing the same area again mixes
        // with the source, not with the last mix.
        StoreArea(destination_, out_, outOriginal_.data(), outRowBytes_, source_, nullptr);
        StoreArea(destination_, out_, outBuf_.data(), outRowBytes_, source_, source_.mask.data());
        // The rows covered are marked, so that later reads of them are refused.
        const int32_t top = std::clamp(out_.rect.top, 0, source_.height);
        const int32_t bottom = std::clamp(out_.rect.bottom, top, source_.height);
        std::fill(changedRows_.begin() + top, changedRows_.begin() + bottom, true);
        outStored_ = true;
        return;
    }
    // An output buffer given back as it was filled changes nothing, and makes no copy.
    if (destination_.pixels.empty() || inPlace_) {
        std::vector<uint8_t> was;
        int32_t rowBytes = 0;
        if (FillArea(GridOf(source_), out_, &was, &rowBytes) == noErr && was == outBuf_) return;
    }
    // Destination() copies the source first if this is the first store.
    StoreArea(Destination(), out_, outBuf_.data(), outRowBytes_, source_, nullptr);
    if (inPlace_) {
        const int32_t top = std::clamp(out_.rect.top, 0, source_.height);
        const int32_t bottom = std::clamp(out_.rect.bottom, top, source_.height);
        std::fill(changedRows_.begin() + top, changedRows_.begin() + bottom, true);
    }
}

// Runs after the filter is done: it mixes the whole destination with the source through the
// source's mask, so a pixel with mask 0 returns to the source.
void BufferExchange::ApplySelection() {
    // Nothing written leaves nothing to mix; in place, each area was mixed as it came.
    if (!maskOutput_ || !source_.HasMask() || destination_.pixels.empty() || mixInPlace_) return;
    // The destination is its own data here: each sample is read before it is replaced.
    const AreaRequest whole{
        {0, 0, destination_.height, destination_.width}, 0, static_cast<int16_t>(destination_.Planes() - 1)};
    StoreArea(destination_, whole, destination_.pixels.data(), static_cast<int32_t>(destination_.RowBytes()), source_,
              source_.mask.data());
}

OSErr BufferExchange::Sync(FilterRecord& rec) {
    // Flushing first makes the destination read for the output area include the buffer the filter
    // just gave back.
    Flush();
    const AreaRequest in = InputRequest(rec, sampling_), out = OutputRequest(rec), mask = Mask(rec);
    const SampleGrid sourceGrid = GridOf(source_);
    const SampleGrid destGrid = GridOf(DestinationSoFar());
    const SampleGrid maskGrid{source_.mask.data(), source_.width, source_.height, 1, 8};
    OSErr err = noErr;
    // The source never changes during a run, and the destination holds exactly the flushed
    // output, so an unchanged request keeps its buffer.
    if (!bound_ || !(in == in_)) {
        AreaRequest at = in;
        // An in-place input over written rows fails the call with filterBadParameters.
        if (ReachesChangedRows(at)) {
            err = filterBadParameters;
        } else {
            // The cache may turn a whole-number rate into unit rate on a reduced copy; since at is
            // a copy, in_ keeps the filter's own request for the next comparison.
            const SampleGrid grid = sourceCopies_.For(sourceGrid, &at);
            err = FillArea(grid, at, &inBuf_, &inRowBytes_);
        }
    }
    if (err == noErr && (!bound_ || !(out == out_))) {
        if (OutputReachesChangedRows(out)) {
            err = filterBadParameters;
        } else {
            err = FillArea(destGrid, out, &outBuf_, &outRowBytes_);
            // The mixing path keeps the filled area's original, which Flush restores before each
            // mix; outStored_ resets for the new area.
            if (mixInPlace_) outOriginal_ = outBuf_;
            outStored_ = false;
        }
    }
    if (err == noErr && (!bound_ || !(mask == mask_))) {
        if (source_.HasMask()) {
            AreaRequest at = mask;
            const SampleGrid grid = maskCopies_.For(maskGrid, &at);
            err = FillArea(grid, at, &maskBuf_, &maskRowBytes_);
        } else {
            // With no mask in the source, the buffer is empty, and PointRecordAt turns that into a
            // null maskData.
            maskBuf_.clear();
            maskRowBytes_ = 0;
        }
    }
    // Any failure unbinds and drops all three buffers, so the record gets null pointers and the
    // next Sync refills everything.
    if (err != noErr) {
        bound_ = false;
        inBuf_.clear();
        outBuf_.clear();
        maskBuf_.clear();
    } else {
        bound_ = true;
        in_ = in;
        out_ = out;
        mask_ = mask;
    }
    PointRecordAt(rec, inBuf_, inRowBytes_, outBuf_, outRowBytes_, maskBuf_, maskRowBytes_);
    // The output is stored on the next Sync or Flush only if a buffer was handed out.
    outPending_ = !outBuf_.empty();
    return err;
}

} // namespace ondex
