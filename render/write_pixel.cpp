// write_pixel.cpp - the pixel writer: reads the pixel underneath, scales, bleeds, weights
// grey, glues, and stores into host buffers, the preview or a pyramid. The depth and
// the target are chosen once per row; the per-pixel code is a template on both.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imagestore/image_pyramid.h"
#include "render/geometry.h"
#include "render/glue.h"
#include "render/pixel_lanes.h"
#include "render/pixel_writer.h"
#include "render/render_job.h"
#include "render/renderer.h"

namespace {

// Only Gray8 and Rgba8 count as bytes here; ReadPyramidBase treats any kind that is neither byte
// nor float as 16-bit.
bool IsByteKind(PixelKind k) { return k == Gray8 || k == Rgba8; }
bool IsFloatKind(PixelKind k) { return k == GrayFloat || k == RgbaFloat; }

// Channels of 8- and 16-bit data never exceed about 1.3 x 32768 from the renderer; the
// bound keeps absurd colours from overflowing the bleed and grey sums.
constexpr float kChannelLimit = 4194304.0f;

// The offset is figured in bytes, with row widened to 64 bits so that row times rowBytes cannot
// overflow, and then divided by the sample size: row 3, rowBytes 1200, T = uint16_t gives 3 * 1200
// / 2 = 1800 samples.
template <class T, class Base>
T* RowAt(Base* base, int64_t row, int32_t rowBytes) {
    return static_cast<T*>(base) + row * rowBytes / static_cast<int64_t>(sizeof(T));
}

// Int8 maps to uint8_t, Int16 to uint16_t, and every other depth to float.
template <SampleDepth D>
using Sample =
    std::conditional_t<D == SampleDepth::Int8, uint8_t, std::conditional_t<D == SampleDepth::Int16, uint16_t, float>>;

// The pixel underneath from level 0 of the target pyramid, in the pyramid's own units.
void ReadPyramidBase(const PixelWriter& w, int x, int32_t b[3]) {
    const PixelKind kind = w.pyramid->kind;
    if (IsByteKind(kind)) {
        uint8_t v[4] = {0, 0, 0, 0};
        PyramidGet8(w.pyramid, x, w.row, 0, v);
        b[0] = v[0], b[1] = v[1], b[2] = v[2];
    } else if (IsFloatKind(kind)) {
        float v[4] = {0, 0, 0, 0};
        PyramidGetFloat(w.pyramid, x, w.row, 0, v);
        // Float samples are truncated to integers and not rescaled, so the glue kernel gets whole
        // numbers in the pyramid's float units.
        for (int c = 0; c < 3; ++c) b[c] = TruncToInt(v[c]);
    } else {
        uint16_t v[4] = {0, 0, 0, 0};
        PyramidGet16(w.pyramid, x, w.row, 0, v);
        b[0] = v[0], b[1] = v[1], b[2] = v[2];
    }
    // A grey job or a grey pyramid repeats the first channel, so the glue sees three equal
    // channels.
    if (w.grey || kind == Gray8 || kind == Gray16 || kind == GrayFloat) b[1] = b[2] = b[0];
}

template <class T>
void StoreHost(const PixelWriter& w, int x, T r, T g, T b, T a) {
    // outStride counts samples per pixel, not bytes; a grey store writes only sample 0, and alpha
    // goes to sample outAlpha.
    T* p = static_cast<T*>(w.outRow) + static_cast<int64_t>(x) * w.outStride;
    p[0] = r;
    if (!w.grey) p[1] = g, p[2] = b;
    if (w.alpha) p[w.outAlpha] = a;
}

// The 16-bit full scale is 32768, not 65535; kIntScale uses the same numbers as floats.
template <SampleDepth D>
constexpr int32_t kIntMax = D == SampleDepth::Int16 ? 32768 : 255;
template <SampleDepth D>
constexpr float kIntScale = D == SampleDepth::Int16 ? 32768.0f : 255.0f;

// 8- and 16-bit data, one pixel's channels: scale, bleed, grey weighting, clamp.
template <SampleDepth D>
void IntChannels(const PixelWriter& w, const float colour[4], int32_t t[3], int32_t* alpha) {
    constexpr int32_t kMax = kIntMax<D>;
    constexpr float kScale = kIntScale<D>;

#if defined(__SSE2__)
    // the four truncations side by side; x 1.0 leaves the colour lanes exact
    alignas(16) int32_t v[4];
    // Alpha alone gets the extra 1.007 before truncation: at 8 bits an alpha of 0.99 gives 252.45
    // * 1.007 = 254.2, which truncates to 254. The max against zero comes first, so a NaN lane
    // becomes 0.
    __m128 s = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(colour), _mm_set1_ps(kScale)), _mm_setr_ps(1.0f, 1.0f, 1.0f, 1.007f));
    s = _mm_min_ps(_mm_max_ps(s, _mm_setzero_ps()),
                   _mm_setr_ps(kChannelLimit, kChannelLimit, kChannelLimit, static_cast<float>(kMax)));
    _mm_store_si128(reinterpret_cast<__m128i*>(v), _mm_cvttps_epi32(s));
    t[0] = v[0], t[1] = v[1], t[2] = v[2];
    const int32_t A = v[3];
