// row_lanes.h - the per-pixel arithmetic of a row, a chunk of columns at a time: sample
// points, footprints, edge fold and level, and the colour after the sample. Here pixel by
// pixel; render_row_avx2.cpp has the same stages eight columns at a time.
//
// Include only in render_row.cpp and render_row_avx2.cpp: each builds the stages in its own
// anonymous namespace, so code built for AVX2 never stands in for the baseline copy. No
// library inline functions for the same reason.
#pragma once

#include <cstdint>

constexpr int kRowChunk = 64;

// What the stages need of the row, fixed before its first pixel.
struct RowConstants {
    int64_t viewOriginX;   // whole-image column of rendered column 0
    int32_t viewScale;     // whole-image columns per rendered column
    float W0, gxScale;     // level-0 width; 4 x P x Alt
    bool water;            // the row lies below the mirror line
    float v, twoO, O, d;   // row position, twice the mirror line, the mirror line, depth below the horizon
    float wav, tilt;       // wave amplitude, 2 x d x P
    float brBase, brSlope; // reflectivity
    bool measured;         // footprints are taken (a usable history, not row 0)
    int32_t width;         // output columns: the last one has no footprint
    float fW, fH;          // whole-image size
    float maxLevel, blurGain;
    float wat[3]; // water colour in channel scale
    bool editableAlpha, intData, grey;
    int32_t alphaMax;
    float alphaMaxF, invScale;
};

// One chunk of columns, entry i being column x0 + i. The caller fills wx, wy, rx and ry
// (zeros where waves or ripples are not drawn), hu, hv (the point of the row above), prevU,
// prevV (the point of the column left of the chunk) and sample; the stages fill the rest.
struct RowChunk {
    float prevU, prevV;
    alignas(32) float u[kRowChunk], gx[kRowChunk], wx[kRowChunk], wy[kRowChunk], rx[kRowChunk], ry[kRowChunk];
    alignas(32) float su[kRowChunk], sv[kRowChunk], mix[kRowChunk];
    alignas(32) float hu[kRowChunk], hv[kRowChunk], pu[kRowChunk], pv[kRowChunk];
    alignas(32) float footprint[kRowChunk], fraction[kRowChunk];
    alignas(32) int32_t level[kRowChunk];
    alignas(32) float sample[kRowChunk][4];
    alignas(32) float colour[kRowChunk][4];
};

// The stages over entries 0 .. n - 1 (n <= kRowChunk; the lanes may go on to n rounded up to
// eight).
struct RowStages {
    void (*positions)(const RowConstants& c, RowChunk& k, int32_t x0, int n); // u, gx
    void (*points)(const RowConstants& c, RowChunk& k, int n);                // su, sv, mix before the fold
    // hu, hv from the column pairs (u, v) of the row above from column x0 on, which then
    // take su, sv; only the n pairs of the chunk are touched
    void (*history)(RowChunk& k, float* pairs, int n);
    void (*footprints)(const RowConstants& c, RowChunk& k, int32_t x0, int n); // footprint
    void (*levels)(const RowConstants& c, RowChunk& k, int n);                 // fold su, sv; level, fraction
    void (*colours)(const RowConstants& c, RowChunk& k, int n);                // colour from sample
};

// The AVX2 build of the stages (render_row_avx2.cpp). Use only where the processor has AVX2.
RowStages RowStagesAvx2();

