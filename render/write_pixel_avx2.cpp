// write_pixel_avx2.cpp - the writer's channels eight pixels at a time. Built with
// -mavx2 and called only after the processor was asked, so it includes nothing with inline
// code of its own that the linker could take in place of the baseline copy.
#include <immintrin.h>

#include "render/pixel_lanes.h"

namespace {

// Eight pixels (r, g, b, a) to one register per channel; the lanes then hold pixels
// 0 2 4 6 1 3 5 7, which Ordered puts back in order.
void Channels(const float (*colours)[4], __m256* r, __m256* g, __m256* b, __m256* a) {
    const float* c = colours[0];
    const __m256 p01 = _mm256_loadu_ps(c), p23 = _mm256_loadu_ps(c + 8);
    const __m256 p45 = _mm256_loadu_ps(c + 16), p67 = _mm256_loadu_ps(c + 24);
    const __m256 lo0 = _mm256_unpacklo_ps(p01, p23), hi0 = _mm256_unpackhi_ps(p01, p23);
    const __m256 lo1 = _mm256_unpacklo_ps(p45, p67), hi1 = _mm256_unpackhi_ps(p45, p67);
    *r = _mm256_shuffle_ps(lo0, lo1, 0x44), *g = _mm256_shuffle_ps(lo0, lo1, 0xEE);
    *b = _mm256_shuffle_ps(hi0, hi1, 0x44), *a = _mm256_shuffle_ps(hi0, hi1, 0xEE);
}

__m256i Ordered(__m256i v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)); }

// The integer channels of IntChannels8Avx2 in the lanes' order (before Ordered); false when
// a colour channel needs the highlight bleed.
[[gnu::always_inline]] inline bool IntLanes(const float (*colours)[4], float scale, float limit, int32_t max, bool grey,
                                            __m256i* r, __m256i* g, __m256i* b, __m256i* a) {
    __m256 fr, fg, fb, fa;
    Channels(colours, &fr, &fg, &fb, &fa);

    // max and min pick their second operand when either is NaN: 0, as the scalar writer does
    const __m256 zero = _mm256_setzero_ps(), s = _mm256_set1_ps(scale), top = _mm256_set1_ps(limit);
    auto channel = [&](__m256 v) {
        return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(v, s), zero), top));
    };
    __m256i tr = channel(fr), tg = channel(fg), tb = channel(fb);
    const __m256 alpha = _mm256_mul_ps(_mm256_mul_ps(fa, s), _mm256_set1_ps(1.007f));
    const __m256i ta =
        _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(alpha, zero), _mm256_set1_ps(static_cast<float>(max))));

    const __m256i m = _mm256_set1_epi32(max);
    const __m256i over = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(tr, m), _mm256_cmpgt_epi32(tg, m)),
                                         _mm256_cmpgt_epi32(tb, m));
    if (!_mm256_testz_si256(over, over)) return false;
    if (grey) {
        const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(77), tr),
                                                              _mm256_mullo_epi32(_mm256_set1_epi32(150), tg)),
                                             _mm256_mullo_epi32(_mm256_set1_epi32(28), tb));
        tr = _mm256_srai_epi32(sum, 8);
    }
    *r = _mm256_min_epi32(tr, m), *g = _mm256_min_epi32(tg, m), *b = _mm256_min_epi32(tb, m), *a = ta;
    return true;
}

// Two 128-bit halves, each with 12 bytes of pixels at its start: the 24 bytes stored side by side.
void StoreTriples(__m256i halves, uint8_t* out) {
    const __m256i packed = _mm256_permutevar8x32_epi32(halves, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
}

} // namespace

bool IntChannels8Avx2(const float (*colours)[4], float scale, float limit, int32_t max, bool grey, int32_t* r,
                      int32_t* g, int32_t* b, int32_t* a) {
    __m256i tr, tg, tb, ta;
    if (!IntLanes(colours, scale, limit, max, grey, &tr, &tg, &tb, &ta)) return false;
    auto store = [](int32_t* out, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Ordered(v)); };
    store(r, tr);
    store(g, tg);
    store(b, tb);
    store(a, ta);
    return true;
}