#else
    for (int c = 0; c < 3; ++c) t[c] = ClampTrunc(colour[c] * kScale, 0.0f, kChannelLimit);
    const int32_t A = ClampTrunc(colour[3] * kScale * 1.007f, 0.0f, static_cast<float>(kMax));
#endif
    // HighlightBleed runs only when some channel is above kMax.
    if (t[0] > kMax || t[1] > kMax || t[2] > kMax) HighlightBleed(t[0], t[1], t[2], kMax);
    // The weights sum to 255 and the shift divides by 256, so white 255 becomes 65025 >> 8 = 254.
    // With channels at most kChannelLimit, the sum stays below 255 * 4194304 = 1069547520, inside
    // int32.
    if (w.grey) t[0] = (77 * t[0] + 150 * t[1] + 28 * t[2]) >> 8;
    // The clamp follows the bleed and the grey weighting, so both work on the unclamped values.
    for (int c = 0; c < 3; ++c) t[c] = std::min(t[c], kMax);
    *alpha = A;
}

// 8- and 16-bit data, the channels of IntChannels: glue with the pixel underneath, store.
// inlined into the runs, where it is the whole per-pixel work after the lanes
template <SampleDepth D, int Target>
[[gnu::always_inline]] inline void StoreInt(const PixelWriter& w, int x, int32_t t[3], const int32_t A) {
    using T = Sample<D>;
    constexpr bool kDeep = D == SampleDepth::Int16;
    // Columns outside the row are written to the nearest edge pixel. PreparePixelWriter never
    // leaves a real writer when width < 1, so the clamp range is never empty.
    x = std::clamp(x, 0, w.width - 1);

    // The glue kernel rewrites t in place from the pixel underneath, and r, g and b are read back
    // from t afterwards.
    if (w.glueChanges) {
        int32_t base[3];
        if constexpr (Target == PyramidTarget) {
            ReadPyramidBase(w, x, base);
        } else {
            const T* p = static_cast<const T*>(w.inRow) + static_cast<int64_t>(x) * w.inStride;
            base[0] = p[0];
            base[1] = w.grey ? p[0] : p[1];
            base[2] = w.grey ? p[0] : p[2];
        }
        w.glue(t, base);
    }

    // With grey data only t[0] carries the value.
    int32_t r = t[0], g = w.grey ? t[0] : t[1], b = w.grey ? t[0] : t[2];
    if constexpr (Target == HostBuffers) {
        StoreHost<T>(w, x, static_cast<T>(r), static_cast<T>(g), static_cast<T>(b), static_cast<T>(A));
    } else if constexpr (Target == PreviewBuffers) {
        // over a checkerboard of 8 x 8 rendered pixels, weighted by the selection
        const bool light = ((x ^ w.row) & 8) == 0;
        // m runs from 0 to 255: 0 outside the mask's bounds, 255 when the mask has no data.
        int32_t m = PreviewMask(*w.job, x, w.row);
        int32_t check;
        if constexpr (kDeep) {
            // These are the 8-bit checks 255 and 204 times 128. The weights m and 255 - m sum to
            // 255, and the shift divides by 256.
            check = light ? 32640 : 26112;
            // A is at most 32768, so m * A >> 15 stays within 0 to 255.
            if (w.alpha) m = (m * A) >> 15;
            r = (r * m + check * (255 - m)) >> 8;
            g = (g * m + check * (255 - m)) >> 8;
            b = (b * m + check * (255 - m)) >> 8;
            StoreHost<T>(w, x, static_cast<T>(r), static_cast<T>(g), static_cast<T>(b), 32768);
        } else {
            check = light ? 255 : 204;
            // 255 is raised to 256 so that a full selection gives the colour exactly: r * 256 >> 8
            // = r, with no checkerboard left.
            if (m > 127) m += 1;
            if (w.alpha) m = (m * A) >> 8;
            r = (r * m + check * (256 - m)) >> 8;
            g = (g * m + check * (256 - m)) >> 8;
            b = (b * m + check * (256 - m)) >> 8;
            StoreHost<T>(w, x, static_cast<T>(r), static_cast<T>(g), static_cast<T>(b), 255);
        }
    } else {
        const int32_t v[4] = {r, g, b, A};
        if (!kDeep) {
            // 8-bit data go to PyramidPut8 whatever kind the pyramid is.
            const uint8_t v8[4] = {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])};
            PyramidPut8(w.pyramid, x, w.row, 0, v8);
        } else if (!IsByteKind(w.pyramid->kind)) {
            const uint16_t v16[4] = {uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2]), uint16_t(v[3])};
            PyramidPut16(w.pyramid, x, w.row, 0, v16);
        } else {
            uint8_t v8[4];
            // 16-bit data into a byte pyramid: (v + 1) >> 7 sends 16384 to 128 and 32768 to 256,
            // which the clamp cuts to 255.
            for (int c = 0; c < 4; ++c) v8[c] = static_cast<uint8_t>(std::clamp(((v[c] + 1) & 0xFFFF) >> 7, 0, 255));
            PyramidPut8(w.pyramid, x, w.row, 0, v8);
        }
    }
}