namespace {

// std::max and std::min, NaN included
inline float MaxOf(float a, float b) { return a < b ? b : a; }
inline float MinOf(float a, float b) { return b < a ? b : a; }
inline float ClampOf(float v, float lo, float hi) { return MinOf(MaxOf(v, lo), hi); }
// ClampTrunc: NaN goes to lo
inline int32_t ClampTruncOf(float v, float lo, float hi) {
    v = v > lo ? v : lo;
    v = v < hi ? v : hi;
    return static_cast<int32_t>(v);
}

// Normalised centre of column x0 + i, and its water-plane x (water rows).
inline void PositionAt(const RowConstants& c, RowChunk& k, int32_t x0, int i) {
    // 64-bit: a wild view origin or scale must not overflow
    const int64_t X = c.viewOriginX + static_cast<int64_t>(x0 + i) * c.viewScale;
    k.u[i] = (static_cast<float>(X) + 0.5f) / c.W0;
    if (c.water) k.gx[i] = c.gxScale * (k.u[i] - 0.5f) / c.d;
}

// Sample point of entry i before the edge fold, and the water's share of its colour.
inline void PointAt(const RowConstants& c, RowChunk& k, int i) {
    if (!c.water) {
        k.su[i] = k.u[i], k.sv[i] = c.v, k.mix[i] = 1.0f;
        return;
    }
    const float dx = (k.wx[i] * c.wav + k.rx[i]) * c.d;
    const float dy = (k.wy[i] * c.wav + k.ry[i]) * c.d;
    const float sv = (c.twoO - c.v) + dy;
    const float m = c.brBase + (5.0f * dy - c.tilt) * c.brSlope;
    k.su[i] = k.u[i] + dx;
    k.sv[i] = sv > c.O ? c.twoO - sv : sv;
    k.mix[i] = m > 1.0f ? 1.0f : (m > 0.0f ? m : 0.0f); // NaN (absurd settings) becomes 0
}

inline void FootprintAt(const RowConstants& c, RowChunk& k, int32_t x0, int i) {
    const float su = k.su[i], sv = k.sv[i];
    const float fu = MaxOf(__builtin_fabsf(k.hu[i] - su), __builtin_fabsf(k.pu[i] - su));
    const float fv = MaxOf(__builtin_fabsf(k.hv[i] - sv), __builtin_fabsf(k.pv[i] - sv));
    const float f = MaxOf(fu * c.fW, fv * c.fH);
    const int32_t x = x0 + i;
    k.footprint[i] = c.measured && x != 0 && x != c.width - 1 ? f : 0.0f;
}

// Edge fold, mirrored at the sides, clamped at top and bottom: the edge amount. V is float
// or a vector of floats (render_row_avx2.cpp); the conditionals select lane by lane there.
template <class V>
inline V FoldEdge(V* pu, V* pv, V zero, V one) {
    V su = *pu, sv = *pv, edge = zero;
    auto max = [](V a, V b) { return a < b ? b : a; }; // std::max, NaN included
    const auto left = su < 0.0f;
    edge = left ? max(edge, -su) : edge;
    su = left ? -su : su;
    const auto right = su > 1.0f;
    edge = right ? max(edge, su - 1.0f) : edge;
    su = right ? 2.0f - su : su;
    su = su > 1.0f ? one : (su > 0.0f ? su : zero); // NaN from absurd settings becomes 0
    const auto top = sv < 0.0f;
    edge = top ? max(edge, -sv) : edge;
    sv = top ? zero : sv;
    const auto bottom = sv > 1.0f;
    edge = bottom ? max(edge, sv - 1.0f) : edge;
    sv = bottom ? one : sv;
    sv = sv != sv ? zero : sv; // likewise
    *pu = su, *pv = sv;
    return edge > 0.0f ? (one < edge ? one : edge) : edge; // std::min
}

// Edge fold and the pyramid level.
inline void LevelAt(const RowConstants& c, RowChunk& k, int i) {
    float su = k.su[i], sv = k.sv[i];
    const float edge = FoldEdge(&su, &sv, 0.0f, 1.0f);

    // LogLevel of the footprint
    const float fp = k.footprint[i];
    uint32_t bits;
    __builtin_memcpy(&bits, &fp, sizeof bits);
    const float e = static_cast<float>(static_cast<int32_t>((bits >> 23) & 0xFFu));
    const float f = static_cast<float>(static_cast<int32_t>(bits & 0x7FFFFFu)) * 0x1p-23f;
    const float h = f - 0.5f;
    float L = fp > 1.0f ? e - 126.9f + f - 0.4f * (h * h) : 0.0f;
    L = L + (c.maxLevel - L) * edge;
    L = L + (c.maxLevel - L) * c.blurGain;
    L = L > c.maxLevel ? c.maxLevel : (L > 0.0f ? L : 0.0f); // NaN (a horizon of 101) becomes 0
    const int32_t level = static_cast<int32_t>(L);
    k.su[i] = su, k.sv[i] = sv;
    k.level[i] = level;
    k.fraction[i] = L - static_cast<float>(level);
}

// Alpha, the water tint and the normalised colour of entry i from its sample.
inline void ColourAt(const RowConstants& c, RowChunk& k, int i) {
    const float* S = k.sample[i];
    int32_t A = c.alphaMax;
    float alphaF = c.alphaMaxF;
    if (c.editableAlpha) {
        alphaF = S[3] * 1.007f;
        A = ClampTruncOf(alphaF, 0.0f, c.alphaMaxF);
        alphaF = ClampOf(alphaF, 0.0f, c.alphaMaxF);
    }
    // Float data decide on the float alpha: their integer alpha is 0 below 0.993.
    const bool visible = c.intData ? A != 0 : alphaF != 0.0f;
    float col[3];
    for (int ch = 0; ch < 3; ++ch) {
        const float tinted = c.water ? (S[ch] - c.wat[ch]) * k.mix[i] + c.wat[ch] : S[ch];
        col[ch] = visible ? tinted : 0.0f;
    }
    if (c.grey) col[1] = col[2] = col[0];
    float* out = k.colour[i];
    if (c.intData) {
        for (int ch = 0; ch < 3; ++ch)
            out[ch] = static_cast<float>(ClampTruncOf(col[ch], 0.0f, 1073741824.0f)) * c.invScale;
        out[3] = static_cast<float>(A) * c.invScale;
    } else {
        for (int ch = 0; ch < 3; ++ch) out[ch] = ClampOf(col[ch], 0.0f, 65535.0f);
        out[3] = alphaF;
    }
}

void PositionsStage(const RowConstants& c, RowChunk& k, int32_t x0, int n) {
    for (int i = 0; i < n; ++i) PositionAt(c, k, x0, i);
}
void PointsStage(const RowConstants& c, RowChunk& k, int n) {
    for (int i = 0; i < n; ++i) {
        PointAt(c, k, i);
        k.pu[i] = i == 0 ? k.prevU : k.su[i - 1];
        k.pv[i] = i == 0 ? k.prevV : k.sv[i - 1];
    }
}
void HistoryStage(RowChunk& k, float* pairs, int n) {
    for (int i = 0; i < n; ++i, pairs += 2) {
        k.hu[i] = pairs[0], k.hv[i] = pairs[1];
        pairs[0] = k.su[i], pairs[1] = k.sv[i];
    }
}
void FootprintsStage(const RowConstants& c, RowChunk& k, int32_t x0, int n) {
    for (int i = 0; i < n; ++i) FootprintAt(c, k, x0, i);
}
void LevelsStage(const RowConstants& c, RowChunk& k, int n) {
    for (int i = 0; i < n; ++i) LevelAt(c, k, i);
}
void ColoursStage(const RowConstants& c, RowChunk& k, int n) {
    for (int i = 0; i < n; ++i) ColourAt(c, k, i);
}

// The stages pixel by pixel.
[[maybe_unused]] constexpr RowStages kScalarRowStages{PositionsStage,  PointsStage, HistoryStage,
                                                      FootprintsStage, LevelsStage, ColoursStage};

} // namespace
