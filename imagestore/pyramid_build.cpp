// pyramid_build.cpp - the level build and the partial rebuild.
//
// Integer kinds: the 6 x 6 kernel is 16 * (c (x) c) + (e (x) c) + (c (x) e) with
// c = 0 1 4 4 1 0 and e = 1 0 0 0 0 1, so one vertical pass gives per column
//   vc = r1 + 4 r2 + 4 r3 + r4   and   t = 16 vc + r0 + r5
// and the horizontal pass sums t[-1] + 4 t[0] + 4 t[1] + t[2] + vc[-2] + vc[3].
// The integer sum is exactly the direct weighted sum; it is then scaled once, in
// single precision: trunc(float(sum) * (1.0f / 1630)), so 16-bit sums above 2^24
// round when converted to float, as they always have.
// Float kinds keep the direct order (rows top to bottom, columns left to right)
// because their sums round; all weights are powers of two, so only the additions do.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "imagestore/image_pyramid.h"
#include "platform/thread_count.h"

namespace {

constexpr float kIntegerScale = 1.0f / 1630.0f;
constexpr float kFloatScale = 1.0f / 1640.0f;

constexpr int kReduceKernel[6][6] = {
    {0, 1, 4, 4, 1, 0},       {1, 16, 64, 64, 16, 1}, {4, 64, 256, 256, 64, 4},
    {4, 64, 256, 256, 64, 4}, {1, 16, 64, 64, 16, 1}, {0, 1, 4, 4, 1, 0},
};

template <size_t B>
struct PixelBytes {
    uint8_t b[B];
};

// Source rows gathered into contiguous buffers with columns clamped to the level,
// so the filters never look at tiles or edges. A gathered row keeps the pixels of
// even offset from the first column, then those of odd offset: output pixel i then
// reads offsets 2i .. 2i+5 as even[i], odd[i], even[i+1], odd[i+1], even[i+2],
// odd[i+2], all advancing one pixel per output pixel, which vectorises.
// Eight slots hold any six consecutive rows.
template <typename T>
class RowCache {
public:
    RowCache(const ImagePyramid* p, int level, int32_t firstColumn, int32_t span)
        : p_(p), level_(level), firstColumn_(firstColumn), span_(span),
          pixelBytes_(static_cast<size_t>(p->bytesPerPixel)) {
        const size_t elements = static_cast<size_t>(span) * pixelBytes_ / sizeof(T);
        for (int i = 0; i < 8; ++i) {
            rows_[i].resize(elements + 64); // slack for whole-block loops
            rowOf_[i] = -1;
        }
        flat_.resize(static_cast<size_t>(span) * pixelBytes_);
    }

    const T* Row(int32_t row) {
        int slot = row & 7;
        if (rowOf_[slot] != row) {
            Gather(row);
            Split(reinterpret_cast<uint8_t*>(rows_[slot].data()));
            rowOf_[slot] = row;
        }
        return rows_[slot].data();
    }

private:
    void Gather(int32_t row) {
        const int32_t width = p_->levelWidth[level_];
        uint8_t* out = flat_.data();
        int32_t j = 0;
        const int32_t end = span_;
        // left of the level: the first column repeated
        const uint8_t* first = PyramidPixelAddress(p_, 0, row, level_);
        for (; j < end && firstColumn_ + j < 0; ++j) std::memcpy(out + j * pixelBytes_, first, pixelBytes_);
        // inside: whole tile segments at a time
        while (j < end && firstColumn_ + j < width) {
            int32_t column = firstColumn_ + j;
            int32_t segment = std::min({kTileSize - (column & kTileMask), width - column, end - j});
            std::memcpy(out + j * pixelBytes_, PyramidPixelAddress(p_, column, row, level_), pixelBytes_ * segment);
            j += segment;
        }
        const uint8_t* last = PyramidPixelAddress(p_, width - 1, row, level_);
        for (; j < end; ++j) std::memcpy(out + j * pixelBytes_, last, pixelBytes_);
    }

    void Split(uint8_t* dst) {
        switch (pixelBytes_) {
        case 1: Split<1>(dst); break;
        case 2: Split<2>(dst); break;
        case 3: Split<3>(dst); break;
        case 4: Split<4>(dst); break;
        case 8: Split<8>(dst); break;
        default: Split<16>(dst); break;
        }
    }