// Each pixel's path when lanes are off: the channels first, then glue and store.
template <SampleDepth D, int Target>
void WriteInt(const PixelWriter& w, int x, const float colour[4]) {
    int32_t t[3], A;
    IntChannels<D>(w, colour, t, &A);
    StoreInt<D, Target>(w, x, t, A);
}

// -1 until the first row asks: then the processor and ONDEX_SCALAR_PIXELS decide
std::atomic<int> g_pixelLanes{-1};

// The processor check and the environment variable are consulted only while the value is still -1,
// that is, on the first call unless UsePixelLanes has already stored 0 or 1.
bool PixelLanesOn() {
    int on = g_pixelLanes.load(std::memory_order_relaxed);
    if (on < 0) {
        on = PixelLanesAvailable() && !std::getenv("ONDEX_SCALAR_PIXELS") ? 1 : 0;
        g_pixelLanes.store(on, std::memory_order_relaxed);
    }
    return on == 1;
}

// Eight pixels' channels from the lanes stored into host rows from column x on (inside the
// row), for float data and glue modes that leave the colour as it is: what StoreInt and
// StoreFloat do for each.
template <class T, class V>
void StoreHostEight(const PixelWriter& w, int x, const V* r, const V* g, const V* b, const V* a) {
    // There is no clamp and no glue here. The caller guarantees that columns x to x + 7 lie inside
    // the row, and the layout branch is chosen once for all eight pixels.
    T* p = static_cast<T*>(w.outRow) + static_cast<int64_t>(x) * w.outStride;
    const int32_t stride = w.outStride, alpha = w.outAlpha;
    if (w.grey && w.alpha) {
        for (int k = 0; k < 8; ++k, p += stride) p[0] = static_cast<T>(r[k]), p[alpha] = static_cast<T>(a[k]);
    } else if (w.grey) {
        for (int k = 0; k < 8; ++k, p += stride) p[0] = static_cast<T>(r[k]);
    } else if (w.alpha) {
        for (int k = 0; k < 8; ++k, p += stride) {
            p[0] = static_cast<T>(r[k]), p[1] = static_cast<T>(g[k]), p[2] = static_cast<T>(b[k]);
            p[alpha] = static_cast<T>(a[k]);
        }
    } else {
        for (int k = 0; k < 8; ++k, p += stride)
            p[0] = static_cast<T>(r[k]), p[1] = static_cast<T>(g[k]), p[2] = static_cast<T>(b[k]);
    }
}

