// render_row_avx2.cpp - the row's per-pixel stages eight columns at a time, each lane doing
// the operations of the pixel-by-pixel stages in row_lanes.h in their order (packed single
// precision rounds as scalar does; no fused multiply-add). Built with -mavx2 and called only
// after the processor was asked, so it includes nothing with inline code of its own that the
// linker could take in place of the baseline copy.
#include "render/row_lanes.h"

namespace {

typedef float F __attribute__((vector_size(32)));
typedef int32_t I __attribute__((vector_size(32)));
typedef uint32_t U __attribute__((vector_size(32)));

// memcpy loads and stores take any alignment, so chunk arrays can be read at any block offset.
F Load(const float* p) {
    F v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
void Store(float* p, F v) { __builtin_memcpy(p, &v, sizeof v); }
F Splat(float x) { return F{x, x, x, x, x, x, x, x}; }
I SplatI(int32_t x) { return I{x, x, x, x, x, x, x, x}; }

// std::max, std::min and the clamps lane by lane, NaN included
F MaxL(F a, F b) { return a < b ? b : a; }
F MinL(F a, F b) { return b < a ? b : a; }
F ClampL(F v, float lo, float hi) { return MinL(MaxL(v, Splat(lo)), Splat(hi)); }
I ClampTruncL(F v, float lo, float hi) {
    v = v > lo ? v : Splat(lo);
    v = v < hi ? v : Splat(hi);
    return __builtin_convertvector(v, I);
}
// Clears only the sign bit, so -0.0 becomes 0.0 and a NaN stays NaN.
F Abs(F v) { return reinterpret_cast<F>(reinterpret_cast<I>(v) & 0x7FFFFFFF); }

// Every block stores all eight lanes, even past n, so the range check reaches column x0 + n + 7.
// If any such column leaves int32, or x0 is negative, the scalar stage does the whole chunk.
void PositionsLanes(const RowConstants& c, RowChunk& k, int32_t x0, int n) {
    // whole-image columns that int32 holds convert to the float that int64 gives
    const int64_t last = c.viewOriginX + static_cast<int64_t>(x0 + n + 7) * c.viewScale;
    const int64_t lo = c.viewOriginX + static_cast<int64_t>(x0) * c.viewScale;
    if (x0 < 0 || lo < -2147483647 || last > 2147483647) return PositionsStage(c, k, x0, n);
    for (int b = 0; b < n; b += 8) {
        // unsigned: the sum is in range even where the product alone is not
        const U col = static_cast<uint32_t>(x0 + b) + U{0, 1, 2, 3, 4, 5, 6, 7};
        // In range, the wrapped uint32 sum has the bits of the exact int32 result. For example,
        // viewOriginX -10 plus column 3 times scale 2 wraps to -4.
        const I X =
            reinterpret_cast<I>(static_cast<uint32_t>(c.viewOriginX) + col * static_cast<uint32_t>(c.viewScale));
        const F u = (__builtin_convertvector(X, F) + 0.5f) / c.W0;
        Store(k.u + b, u);
        // gx is stored only on water rows, where the wave field and the ripples read it.
        if (c.water) Store(k.gx + b, c.gxScale * (u - 0.5f) / c.d);
    }
}

void PointsLanes(const RowConstants& c, RowChunk& k, int n) {
    F su = Splat(k.prevU), sv = Splat(k.prevV);
    for (int b = 0; b < n; b += 8) {
        const F lastU = su, lastV = sv;
        // On land rows the point is the column's own u at the row's v, with mix 1, so no water
        // tint is applied.
        if (!c.water) {
            su = Load(k.u + b), sv = Splat(c.v);
            Store(k.mix + b, Splat(1.0f));
        } else {
            const F dx = (Load(k.wx + b) * c.wav + Load(k.rx + b)) * c.d;
            const F dy = (Load(k.wy + b) * c.wav + Load(k.ry + b)) * c.d;
            // The displaced point is reflected about the offset line O. A v that still lands
            // beyond O is folded back to 2O - v.
            const F v = (c.twoO - c.v) + dy;
            const F m = c.brBase + (5.0f * dy - c.tilt) * c.brSlope;
            su = Load(k.u + b) + dx;
            sv = v > c.O ? c.twoO - v : v;
            // Keeps mix within 0..1; a NaN m fails both tests and becomes 0.
            Store(k.mix + b, m > 1.0f ? Splat(1.0f) : (m > 0.0f ? m : Splat(0.0f)));
        }
        Store(k.su + b, su);
        Store(k.sv + b, sv);
        // the point of the column to the left: the last lane of the block before
        Store(k.pu + b, __builtin_shufflevector(lastU, su, 7, 8, 9, 10, 11, 12, 13, 14));
        Store(k.pv + b, __builtin_shufflevector(lastV, sv, 7, 8, 9, 10, 11, 12, 13, 14));
    }
}

void HistoryLanes(RowChunk& k, float* pairs, int n) {
    int b = 0;
    // Swaps each column's interleaved (u, v) pair: it reads the row above's point into hu, hv and
    // writes this row's point. Only whole blocks go in vectors.
    for (; b + 8 <= n; b += 8) {
        const F p0 = Load(pairs + 2 * b), p1 = Load(pairs + 2 * b + 8);
        Store(k.hu + b, __builtin_shufflevector(p0, p1, 0, 2, 4, 6, 8, 10, 12, 14));
        Store(k.hv + b, __builtin_shufflevector(p0, p1, 1, 3, 5, 7, 9, 11, 13, 15));
        const F su = Load(k.su + b), sv = Load(k.sv + b);
        Store(pairs + 2 * b, __builtin_shufflevector(su, sv, 0, 8, 1, 9, 2, 10, 3, 11));
        Store(pairs + 2 * b + 8, __builtin_shufflevector(su, sv, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    // The tail goes one column at a time, so pairs past column x0 + n - 1, which belong to other
    // runs, are never written.
    for (; b < n; ++b) {
        k.hu[b] = pairs[2 * b], k.hv[b] = pairs[2 * b + 1];
        pairs[2 * b] = k.su[b], pairs[2 * b + 1] = k.sv[b];
    }
}

void FootprintsLanes(const RowConstants& c, RowChunk& k, int32_t x0, int n) {
    for (int b = 0; b < n; b += 8) {
        const F su = Load(k.su + b), sv = Load(k.sv + b);
        // The footprint is the largest step, in whole-image pixels, from this sample point to the
        // point above or to the left.
        const F fu = MaxL(Abs(Load(k.hu + b) - su), Abs(Load(k.pu + b) - su));
        const F fv = MaxL(Abs(Load(k.hv + b) - sv), Abs(Load(k.pv + b) - sv));
        const F f = MaxL(fu * c.fW, fv * c.fH);
        const I x = x0 + b + I{0, 1, 2, 3, 4, 5, 6, 7};
        // Column 0, the last column and unmeasured rows (row 0 or no history) have no reliable
        // neighbour and get footprint 0.
        const I taken = (x != 0) & (x != c.width - 1) & SplatI(c.measured ? -1 : 0);
        Store(k.footprint + b, taken ? f : Splat(0.0f));
    }
}

void LevelsLanes(const RowConstants& c, RowChunk& k, int n) {
    for (int b = 0; b < n; b += 8) {
        F su = Load(k.su + b), sv = Load(k.sv + b);
        const F edge = FoldEdge(&su, &sv, Splat(0.0f), Splat(1.0f));

        const F fp = Load(k.footprint + b);
        const U bits = reinterpret_cast<U>(fp);
        // A log2 of the footprint from its float bits: e is the biased exponent and f the mantissa
        // fraction. For fp = 4, e = 129 and f = 0, giving 129 - 126.9 + 0 - 0.4 × 0.25 = 2.0.
        // Footprints of 1 or less give level 0.
        const F e = __builtin_convertvector(reinterpret_cast<I>((bits >> 23) & 0xFFu), F);
        const F f = __builtin_convertvector(reinterpret_cast<I>(bits & 0x7FFFFFu), F) * 0x1p-23f;
        const F h = f - 0.5f;
        F L = fp > 1.0f ? e - 126.9f + f - 0.4f * (h * h) : Splat(0.0f);
        // The edge weight and then the row's blur gain each pull L toward the coarsest level.
        L = L + (c.maxLevel - L) * edge;
        L = L + (c.maxLevel - L) * c.blurGain;
        // NaN falls to 0. L = 2.3 gives level 2 with fraction about 0.3.
        L = L > c.maxLevel ? Splat(c.maxLevel) : (L > 0.0f ? L : Splat(0.0f));
        const I level = __builtin_convertvector(L, I);
        Store(k.su + b, su);
        Store(k.sv + b, sv);
        __builtin_memcpy(k.level + b, &level, sizeof level);
        Store(k.fraction + b, L - __builtin_convertvector(level, F));
    }
}

// Eight pixels of four channels to one vector per channel, and back.
void Planes(const float (*px)[4], F* r, F* g, F* b, F* a) {
    const F p01 = Load(px[0]), p23 = Load(px[2]), p45 = Load(px[4]), p67 = Load(px[6]);
    const F lo = __builtin_shufflevector(p01, p23, 0, 4, 8, 12, 1, 5, 9, 13);   // r0-3 g0-3
    const F hi = __builtin_shufflevector(p01, p23, 2, 6, 10, 14, 3, 7, 11, 15); // b0-3 a0-3
    const F lo2 = __builtin_shufflevector(p45, p67, 0, 4, 8, 12, 1, 5, 9, 13);
    const F hi2 = __builtin_shufflevector(p45, p67, 2, 6, 10, 14, 3, 7, 11, 15);
    *r = __builtin_shufflevector(lo, lo2, 0, 1, 2, 3, 8, 9, 10, 11);
    *g = __builtin_shufflevector(lo, lo2, 4, 5, 6, 7, 12, 13, 14, 15);
    *b = __builtin_shufflevector(hi, hi2, 0, 1, 2, 3, 8, 9, 10, 11);
    *a = __builtin_shufflevector(hi, hi2, 4, 5, 6, 7, 12, 13, 14, 15);
}
void Pixels(F r, F g, F b, F a, float (*px)[4]) {
    const F rg03 = __builtin_shufflevector(r, g, 0, 1, 2, 3, 8, 9, 10, 11);
    const F rg47 = __builtin_shufflevector(r, g, 4, 5, 6, 7, 12, 13, 14, 15);
    const F ba03 = __builtin_shufflevector(b, a, 0, 1, 2, 3, 8, 9, 10, 11);
    const F ba47 = __builtin_shufflevector(b, a, 4, 5, 6, 7, 12, 13, 14, 15);
    Store(px[0], __builtin_shufflevector(rg03, ba03, 0, 4, 8, 12, 1, 5, 9, 13));
    Store(px[2], __builtin_shufflevector(rg03, ba03, 2, 6, 10, 14, 3, 7, 11, 15));
    Store(px[4], __builtin_shufflevector(rg47, ba47, 0, 4, 8, 12, 1, 5, 9, 13));
    Store(px[6], __builtin_shufflevector(rg47, ba47, 2, 6, 10, 14, 3, 7, 11, 15));
}

void ColoursLanes(const RowConstants& c, RowChunk& k, int n) {
    const F zero = Splat(0.0f);
    for (int b = 0; b < n; b += 8) {
        F sr, sg, sb, sa;
        Planes(k.sample + b, &sr, &sg, &sb, &sa);
        I A = SplatI(c.alphaMax);
        F alphaF = Splat(c.alphaMaxF);
        if (c.editableAlpha) {
            alphaF = sa * 1.007f;
            A = ClampTruncL(alphaF, 0.0f, c.alphaMaxF);
            alphaF = ClampL(alphaF, 0.0f, c.alphaMaxF);
        }
        // Integer data tests the truncated alpha, so an alpha that truncates to 0 counts as
        // invisible.
        const I visible = c.intData ? A != 0 : alphaF != 0.0f;
        if (c.water) {
            const F mix = Load(k.mix + b);
            // Blends from the water colour toward the sample by mix; with mix 0 the pixel is pure
            // water colour.
            sr = (sr - c.wat[0]) * mix + c.wat[0];
            sg = (sg - c.wat[1]) * mix + c.wat[1];
            sb = (sb - c.wat[2]) * mix + c.wat[2];
        }
        sr = visible ? sr : zero;
        sg = visible ? sg : zero;
        sb = visible ? sb : zero;
        if (c.grey) sg = sb = sr;
        if (c.intData) {
            auto scaled = [&](F v) {
                // Colour channels are truncated to integers in 0..2^30 before dividing by the
                // scale, so the writer receives whole sample values.
                return __builtin_convertvector(ClampTruncL(v, 0.0f, 1073741824.0f), F) * c.invScale;
            };
            Pixels(scaled(sr), scaled(sg), scaled(sb), __builtin_convertvector(A, F) * c.invScale, k.colour + b);
        } else {
            Pixels(ClampL(sr, 0.0f, 65535.0f), ClampL(sg, 0.0f, 65535.0f), ClampL(sb, 0.0f, 65535.0f), alphaF,
                   k.colour + b);
        }
    }
}

} // namespace

// The order must match RowStages' fields: positions, points, history, footprints, levels, colours.
RowStages RowStagesAvx2() {
    return RowStages{PositionsLanes, PointsLanes, HistoryLanes, FootprintsLanes, LevelsLanes, ColoursLanes};
}