    template <size_t B>
    void Split(uint8_t* dst) {
        const auto* src = reinterpret_cast<const PixelBytes<B>*>(flat_.data());
        auto* even = reinterpret_cast<PixelBytes<B>*>(dst);
        auto* odd = even + span_ / 2;
        for (int32_t i = 0; i < span_ / 2; ++i) {
            even[i] = src[2 * i];
            odd[i] = src[2 * i + 1];
        }
    }

    const ImagePyramid* p_;
    int level_;
    int32_t firstColumn_, span_;
    size_t pixelBytes_;
    std::vector<uint8_t> flat_;
    std::vector<T> rows_[8];
    int32_t rowOf_[8];
};

// Calls write(x0, count, pixels) for each run of output row y that lies in one tile.
template <typename F>
void ForEachTileRun(ImagePyramid* p, int level, int32_t y, int32_t left, int32_t right, F write) {
    for (int32_t x = left; x < right;) {
        int32_t count = std::min(kTileSize - (x & kTileMask), right - x);
        write(x, count, PyramidPixelAddress(p, x, y, level));
        x += count;
    }
}

// Loops run over whole blocks of a fixed size (buffers carry the slack), which the
// compiler turns into vector code at -O2 without an epilogue.
constexpr size_t kBlock = 32;
size_t WholeBlocks(size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// vc = r1 + 4 (r2 + r3) + r4 and t = 16 vc + r0 + r5 per sample.
template <typename T, typename Acc>
void VerticalSums(const T* __restrict r0, const T* __restrict r1, const T* __restrict r2, const T* __restrict r3,
                  const T* __restrict r4, const T* __restrict r5, Acc* __restrict vc, Acc* __restrict t, size_t n) {
    for (size_t e0 = 0; e0 < n; e0 += kBlock) {
        for (size_t k = 0; k < kBlock; ++k) {
            const size_t e = e0 + k;
            Acc a = static_cast<Acc>(r1[e] + r4[e] + 4 * (r2[e] + r3[e]));
            vc[e] = a;
            t[e] = static_cast<Acc>(16 * a + r0[e] + r5[e]);
        }
    }
}

// The full kernel sum per output sample, then the one scaling step.
template <typename T, typename Acc, int C>
void HorizontalSums(const Acc* __restrict tE, const Acc* __restrict tO, const Acc* __restrict vE,
                    const Acc* __restrict vO, T* __restrict out, size_t m, int32_t maxValue) {
    for (size_t e0 = 0; e0 < m; e0 += kBlock) {
        for (size_t k = 0; k < kBlock; ++k) {
            const size_t e = e0 + k;
            int32_t sum =
                static_cast<int32_t>(tO[e]) + 4 * (static_cast<int32_t>(tE[e + C]) + static_cast<int32_t>(tO[e + C])) +
                static_cast<int32_t>(tE[e + 2 * C]) + static_cast<int32_t>(vE[e]) + static_cast<int32_t>(vO[e + 2 * C]);
            int32_t v = static_cast<int32_t>(static_cast<float>(sum) * kIntegerScale);
            out[e] = static_cast<T>(v < maxValue ? v : maxValue);
        }
    }
}

// T: stored sample; Acc: wide enough for t (uint16 holds 162 * 255).
template <typename T, typename Acc, int C>
void ReduceInteger(ImagePyramid* p, int src, const PyramidRect& r, int32_t maxValue) {
    const int dst = src + 1;
    const int32_t lastRow = p->levelHeight[src] - 1;
    const int32_t span = 2 * (r.right - r.left) + 4; // always even
    const size_t n = static_cast<size_t>(span) * C, half = n / 2;
    RowCache<T> cache(p, src, 2 * r.left - 2, span);
    std::vector<Acc> vc(WholeBlocks(n) + kBlock), t(WholeBlocks(n) + kBlock);
    std::vector<T> row(WholeBlocks(static_cast<size_t>(kTileSize) * C));

    for (int32_t y = r.top; y < r.bottom; ++y) {
        const T* r0 = cache.Row(std::clamp(2 * y - 2, 0, lastRow));
        const T* r1 = cache.Row(std::clamp(2 * y - 1, 0, lastRow));
        const T* r2 = cache.Row(std::clamp(2 * y, 0, lastRow));
        const T* r3 = cache.Row(std::clamp(2 * y + 1, 0, lastRow));
        const T* r4 = cache.Row(std::clamp(2 * y + 2, 0, lastRow));
        const T* r5 = cache.Row(std::clamp(2 * y + 3, 0, lastRow));
        Acc* vcp = vc.data();
        Acc* tp = t.data();
        VerticalSums(r0, r1, r2, r3, r4, r5, vcp, tp, n);
        ForEachTileRun(p, dst, y, r.left, r.right, [&](int32_t x0, int32_t count, uint8_t* bytes) {
            const size_t first = static_cast<size_t>(x0 - r.left) * C;
            const Acc* tE = tp + first;
            const Acc* tO = tp + half + first;
            const Acc* vE = vcp + first;
            const Acc* vO = vcp + half + first;
            const size_t m = static_cast<size_t>(count) * C;
            T* out = row.data();
            HorizontalSums<T, Acc, C>(tE, tO, vE, vO, out, m, maxValue);
            std::memcpy(bytes, out, m * sizeof(T));
        });
    }
}

// One tap for a block of output samples; every sample adds its taps in kernel order.
void AddWeighted(float* __restrict sum, const float* __restrict tap, float weight) {
    for (size_t k = 0; k < kBlock; ++k) sum[k] += weight * tap[k];
}

void ScaleFloats(const float* __restrict sum, float* __restrict out) {
    for (size_t k = 0; k < kBlock; ++k) {
        float v = sum[k] * kFloatScale;
        v = v > 0.0f ? v : 0.0f; // NaN as well
        out[k] = v < 65535.0f ? v : 65535.0f;
    }
}

template <int C>
void ReduceFloat(ImagePyramid* p, int src, const PyramidRect& r) {
    const int dst = src + 1;
    const int32_t lastRow = p->levelHeight[src] - 1;
    const int32_t span = 2 * (r.right - r.left) + 4;
    const size_t half = static_cast<size_t>(span) * C / 2;
    RowCache<float> cache(p, src, 2 * r.left - 2, span);
    std::vector<float> row(WholeBlocks(static_cast<size_t>(kTileSize) * C));

    for (int32_t y = r.top; y < r.bottom; ++y) {
        const float* rows[6];
        for (int k = 0; k < 6; ++k) rows[k] = cache.Row(std::clamp(2 * y - 2 + k, 0, lastRow));
        ForEachTileRun(p, dst, y, r.left, r.right, [&](int32_t x0, int32_t count, uint8_t* bytes) {
            const size_t first = static_cast<size_t>(x0 - r.left) * C;
            // tap column c of output pixel i: even[i + c / 2] or odd[i + c / 2]
            const float* taps[6][6];
            for (int ky = 0; ky < 6; ++ky)
                for (int kx = 0; kx < 6; ++kx) taps[ky][kx] = rows[ky] + (kx & 1 ? half : 0) + first + (kx / 2) * C;
            const size_t m = static_cast<size_t>(count) * C;
            for (size_t e0 = 0; e0 < m; e0 += kBlock) {
                float sum[kBlock] = {};
                for (int ky = 0; ky < 6; ++ky)
                    for (int kx = 0; kx < 6; ++kx)
                        if (kReduceKernel[ky][kx])
                            AddWeighted(sum, taps[ky][kx] + e0, static_cast<float>(kReduceKernel[ky][kx]));
                ScaleFloats(sum, row.data() + e0);
            }
            std::memcpy(bytes, row.data(), m * sizeof(float));
        });
    }
}

void ReduceVec(ImagePyramid* p, int src, const PyramidRect& r) {
    const int dst = src + 1;
    const int32_t lastColumn = p->levelWidth[src] - 1, lastRow = p->levelHeight[src] - 1;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const int32_t y0 = std::clamp(2 * y, 0, lastRow), y1 = std::clamp(2 * y + 1, 0, lastRow);
        for (int32_t x = r.left; x < r.right; ++x) {
            const int32_t x0 = std::clamp(2 * x, 0, lastColumn), x1 = std::clamp(2 * x + 1, 0, lastColumn);
            int16_t a[3], b[3], c[3], d[3];
            PyramidGetVecUnchecked(p, x0, y0, src, a);
            PyramidGetVecUnchecked(p, x1, y0, src, b);
            PyramidGetVecUnchecked(p, x0, y1, src, c);
            PyramidGetVecUnchecked(p, x1, y1, src, d);
            static constexpr int kDivisor[3] = {2, 2, 4};
            int16_t out[3];
            for (int k = 0; k < 3; ++k) {
                int32_t sum = a[k] + b[k] + c[k] + d[k];
                out[k] = static_cast<int16_t>(std::clamp(sum / kDivisor[k], -32767, 32767));
            }
            PyramidPutVecUnchecked(p, x, y, dst, out);
        }
    }
}

// Recomputes rectangle r of level src + 1 from level src.
void ReduceRect(ImagePyramid* p, int src, const PyramidRect& r) {
    switch (p->kind) {
    case Gray8: ReduceInteger<uint8_t, uint16_t, 1>(p, src, r, 255); break;
    case Rgba8: ReduceInteger<uint8_t, uint16_t, 4>(p, src, r, 255); break; // byte order of the word is irrelevant
    case Rgb8: ReduceInteger<uint8_t, uint16_t, 3>(p, src, r, 255); break;
    case Gray16:
    case Mono16: ReduceInteger<uint16_t, uint32_t, 1>(p, src, r, 32768); break;
    case Rgba16: ReduceInteger<uint16_t, uint32_t, 4>(p, src, r, 32768); break;
    case GrayFloat: ReduceFloat<1>(p, src, r); break;
    case RgbaFloat: ReduceFloat<4>(p, src, r); break;
    case Vec16x3: ReduceVec(p, src, r); break;
    }
}

std::atomic<int> g_buildThreads{0}; // 0: as the environment says

int BuildThreads() {
    const int set = g_buildThreads.load(std::memory_order_relaxed);
    if (set > 0) return set;
    static const int fromEnvironment = ThreadCountFromEnvironment();
    return fromEnvironment;
}

// Below this many output pixels a band costs more to start than it saves.
constexpr int64_t kBandPixels = int64_t{1} << 15;

// ReduceRect with the rows cut into bands, one per thread. Every output pixel reads
// only level src, so the bands write exactly what one pass would.
void ReduceRectInBands(ImagePyramid* p, int src, const PyramidRect& r) {
    const int64_t rows = r.bottom - r.top;
    const int64_t pixels = rows * (r.right - r.left);
    const int bands = static_cast<int>(std::min({static_cast<int64_t>(BuildThreads()), pixels / kBandPixels, rows}));
    if (bands < 2) {
        ReduceRect(p, src, r);
        return;
    }
    auto band = [p, src, r, rows, bands](int i) {
        PyramidRect b = r;
        b.top = r.top + static_cast<int32_t>(rows * i / bands);
        b.bottom = r.top + static_cast<int32_t>(rows * (i + 1) / bands);
        ReduceRect(p, src, b);
    };
    std::vector<std::thread> others;
    for (int i = 1; i < bands; ++i) {
        try {
            others.emplace_back(band, i);
        } catch (const std::system_error&) {
            band(i); // no thread to be had: this one does the band
        }
    }
    band(0);
    for (std::thread& t : others) t.join();
}

} // namespace