// Colour pixels of three samples, or four with alpha last: the lanes store them packed.
bool PackedLayout(const PixelWriter& w) {
    // For example RGBA with stride 4 and alpha at 3, or RGB with stride 3, but never grey.
    return !w.grey && (w.alpha ? w.outStride == 4 && w.outAlpha == 3 : w.outStride == 3);
}

// A run of 8- and 16-bit pixels: the channels eight at a time where the processor has
// AVX2, then glue and store pixel by pixel.
template <SampleDepth D, int Target>
void WriteIntRun(const PixelWriter& w, int x, const float (*colours)[4], int n) {
    int i = 0;
#if defined(ONDEX_PIXELS_AVX2)
    if (w.lanes) {
        alignas(32) int32_t r[8], g[8], b[8], a[8];
        // Direct stores skip the glue and the per-pixel clamp. They are allowed only for host rows
        // without colour-changing glue and for runs wholly inside the row; writing n <= width - x
        // avoids forming x + n.
        const bool direct = Target == HostBuffers && !w.glueChanges && x >= 0 && n <= w.width - x;
        const bool packed = direct && PackedLayout(w);
        for (; i + 8 <= n; i += 8) {
            if (packed) {
                Sample<D>* out = static_cast<Sample<D>*>(w.outRow) + static_cast<int64_t>(x + i) * w.outStride;
                // When the lane call returns false, the eight pixels fall through to WriteInt one
                // by one.
                if (IntPixels8Avx2(colours + i, kIntScale<D>, kChannelLimit, kIntMax<D>, w.alpha,
                                   D == SampleDepth::Int16, out))
                    continue;
            } else if (IntChannels8Avx2(colours + i, kIntScale<D>, kChannelLimit, kIntMax<D>, w.grey, r, g, b, a)) {
                if (direct) {
                    StoreHostEight<Sample<D>>(w, x + i, r, g, b, a);
                    continue;
                }
                // For preview, pyramid, glue or a run reaching past the row, StoreInt does the
                // clamp, the glue and the target per pixel.
                for (int k = 0; k < 8; ++k) {
                    int32_t t[3] = {r[k], g[k], b[k]};
                    StoreInt<D, Target>(w, x + i + k, t, a[k]);
                }
                continue;
            }
            // a channel above the maximum: the highlight bleed, pixel by pixel
            for (int k = 0; k < 8; ++k) WriteInt<D, Target>(w, x + i + k, colours[i + k]);
        }
    }
#endif
    // This takes the last n % 8 pixels, or the whole run when lanes are off or the build has no
    // AVX2 copy.
    for (; i < n; ++i) WriteInt<D, Target>(w, x + i, colours[i]);
}

