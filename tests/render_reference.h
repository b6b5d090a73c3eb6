// render_reference.h - a plain, slow re-implementation of the water rendering written
// for the tests straight from the description of the algorithm. It shares no code with
// render/: it reads the pyramid through its clamping accessors, builds its own kernel
// and logarithm, and only borrows GradientNoise, the random tables and ApplyGlue, which
// have tests of their own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagestore/image_pyramid.h"
#include "render/glue.h"
#include "render/noise.h"
#include "render/render_job.h"
#include "render/render_state.h"

namespace reference {

// Filter weights for 128 sub-pixel phases of a 5-tap kernel, held three ways: as floats, and as
// integers on scales of 2048 and 32768. Within each row, tap 4 takes whatever the other four
// leave, so the integer rows sum to exactly 2048 and 32768.
struct Kernel {
    float f[128][5];
    int32_t k2048[128][5];
    int32_t k32768[128][5];
};

inline double Sinc(double s) {
    const double pi = 3.141592653;
    return std::sin(pi * s) / (pi * s);
}

// A two-lobe Lanczos window. It is zero outside (-2, 2) and 1 at 0, which keeps Sinc from dividing
// zero by zero.
inline double Lanczos(double s) {
    if (s <= -2.0 || s >= 2.0) return 0.0;
    if (s == 0.0) return 1.0;
    return Sinc(s) * Sinc(s / 2.0);
}

// Each weight averages the window over 20 offsets spaced 1/21 apart, then the row is divided by
// its own sum. For example, i = 0, k = 2, j = 0 puts the window at exactly 0, which contributes 1.
inline Kernel MakeKernel() {
    Kernel K{};
    for (int i = 0; i < 128; ++i) {
        double W[5], sum = 0.0;
        for (int k = 0; k < 5; ++k) {
            W[k] = 0.0;
            for (int j = 0; j < 20; ++j) W[k] += Lanczos((i / 128.0 - 2.0) + k - j / 21.0);
        }
        for (int k = 0; k < 5; ++k) sum += W[k];
        for (int k = 0; k < 4; ++k) K.f[i][k] = static_cast<float>(W[k] / sum);
        // The last tap takes the float remainder, so the four stored taps plus this one come to 1
        // in float arithmetic.
        K.f[i][4] = 1.0f - (K.f[i][0] + K.f[i][1] + K.f[i][2] + K.f[i][3]);
        int a = 0, b = 0;
        for (int k = 0; k < 4; ++k) {
            // Truncation moves every weight toward zero, negative ones included. The total error
            // lands in tap 4 (set after the loop).
            K.k2048[i][k] = static_cast<int32_t>(std::trunc(K.f[i][k] * 2048.0f));
            K.k32768[i][k] = static_cast<int32_t>(std::trunc(K.f[i][k] * 32768.0f));
            a += K.k2048[i][k];
            b += K.k32768[i][k];
        }
        K.k2048[i][4] = 2048 - a;
        K.k32768[i][4] = 32768 - b;
    }
    return K;
}

// A cheap log2 built from the float's bits: the exponent minus 126.9, plus the mantissa fraction
// f, minus 0.4(f - 0.5)^2. x = 2 gives 128 - 126.9 - 0.1 = 1.0, x = 4 gives 2.0, and x = 3 gives
// 1.1 + 0.5 = 1.6. Any x that is not above 1, NaN included, gives 0.
inline float LogLevel(float x) {
    if (!(x > 1.0f)) return 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    int e = static_cast<int>(bits >> 23) & 255;
    float f = static_cast<float>(bits & 0x7FFFFF) / 8388608.0f;
    float r = static_cast<float>(e) - 126.9f;
    r = r + f;
    return r - 0.4f * ((f - 0.5f) * (f - 0.5f));
}

// One pixel of a level through the clamping accessors, in the pyramid's scale.
inline void Pixel(const ImagePyramid* p, int x, int y, int level, double v[4]) {
    // Rgb8 levels are read through PyramidGet8 as four channels, the same as Rgba8.
    if (p->kind == Rgba8 || p->kind == Rgb8) {
        uint8_t b[4];
        PyramidGet8(p, x, y, level, b);
        for (int c = 0; c < 4; ++c) v[c] = b[c];
    } else if (p->kind == Rgba16) {
        uint16_t b[4];
        PyramidGet16(p, x, y, level, b);
        for (int c = 0; c < 4; ++c) v[c] = b[c];
    } else {
        float b[4];
        PyramidGetFloat(p, x, y, level, b);
        for (int c = 0; c < 4; ++c) v[c] = b[c];
    }
}

// su and sv are normalised coordinates on the level. X = su * w selects the centre pixel ix and
// the phase fx in 128ths. The 5 x 5 block runs from ix - 2 to ix + 2, with taps taken in reverse
// order ([4 - k]). For example, su = 0.5 with w = 530 gives ix = 265, fx = 0 and columns 263..267.
inline void FilterOne(const ImagePyramid* p, const Kernel& K, int level, float su, float sv, float out[4],
                      bool wrap = false) {
    const int w = p->levelWidth[level], h = p->levelHeight[level];
    // Subtracting and then adding 0.5 goes through the same float roundings as the sampler under
    // test, whose bits the tests compare exactly. X can differ from su * w in the last bit.
    float px = su * static_cast<float>(w) - 0.5f;
    float py = sv * static_cast<float>(h) - 0.5f;
    float X = px + 0.5f, Y = py + 0.5f;
    // The cast truncates toward zero. su = 1 gives ix = w, one past the last pixel, so the block
    // relies on the accessors' clamping or on wrap.
    int ix = static_cast<int>(X), iy = static_cast<int>(Y);
    int fx = static_cast<int>((X - static_cast<float>(ix)) * 128.0f);
    int fy = static_cast<int>((Y - static_cast<float>(iy)) * 128.0f);
    double v[5][5][4];
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k) {
            int x = ix - 2 + k, y = iy - 2 + j;
            // The double modulo keeps indices non-negative. For example, x = -2 with w = 530 gives
            // (-2 + 530) % 530 = 528.
            if (wrap) x = ((x % w) + w) % w, y = ((y % h) + h) % h;
            Pixel(p, x, y, level, v[j][k]);
        }