bool IntPixels8Avx2(const float (*colours)[4], float scale, float limit, int32_t max, bool alpha, bool wide,
                    void* out) {
    __m256i r, g, b, a;
    if (!IntLanes(colours, scale, limit, max, false, &r, &g, &b, &a)) return false;
    uint8_t* o = static_cast<uint8_t*>(out);
    if (!wide) {
        // every channel is 0..255 here: one word per pixel, red in the low byte
        const __m256i words =
            Ordered(_mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                    _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_slli_epi32(a, 24))));
        if (alpha) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), words);
            return true;
        }
        const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        StoreTriples(_mm256_shuffle_epi8(words, _mm256_broadcastsi128_si256(drop)), o);
        return true;
    }
    // 0..32768: two channels to a word, then a pixel to 64 bits
    const __m256i rg = Ordered(_mm256_or_si256(r, _mm256_slli_epi32(g, 16)));
    const __m256i ba = Ordered(_mm256_or_si256(b, _mm256_slli_epi32(a, 16)));
    const __m256i lo = _mm256_unpacklo_epi32(rg, ba), hi = _mm256_unpackhi_epi32(rg, ba); // 0 1 | 4 5, 2 3 | 6 7
    const __m256i p0123 = _mm256_permute2x128_si256(lo, hi, 0x20), p4567 = _mm256_permute2x128_si256(lo, hi, 0x31);
    if (alpha) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), p0123);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), p4567);
        return true;
    }
    const __m256i drop =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1));
    StoreTriples(_mm256_shuffle_epi8(p0123, drop), o);
    StoreTriples(_mm256_shuffle_epi8(p4567, drop), o + 24);
    return true;
}

void FloatChannels8Avx2(const float (*colours)[4], bool grey, float* r, float* g, float* b, float* a) {
    __m256 fr, fg, fb, fa;
    Channels(colours, &fr, &fg, &fb, &fa);
    const __m256 one = _mm256_set1_ps(1.0f);
    fr = _mm256_mul_ps(fr, one), fg = _mm256_mul_ps(fg, one), fb = _mm256_mul_ps(fb, one);
    // max(0, v) keeps v unless 0 is greater, min(1, v) unless 1 is smaller: std::clamp, NaN included
    fa = _mm256_min_ps(one, _mm256_max_ps(_mm256_setzero_ps(), fa));
    if (grey) {
        const __m256 sum = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(77.0f), fr), _mm256_mul_ps(_mm256_set1_ps(150.0f), fg)),
            _mm256_mul_ps(_mm256_set1_ps(28.0f), fb));
        fr = fg = fb = _mm256_div_ps(sum, _mm256_set1_ps(255.0f));
    }
    auto store = [](float* out, __m256 v) {
        _mm256_storeu_ps(out, _mm256_castsi256_ps(Ordered(_mm256_castps_si256(v))));
    };
    store(r, fr);
    store(g, fg);
    store(b, fb);
    store(a, fa);
}

void FloatPixels8Avx2(const float (*colours)[4], bool alpha, float* out) {
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    for (int k = 0; k < 8; k += 2) {
        // two pixels: the colour channels x 1, alpha clamped as FloatChannels8Avx2 does
        const __m256 v = _mm256_loadu_ps(colours[k]);
        const __m256 colour = _mm256_mul_ps(v, one);
        if (alpha) {
            _mm256_storeu_ps(out + 4 * k, _mm256_blend_ps(colour, _mm256_min_ps(one, _mm256_max_ps(zero, v)), 0x88));
            continue;
        }
        const __m256 rgb = _mm256_permutevar8x32_ps(colour, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        _mm_storeu_ps(out + 3 * k, _mm256_castps256_ps128(rgb));
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 3 * k + 4), _mm256_extractf128_ps(rgb, 1));
    }
}