// Float data are stored as computed: no bleed, no glue. The channels of WriteFloat, stored.
template <int Target>
[[gnu::always_inline]] inline void StoreFloat(const PixelWriter& w, int x, float r, float g, float b, float fa) {
    x = std::clamp(x, 0, w.width - 1);
    if constexpr (Target == HostBuffers) {
        StoreHost<float>(w, x, r, g, b, fa);
    } else if constexpr (Target == PreviewBuffers) {
        // 1.0 and 0.8 are the float forms of the 8-bit checks 255 and 204.
        const float check = ((x ^ w.row) & 8) == 0 ? 1.0f : 0.8f;
        // The stored alpha is this weight m, mask times alpha, not the pixel's own alpha.
        float m = static_cast<float>(PreviewMask(*w.job, x, w.row)) / 255.0f;
        if (w.alpha) m = m * fa;
        r = r * m + (1.0f - m) * check;
        g = g * m + (1.0f - m) * check;
        b = b * m + (1.0f - m) * check;
        StoreHost<float>(w, x, r, g, b, m);
    } else if (IsByteKind(w.pyramid->kind)) {
        const uint8_t v8[4] = {FloatToByte(r), FloatToByte(g), FloatToByte(b), FloatToByte(fa)};
        PyramidPut8(w.pyramid, x, w.row, 0, v8);
    } else {
        const float v[4] = {r, g, b, fa};
        PyramidPutFloat(w.pyramid, x, w.row, 0, v);
    }
}

template <int Target>
void WriteFloat(const PixelWriter& w, int x, const float colour[4]) {
    float r = colour[0] * 1.0f;
    float g = colour[1] * 1.0f;
    float b = colour[2] * 1.0f;
    // Only alpha is clamped to [0, 1]; the colour channels may be negative or above 1.
    const float fa = std::clamp(colour[3], 0.0f, 1.0f);
    // Here the weights are divided by 255, so they sum to 1 and white (1, 1, 1) stays 1, unlike
    // the integer form's shift by 8.
    if (w.grey) r = (77.0f * r + 150.0f * g + 28.0f * b) / 255.0f;
    if (w.grey) g = b = r;
    StoreFloat<Target>(w, x, r, g, b, fa);
}

// A run of float pixels: the channels eight at a time where the processor has AVX2, then
// each pixel stored.
template <int Target>
void WriteFloatRun(const PixelWriter& w, int x, const float (*colours)[4], int n) {
    int i = 0;
#if defined(ONDEX_PIXELS_AVX2)
    if (w.lanes) {
        alignas(32) float r[8], g[8], b[8], a[8];
        // Float data take no glue, so direct needs only host rows and a run inside the row.
        const bool direct = Target == HostBuffers && x >= 0 && n <= w.width - x;
        const bool packed = direct && PackedLayout(w);
        for (; i + 8 <= n; i += 8) {
            if (packed) {
                // This call reports no failure, so every packed block of eight is finished here.
                FloatPixels8Avx2(colours + i, w.alpha,
                                 static_cast<float*>(w.outRow) + static_cast<int64_t>(x + i) * w.outStride);
                continue;
            }
            FloatChannels8Avx2(colours + i, w.grey, r, g, b, a);
            if (direct) {
                StoreHostEight<float>(w, x + i, r, g, b, a);
                continue;
            }
            for (int k = 0; k < 8; ++k) StoreFloat<Target>(w, x + i + k, r[k], g[k], b[k], a[k]);
        }
    }
#endif
    for (; i < n; ++i) WriteFloat<Target>(w, x + i, colours[i]);
}

// These do nothing, so callers can call write and writeRun without checking ok first.
void WriteNothing(const PixelWriter&, int, const float*) {}
void WriteRunOfNothing(const PixelWriter&, int, const float (*)[4], int) {}

template <int Target>
void ChooseWriter(SampleDepth d, PixelWriter* w) {
    // Float32 and any other depth take the float writers.
    switch (d) {
    case SampleDepth::Int8:
        w->write = WriteInt<SampleDepth::Int8, Target>;
        w->writeRun = WriteIntRun<SampleDepth::Int8, Target>;
        break;
    case SampleDepth::Int16:
        w->write = WriteInt<SampleDepth::Int16, Target>;
        w->writeRun = WriteIntRun<SampleDepth::Int16, Target>;
        break;
    default:
        w->write = WriteFloat<Target>;
        w->writeRun = WriteFloatRun<Target>;
        break;
    }
}

} // namespace