    // Each product carries two 2048-scale weights. Dividing by 2048^2 = 4194304 returns the sum to
    // the sample scale.
    if (p->kind == Rgba8 || p->kind == Rgb8) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int j = 0; j < 5; ++j)
                for (int k = 0; k < 5; ++k)
                    sum += static_cast<double>(K.k2048[fy][4 - j]) * K.k2048[fx][4 - k] * v[j][k][c];
            out[c] = static_cast<float>(sum * (1.0 / 4194304.0));
        }
    } else if (p->kind == Rgba16) {
        // Each row is summed in 64 bits with the x weights and cut to whole samples by integer
        // division before the y weights apply. A uniform 1000 gives rowSum 32768000, then 1000,
        // then a total of 32768000, then 1000.
        for (int c = 0; c < 4; ++c) {
            long long total = 0;
            for (int j = 0; j < 5; ++j) {
                long long rowSum = 0;
                for (int k = 0; k < 5; ++k)
                    rowSum += static_cast<long long>(K.k32768[fx][4 - k]) * static_cast<long long>(v[j][k][c]);
                total += K.k32768[fy][4 - j] * (rowSum / 32768);
            }
            out[c] = static_cast<float>(static_cast<double>(total) / 32768.0);
        }
    } else {
        // The float path is separable, rows first and then columns, adding in this fixed order. A
        // different order could change the last bits.
        for (int c = 0; c < 4; ++c) {
            float total = 0.0f;
            for (int j = 0; j < 5; ++j) {
                float rowSum = 0.0f;
                for (int k = 0; k < 5; ++k) rowSum = rowSum + K.f[fx][4 - k] * static_cast<float>(v[j][k][c]);
                total = total + K.f[fy][4 - j] * rowSum;
            }
            out[c] = total;
        }
    }
}