void PyramidSetBuildThreads(int count) { g_buildThreads.store(std::max(count, 0), std::memory_order_relaxed); }

void PyramidBuildLevels(ImagePyramid* p) {
    if (!PyramidHasTiles(p)) return;
    for (int k = 0; k < p->topLevel; ++k)
        ReduceRectInBands(p, k, PyramidRect{0, 0, p->levelWidth[k + 1], p->levelHeight[k + 1]});
    p->buildState = kPyramidBuilt;
}

void PyramidRebuild(ImagePyramid* p, PyramidRect changed, int firstLevel, int lastLevel) {
    if (!PyramidHasTiles(p) || firstLevel < 0 || firstLevel > p->topLevel) return;
    PyramidRect r = changed;
    r.left = std::clamp(r.left, 0, p->levelWidth[firstLevel]);
    r.right = std::clamp(r.right, 0, p->levelWidth[firstLevel]);
    r.top = std::clamp(r.top, 0, p->levelHeight[firstLevel]);
    r.bottom = std::clamp(r.bottom, 0, p->levelHeight[firstLevel]);
    for (int k = firstLevel; k < p->topLevel && k <= lastLevel; ++k) {
        r.left = std::max(0, r.left / 2 - 2);
        r.top = std::max(0, r.top / 2 - 2);
        r.right = std::min(p->levelWidth[k + 1], r.right / 2 + 2);
        r.bottom = std::min(p->levelHeight[k + 1], r.bottom / 2 + 2);
        if (r.left < r.right && r.top < r.bottom) ReduceRectInBands(p, k, r);
    }
    p->buildState = kPyramidRebuilt;
}