PixelWriter PreparePixelWriter(const RenderJob& job, int row) {
    PixelWriter w{};
    w.ok = false;
    w.write = WriteNothing;
    w.writeRun = WriteRunOfNothing;
    w.job = &job;
    w.cs = job.channels;
    w.alpha = job.editableAlpha;
    w.grey = job.grey;
    w.target = job.target;
    w.row = row;
    // The glue kernel is chosen by bit depth, with float data counted as 32.
    const int glueDepth = w.cs.depth == SampleDepth::Int8 ? 8 : (w.cs.depth == SampleDepth::Int16 ? 16 : 32);
    w.glue = GlueKernelFor(job.water.glue, glueDepth);
    w.glueChanges = GlueChangesColour(job.water.glue, glueDepth);
    // The lane setting is copied now, so a later UsePixelLanes affects only writers prepared after
    // it.
    w.lanes = PixelLanesOn();
    // A negative width becomes 0, and the check at the end then leaves the do-nothing writers.
    w.width = std::max(job.outWidth, 0);
    w.inStride = job.inPlanes;
    w.outStride = job.outPlanes;
    w.outAlpha = job.outAlphaPlane;

    switch (w.target) {
    case PyramidTarget:
        w.pyramid = job.pyramid;
        w.ok = w.pyramid != nullptr;
        ChooseWriter<PyramidTarget>(w.cs.depth, &w);
        break;
    case HostBuffers:
        w.inRow = job.inData;
        // Host buffers are used as given, with no row offset, unlike the preview rows below.
        w.outRow = job.outData;
        w.ok = w.inRow && w.outRow;
        ChooseWriter<HostBuffers>(w.cs.depth, &w);
        break;
    case PreviewBuffers: {
        // rows outside the preview area would address memory the host never gave us
        if (!job.inData || !job.outData || row < 0 || row >= job.outHeight) break;
        switch (w.cs.depth) {
        case SampleDepth::Int8:
            w.inRow = RowAt<const uint8_t>(job.inData, row, job.inRowBytes);
            w.outRow = RowAt<uint8_t>(job.outData, row, job.outRowBytes);
            break;
        case SampleDepth::Int16:
            w.inRow = RowAt<const uint16_t>(job.inData, row, job.inRowBytes);
            w.outRow = RowAt<uint16_t>(job.outData, row, job.outRowBytes);
            break;
        case SampleDepth::Float32:
            w.inRow = RowAt<const float>(job.inData, row, job.inRowBytes);
            w.outRow = RowAt<float>(job.outData, row, job.outRowBytes);
            break;
        }
        w.ok = true;
        ChooseWriter<PreviewBuffers>(w.cs.depth, &w);
        break;
    }
    default: break;
    }
    // A missing target or a width below 1 falls back to the do-nothing writers.
    if (!w.ok || w.width < 1) w.ok = false, w.write = WriteNothing, w.writeRun = WriteRunOfNothing;
    return w;
}

bool PixelLanesAvailable() {
#if defined(ONDEX_PIXELS_AVX2)
    // The processor is asked once, and the answer is kept for every later call.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

// Lanes turn on only where the processor supports them, whatever is asked.
void UsePixelLanes(bool on) { g_pixelLanes.store(on && PixelLanesAvailable() ? 1 : 0, std::memory_order_relaxed); }

void WritePrepared(const PixelWriter& w, int x, const float colour[4]) { w.write(w, x, colour); }

// A null colour writes nothing. Otherwise the whole writer is prepared again for this one pixel.
void WritePixel(const RenderJob& job, int x, int row, const float colour[4]) {
    if (!colour) return;
    const PixelWriter w = PreparePixelWriter(job, row);
    w.write(w, x, colour);
}

int PreviewMask(const RenderJob& job, int x, int row) {
    const RenderMask& m = job.mask;
    // Outside the mask's bounds a pixel counts as unselected, and a mask without data counts as
    // fully selected.
    if (x < 0 || row < 0 || x >= m.width || row >= m.height) return 0;
    if (!m.data) return 255;
    // The mask has one byte per pixel; the row offset is formed in 64 bits before x is added.
    return m.data[static_cast<int64_t>(row) * m.rowBytes + x];
}