// The level is held to [0, topLevel - 1], so the top level is reached only as level + 1 of a
// blend. For example, level 99 with topLevel 5 filters level 4 and blends toward level 5.
inline void Sample(const ImagePyramid* p, const Kernel& K, int level, float fraction, float su, float sv, float out[4],
                   bool wrap = false) {
    level = std::min(level, p->topLevel - 1);
    level = std::max(level, 0);
    FilterOne(p, K, level, su, sv, out, wrap);
    if (fraction != 0.0f) {
        float b[4];
        FilterOne(p, K, level + 1, su, sv, b, wrap);
        // A linear blend written as a + (b - a) * t. Its float rounding is part of what the tests
        // compare.
        for (int c = 0; c < 4; ++c) out[c] = out[c] + (b[c] - out[c]) * fraction;
    }
}

inline void Waves(const int32_t* perm, float x, float y, float oct, float* ax, float* ay) {
    *ax = 0.0f;
    *ay = 0.0f;
    int i = 1;
    while (static_cast<float>(i) < oct) {
        // The two coefficients' squares sum to 1, so this is a pure rotation of the sampling
        // point.
        float xr = 0.7771459f * x - 0.6293203f * y;
        float yr = 0.6293203f * x + 0.7771459f * y;
        *ax += GradientNoise(perm, xr, yr);
        float x2 = x + 25.0764f, y2 = y + 723.453f;
        xr = 0.7771459f * x2 - 0.6293203f * y2;
        yr = 0.6293203f * x2 + 0.7771459f * y2;
        *ay += GradientNoise(perm, xr, yr);
        x = (x2 + 44.8452f) * 1.7134f;
        y = (y2 + 65.81998f) * 1.7134f;
        i = i + 1;
    }
    float n = std::floor(oct);
    float r = oct - n;
    if (r > 0.0f) {
        *ax += GradientNoise(perm, x, y) * r;
        *ay += GradientNoise(perm, x + 13.0764f, y + 623.453f) * r;
    }
}

struct Ripples {
    float cu[9], cv[9];
};

// The centre uses the same ground projection that RenderExpected applies to water pixels at (Xc,
// Yc). Nine copies are jittered by random table entries 400..417, each within ±0.09 RipR. Yc must
// differ from H.
inline Ripples RippleCentres(const float* rnd, float P, float Alt, float H, float RipR, float Xc, float Yc) {
    Ripples s{};
    float cu = 4.0f * P * Alt * (Xc - 0.5f) / (Yc - H);
    float cv = Alt / (Yc - H);
    for (int i = 0; i < 9; ++i) {
        int k = 400 + 2 * i;
        s.cu[i] = cu + (rnd[k % 2048] - 0.5f) * RipR * 0.18f;
        s.cv[i] = cv + (rnd[(k + 1) % 2048] - 0.5f) * RipR * 0.18f;
    }
    return s;
}

// Distances are measured in ripple radii, and only centres closer than one radius contribute.
// Overlapping ripples add together. The amplitude works out to (0.7(1 - r))^2 / 0.49, which is (1
// - r)^2: 1 at the centre and 0 at the rim. r = 0.5 gives 0.25.
inline void RippleSum(const Ripples& s, float gx, float gz, float RipInv, float RipH, float Und, float* rx, float* ry) {
    *rx = 0.0f;
    *ry = 0.0f;
    for (int i = 0; i < 9; ++i) {
        float du = (gx - s.cu[i]) * RipInv;
        float dv = (gz - s.cv[i]) * RipInv;
        float q = du * du + dv * dv;
        if (q < 1.0f) {
            float r = std::sqrt(q);
            float a = ((1.0f - r) * 0.7f) * ((1.0f - r) * 0.7f) * 2.0408163f;
            *rx += std::sin(r * 3.1415927f * Und) * a * RipH;
            *ry += std::cos(r * 3.1415927f * Und) * a * RipH;
        }
    }
}

// What the renderer should store, for one whole pass over rows 0..rows-1, written into
// `out` laid out like the host's output (rows of outRowBytes). The job is read as the
// renderer reads it, except the depth, which comes from the host's image mode and bits
// per sample; for the preview, in/out hold the whole preview area.
struct Pass {
    const RenderJob* job;
    ImagePyramid* pyr; // pyramid the water is sampled from; written too with PyramidTarget
    int rows, cols;    // rendered area
    int imageMode, depthBits;
};

// For each pixel, the steps are: position, mirroring and displacement for water, footprint, edge
// fold, level, sample, alpha, colour, and then output. Output goes to the host buffer, or to level
// 0 of the pyramid when the target is 2.
inline void RenderExpected(const Pass& pass, const void* inBase, std::vector<uint8_t>& out, int64_t inRowBytes,
                           int64_t outRowBytes) {
    const RenderJob& job = *pass.job;
    const WaterParams& wp = job.water;
    const RenderState* st = job.tables;
    const Kernel K = MakeKernel();

    const int mode = pass.imageMode, depthBits = pass.depthBits;
    int kind; // 0: 8-bit, 1: 16-bit, 2: float
    // The host mode and bit depth alone choose integer 8-bit, integer 16-bit or float.
    if ((mode == 1 || mode == 3) && depthBits < 9)
        kind = 0;
    else if ((mode == 10 || mode == 11) && depthBits == 16)
        kind = 1;
    else
        kind = 2;
    // 16-bit data sits on a 0..32768 scale here, so all three limits are 32768. Float keeps unit
    // scale, so normalisation leaves its values as they are.
    const int maxSample = kind == 0 ? 255 : (kind == 1 ? 32768 : 65535);
    const float floatScale = kind == 0 ? 255.0f : (kind == 1 ? 32768.0f : 1.0f);
    const int alphaMax = kind == 0 ? 255 : (kind == 1 ? 32768 : 1);
    const bool hasAlpha = job.editableAlpha;
    const bool greyImg = job.grey;
    const int target = job.target;

    // Parameters arrive in percent. Scaling the horizon by 0.99 keeps 1 - H above zero for
    // BlurGain. horizon 50 with offset 20 gives H = 0.495 and O = 0.495 + 0.2 * 0.505 = 0.596.
    float H = static_cast<float>(wp.horizon) * 0.99f * 0.01f;
    float O = H + static_cast<float>(wp.offset) * 0.01f * (1.0f - H);
    float P = static_cast<float>(wp.perspective + 1) * 0.01f * 0.125f * 1.5f;
    float Alt = static_cast<float>(wp.altitude) * 0.01f * 5.0f;
    float RipR = static_cast<float>(wp.rippleSize) * 0.01f * 6.0f * Alt;
    float RipH = static_cast<float>(wp.rippleHeight) * 0.01f * 0.2f;
    float RipInv = RipR > 0.0f ? 1.0f / RipR : 0.0f;
    float Wav = static_cast<float>(wp.waviness) * 0.01f;
    float Blr = static_cast<float>(wp.blur) * 0.01f;
    float Und = static_cast<float>(wp.rippleUndulation) * 0.01f * 40.0f;
    float Oct = static_cast<float>(wp.complexity) * 0.06f + 1.01f;
    // Below 50, brilliance lowers the base mix. Above 50, it flattens the slope. 25 gives a base
    // of 0.5 and a slope of 1. 75 gives a base of 1 and a slope of 0.5. 50 gives 1 and 1.
    float BrBase = wp.brilliance < 50 ? static_cast<float>(wp.brilliance) * 0.02f : 1.0f;
    float BrSlope = wp.brilliance > 50 ? 1.0f - static_cast<float>(wp.brilliance - 50) * 0.02f : 1.0f;
    const uint16_t stored[3] = {job.waterColour.r, job.waterColour.g, job.waterColour.b};
    float Wat[3];
    // The stored colour is 16-bit. 8-bit uses its high byte, 16-bit halves it, and float divides
    // by 65535. 0xFFFF becomes 255, 32767 and 1.0.
    for (int c = 0; c < 3; ++c)
        Wat[c] = kind == 0
                     ? static_cast<float>(stored[c] >> 8)
                     : (kind == 1 ? static_cast<float>(stored[c] >> 1) : static_cast<float>(stored[c]) / 65535.0f);

    ImagePyramid* src = pass.pyr;
    // Target 2 renders at the pyramid's own size. Other targets use the whole host image.
    int renderW = target == 2 ? src->levelWidth[0] : job.wholeWidth;
    int renderH = target == 2 ? src->levelHeight[0] : job.wholeHeight;
    int vs = job.viewScale;
    // The view scale divides before H is applied. For example, renderH 1000, vs 2, H 0.495 and
    // origin 100 give 500 * 0.495 - 50 = 197.5, which becomes row 197.
    int horizonRow = static_cast<int>(static_cast<float>(renderH / vs) * H - static_cast<float>(job.viewOriginY / vs));
    int offsetRow = static_cast<int>(static_cast<float>(renderH / vs) * O - static_cast<float>(job.viewOriginY / vs));
    Ripples rip = RippleCentres(st->randomFloats, P, Alt, H, RipR, wp.xCenter, wp.yCenter);
    const float maxLevel = static_cast<float>(src->topLevel);
    const int inStride = job.inPlanes;
    const int outStride = job.outPlanes;

    std::vector<float> histU(pass.cols + 2, 0.0f), histV(pass.cols + 2, 0.0f);
    for (int row = 0; row < pass.rows; ++row) {
        float prevU = 0.0f, prevV = 0.0f;
        for (int x = 0; x < pass.cols; ++x) {
            // 1. position
            int X = job.viewOriginX + x * vs, Yw = job.viewOriginY + row * vs;
            float u = (static_cast<float>(X) + 0.5f) / static_cast<float>(src->levelWidth[0]);
            float v = (static_cast<float>(Yw) + 0.5f) / static_cast<float>(src->levelHeight[0]);
            // When renderW and renderH are the whole image's size, both ratios are the same float.
            // The factor is then exactly 1.
            v = v * (static_cast<float>(renderH) / static_cast<float>(renderW)) /
                (static_cast<float>(job.wholeHeight) / static_cast<float>(job.wholeWidth));
            float su, sv, Mix, BlurGain;
            // v grows downward, so water is everything below the offset line.
            bool isWater = v > O;
            if (!isWater) {
                su = u, sv = v, Mix = 1.0f, BlurGain = 0.0f;
            } else {
                // Reflection about O. For example, O = 0.6 and v = 0.7 give 0.5.
                sv = 2.0f * O - v;
                su = u;
                // Ground coordinates grow without limit toward the horizon, since gz = Alt / d.
                float d = v - H;
                float gx = 4.0f * P * Alt * (u - 0.5f) / d;
                float gz = Alt / d;
                float ax, ay;
                Waves(st->noisePermutation, gx, gz, Oct, &ax, &ay);
                float wx = ax * Wav, wy = ay * Wav;
                float rx = 0.0f, ry = 0.0f;
                if (RipR > 0.0f) RippleSum(rip, gx, gz, RipInv, RipH, Und, &rx, &ry);
                // Scaling by d shrinks the displacement toward the horizon.
                float dx = (wx + rx) * d, dy = (wy + ry) * d;
                su = u + dx;
                sv = sv + dy;
                Mix = BrBase + (5.0f * dy - 2.0f * d * P) * BrSlope;
                Mix = std::min(1.0f, std::max(0.0f, Mix));
                // A displacement that crosses below O is mirrored back.
                if (sv > O) sv = 2.0f * O - sv;
                // Blur grows linearly with the distance below O.
                BlurGain = (v - O) * Blr / (1.0f - H);
            }
            // 4. footprint
            float footprint = 0.0f;
            // The footprint is the largest move of the sample position from the pixel above or the
            // pixel to the left, in whole-image pixels. A move of 0.004 across 1000 columns gives
            // 4, which gives level 2. The first row and the side columns keep 0.
            if (x != 0 && x != pass.cols - 1 && row != 0) {
                float fu = std::max(std::fabs(histU[x + 1] - su), std::fabs(prevU - su));
                float fv = std::max(std::fabs(histV[x + 1] - sv), std::fabs(prevV - sv));
                footprint = std::max(fu * static_cast<float>(job.wholeWidth), fv * static_cast<float>(job.wholeHeight));
            }
            histU[x] = prevU, histV[x] = prevV;
            prevU = su, prevV = sv;
            // 5. edge fold
            float Edge = 0.0f;
            // Horizontal overruns fold back as a mirror, and vertical ones clamp. Edge keeps the
            // largest overrun, capped at 1. For example, su = 1.2 becomes 0.8 with Edge 0.2.
            if (su < 0.0f) Edge = std::max(Edge, -su), su = -su;
            if (su > 1.0f) Edge = std::max(Edge, su - 1.0f), su = 2.0f - su;
            // This catches folds that overshoot past 2 or below -1.
            su = std::min(1.0f, std::max(0.0f, su));
            if (sv < 0.0f) Edge = std::max(Edge, -sv), sv = 0.0f;
            if (sv > 1.0f) Edge = std::max(Edge, sv - 1.0f), sv = 1.0f;
            if (Edge > 0.0f) Edge = std::min(1.0f, Edge);
            // 6. level
            float L = footprint > 1.0f ? LogLevel(footprint) : 0.0f;
            // Edge and blur each pull the level toward the top in proportion to their size. L = 1
            // with a top of 6 and Edge 0.2 gives 1 + 5 * 0.2 = 2.
            L = L + (maxLevel - L) * Edge;
            L = L + (maxLevel - L) * BlurGain;
            L = std::min(maxLevel, std::max(0.0f, L));
            // L equal to the top leaves frac 0. Sample then filters only topLevel - 1.
            int il = static_cast<int>(L);
            float frac = L - static_cast<float>(il);
            // 7. sample
            float S[4];
            Sample(src, K, il, frac, su, sv, S);
            // 8. alpha
            int A = alphaMax;
            float Af = static_cast<float>(alphaMax);
            if (hasAlpha) {
                // A truncates and Af stays fractional. For example, S[3] = 253.5 times 1.007 is
                // 255.27, which gives A = 255.
                A = std::clamp(static_cast<int>(S[3] * 1.007f), 0, alphaMax);
                Af = std::clamp(S[3] * 1.007f, 0.0f, static_cast<float>(alphaMax));
            }
            // 9. colour (float data: on the float alpha)
            float col[3] = {0, 0, 0};
            // Only pixels with nonzero alpha get colour. Float data tests the unrounded alpha.
            if (kind == 2 ? Af != 0.0f : A != 0) {
                for (int c = 0; c < 3; ++c) col[c] = isWater ? (S[c] - Wat[c]) * Mix + Wat[c] : S[c];
                if (greyImg) col[1] = col[2] = col[0];
            }
            // normalisation
            float n[4];
            // Integer kinds truncate and drop negatives but keep values above range, which the
            // highlight bleed needs. Float clamps here.
            if (kind != 2) {
                for (int c = 0; c < 3; ++c)
                    n[c] = static_cast<float>(std::max(0, static_cast<int>(col[c]))) * (1.0f / floatScale);
                n[3] = static_cast<float>(A) * (1.0f / floatScale);
            } else {
                for (int c = 0; c < 3; ++c) n[c] = std::clamp(col[c], 0.0f, 65535.0f);
                n[3] = Af;
            }
            // guide marks
            if (target == 1) {
                // On the guide row, the lambda draws dashes every 8 columns, with the phase
                // shifting them. At each end it adds a short taper: 3 pixels on the row, 2 on the
                // rows beside it, and 1 two rows away.
                auto mark = [&](int line, int phase) {
                    int dr = row - line;
                    if (dr == 0) return (x + phase) % 8 == 0 || x < 3 || x >= pass.cols - 3;
                    if (dr == 1 || dr == -1) return x < 2 || x >= pass.cols - 2;
                    if (dr == 2 || dr == -2) return x < 1 || x >= pass.cols - 1;
                    return false;
                };
                if (mark(offsetRow, 4)) n[0] = 1, n[1] = 0, n[2] = 1, n[3] = 1;
                // The horizon mark is drawn second, so it wins where the two marks meet.
                if (mark(horizonRow, 0)) n[0] = 0, n[1] = 1, n[2] = 0, n[3] = 1;
            }

            // WritePixel
            // `inBase` and `out` hold the whole rendered area; rows start at row x row
            // bytes, rounded down to a whole sample
            const int sampleBytes = kind == 0 ? 1 : (kind == 1 ? 2 : 4);
            // Row offsets round down to a whole sample. For example, 1001 row bytes of 16-bit data
            // give row 1 an offset of 1000.
            const int64_t inRowOff = row * inRowBytes / sampleBytes * sampleBytes;
            const int64_t outRowOff = row * outRowBytes / sampleBytes * sampleBytes;
            auto inSample = [&](int c) -> double {
                const uint8_t* base = static_cast<const uint8_t*>(inBase) + inRowOff;
                int64_t i = static_cast<int64_t>(x) * inStride + c;
                if (kind == 0) return base[i];
                if (kind == 1) return reinterpret_cast<const uint16_t*>(base)[i];
                return reinterpret_cast<const float*>(base)[i];
            };
            uint8_t* ob = out.data() + outRowOff;
            auto put = [&](int c, double value) {
                int64_t i = static_cast<int64_t>(x) * outStride + c;
                if (kind == 0)
                    ob[i] = static_cast<uint8_t>(value);
                else if (kind == 1)
                    reinterpret_cast<uint16_t*>(ob)[i] = static_cast<uint16_t>(value);
                else
                    reinterpret_cast<float*>(ob)[i] = static_cast<float>(value);
            };
            // A missing mask row or column masks the pixel out. Null data keeps it fully visible.
            int mask = 255;
            if (target == 1) {
                if (x >= job.mask.width || row >= job.mask.height)
                    mask = 0;
                else if (job.mask.data)
                    mask = job.mask.data[row * job.mask.rowBytes + x];
            }
            // This makes a checkerboard of 8 x 8 squares.
            const bool light = ((x ^ row) & 8) == 0;
            if (kind == 2) {
                float r = n[0] * floatScale, gg = n[1] * floatScale, b = n[2] * floatScale;
                float fa = std::clamp(n[3], 0.0f, 1.0f);
                // The grey weights sum to 255.
                if (greyImg) r = (77.0f * r + 150.0f * gg + 28.0f * b) / 255.0f;
                // The preview blends over a checker of 1.0 or 0.8, using the mask times alpha.
                // That product becomes the output alpha.
                if (target == 1) {
                    float check = light ? 1.0f : 0.8f;
                    float m = static_cast<float>(mask) / 255.0f;
                    if (hasAlpha) m = m * fa;
                    r = r * m + (1.0f - m) * check;
                    gg = gg * m + (1.0f - m) * check;
                    b = b * m + (1.0f - m) * check;
                    fa = m;
                }
                if (target == 2) {
                    const float v4[4] = {r, greyImg ? r : gg, greyImg ? r : b, fa};
                    PyramidPutFloat(pass.pyr, x, row, 0, v4);
                    continue;
                }
                put(0, r);
                if (!greyImg) put(1, gg), put(2, b);
                if (hasAlpha) put(job.outAlphaPlane, fa);
                continue;
            }
            int R = static_cast<int>(n[0] * floatScale), G = static_cast<int>(n[1] * floatScale),
                B = static_cast<int>(n[2] * floatScale);
            int Ai = std::clamp(static_cast<int>(n[3] * floatScale * 1.007f), 0, alphaMax);
            R = std::max(R, 0), G = std::max(G, 0), B = std::max(B, 0);
            // highlight bleed
            {
                int m = 0, ex = 0;
                if (R > maxSample) ex += R - maxSample, m |= 1;
                if (G > maxSample) ex += G - maxSample, m |= 2;
                if (B > maxSample) ex += B - maxSample, m |= 4;
                ex = (ex * 60) >> 8;
                if (m == 1) {
                    G += ex >> 1, B += ex >> 1;
                    if (G > maxSample) B += G - maxSample;
                    if (B > maxSample) G += B - maxSample;
                } else if (m == 2) {
                    R += ex >> 1, B += ex >> 1;
                    if (R > maxSample) B += R - maxSample;
                    if (B > maxSample) R += B - maxSample;
                } else if (m == 4) {
                    R += ex >> 1, G += ex >> 1;
                    if (R > maxSample) G += R - maxSample;
                    if (G > maxSample) R += G - maxSample;
                } else if (m == 3)
                    B += ex;
                else if (m == 5)
                    G += ex;
                else if (m == 6)
                    R += ex;
            }
            // The weights sum to 255 and the result shifts by 8, so white 255 becomes 254.
            if (greyImg) R = (77 * R + 150 * G + 28 * B) >> 8;
            R = std::min(R, maxSample), G = std::min(G, maxSample), B = std::min(B, maxSample);
            int32_t t[3] = {R, G, B};
            // Glue blends against the unrendered pixel: the pyramid's level 0 for target 2,
            // otherwise the host input. Grey takes channel 0 for all three.
            int32_t base[3];
            if (target == 2) {
                double v4[4];
                Pixel(src, x, row, 0, v4);
                for (int c = 0; c < 3; ++c) base[c] = static_cast<int32_t>(v4[greyImg ? 0 : c]);
            } else {
                for (int c = 0; c < 3; ++c) base[c] = static_cast<int32_t>(inSample(greyImg ? 0 : c));
            }
            ApplyGlue(wp.glue, t, base, kind == 0 ? 8 : 16);
            int outA = Ai;
            if (target == 1) {
                int m = mask, check;
                if (kind == 0) {
                    check = light ? 255 : 204;
                    // Raising masks above 127 turns 255 into 256, so a full mask returns t exactly
                    // and mask 0 gives the checker.
                    if (m > 127) m = m + 1;
                    if (hasAlpha) m = (m * Ai) >> 8;
                    outA = 255;
                    for (int c = 0; c < 3; ++c) t[c] = (t[c] * m + check * (256 - m)) >> 8;
                } else {
                    // 32640 is 255 * 128 and 26112 is 204 * 128: the 8-bit checker shades on the
                    // 16-bit scale.
                    check = light ? 32640 : 26112;
                    if (hasAlpha) m = (m * Ai) >> 15;
                    outA = 32768;
                    for (int c = 0; c < 3; ++c) t[c] = (t[c] * m + check * (255 - m)) >> 8;
                }
            }
            // The pyramid holds four channels, so grey is copied into all three colour channels.
            if (target == 2) {
                if (greyImg) t[1] = t[2] = t[0];
                if (kind == 0) {
                    const uint8_t v8[4] = {uint8_t(t[0]), uint8_t(t[1]), uint8_t(t[2]), uint8_t(outA)};
                    PyramidPut8(pass.pyr, x, row, 0, v8);
                } else {
                    const uint16_t v16[4] = {uint16_t(t[0]), uint16_t(t[1]), uint16_t(t[2]), uint16_t(outA)};
                    PyramidPut16(pass.pyr, x, row, 0, v16);
                }
                continue;
            }
            put(0, t[0]);
            if (!greyImg) put(1, t[1]), put(2, t[2]);
            if (hasAlpha) put(job.outAlphaPlane, outA);
        }
    }
}

} // namespace reference
