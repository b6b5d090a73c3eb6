// glue_unit.cpp - glue modes that compute in single precision on channel / M and come
// back as trunc(M x value): the colour-model modes and the two float per-channel ones.
#include <algorithm>

#include "render/colour_models.h"
#include "render/glue_families.h"

namespace {

template <class D>
Hsl HslOf(const int32_t* c) {
    return ToHsl(UnitOf<D>(c[0]), UnitOf<D>(c[1]), UnitOf<D>(c[2]));
}

template <class D>
Hsy HsyOf(const int32_t* c) {
    return ToHsy(UnitOf<D>(c[0]), UnitOf<D>(c[1]), UnitOf<D>(c[2]));
}

template <class D>
void Store(int32_t* top, UnitRgb c) {
    // TruncChannel truncates after clamping, so a unit 0.5 at 8 bits gives 127, and values outside
    // 0..1 end at 0 or M.
    top[0] = TruncChannel<D>(D::Mf * c.r);
    top[1] = TruncChannel<D>(D::Mf * c.g);
    top[2] = TruncChannel<D>(D::Mf * c.b);
}

template <class D>
float UnitLuma(const int32_t* c) {
    // Luma is in channel units at either depth. At 8 bits white gives 254, so this tops out at 254
    // / 255.
    return static_cast<float>(Luma(c)) / D::Mf;
}

template <class D>
void Color(int32_t* top, const int32_t* base) {
    const Hsl t = HslOf<D>(top);
    // Keeps the water's HSL hue and saturation and takes the base's luma, dropping the water's
    // lightness.
    Store<D>(top, FromHsy(t.hue, t.sat, UnitLuma<D>(base)));
}

template <class D>
void Luminance(int32_t* top, const int32_t* base) {
    const Hsl b = HslOf<D>(base);
    Store<D>(top, FromHsy(b.hue, b.sat, UnitLuma<D>(top)));
}

template <class D>
void Saturation(int32_t* top, const int32_t* base) {
    const Hsl t = HslOf<D>(top);
    const Hsy b = HsyOf<D>(base);
    // Mixes models: saturation comes from the water's HSL, while hue and luma come from the base's
    // HSY.
    Store<D>(top, FromHsy(b.hue, t.sat, b.y));
}

template <class D>
void Hue(int32_t* top, const int32_t* base) {
    const Hsl t = HslOf<D>(top);
    const Hsy b = HsyOf<D>(base);
    Store<D>(top, FromHsy(t.hue, b.sat, b.y));
}

template <class D>
void Multibright(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) {
        // x is t * b on the unit scale, and (2 - x) x is x screened with itself, so x = 0.5 gives
        // 0.75 M.
        const float x = static_cast<float>(t * b) * D::invMM;
        return TruncChannel<D>((2.0f - x) * D::Mf * x);
    });
}

template <class D>
void Screendim(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) {
        // x is the screen of t and b on the unit scale, squared on the way out. t = b at half
        // scale gives x = 0.75 and a result of 0.5625 M.
        const float x = 1.0f - static_cast<float>((D::M - t) * (D::M - b)) * D::invMM;
        return TruncChannel<D>(x * x * D::Mf);
    });
}

// Frontal: hue and saturation blend as vectors, so opposite hues pass through grey
// rather than round the wheel; mid-lightness pixels on both sides blend the most.
template <class D>
void Frontal(int32_t* top, const int32_t* base) {
    const Hsl t = HslOf<D>(top);
    const Hsl b = HslOf<D>(base);
    const HueVector vt = HueToVector(t.hue, t.sat);
    const HueVector vb = HueToVector(b.hue, b.sat);
    // w is 0 when either pixel is black or white, which keeps the water's hue vector. Lightness
    // always takes the darker of the two.
    const float w = Bell(t.light) * Bell(b.light);
    const HueVector v{vt.x + (vb.x - vt.x) * w, vt.y + (vb.y - vt.y) * w};
    float hue, sat;
    VectorToHue(v, hue, sat);
    Store<D>(top, FromHsl(hue, sat, std::min(t.light, b.light)));
}

template <class D>
void Dextrous(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) {
        // Veil gets the base channel first and the water channel second, each as a unit value.
        return TruncChannel<D>(D::Mf * Veil(UnitOf<D>(static_cast<int32_t>(b)), UnitOf<D>(static_cast<int32_t>(t))));
    });
}

template <class D>
void Sinister(int32_t* top, const int32_t* base) {
    const Hsy t = HsyOf<D>(top);
    Store<D>(top, FromHsy(t.hue, t.sat, Veil(UnitLuma<D>(base), t.y)));
}

// Anterior and posterior: a screen-like product of the two lumas, pulled back towards
// the reference luma r near its ends so deep shadows and highlights of r survive.
template <class D, bool kPosterior>
void AnteriorPosterior(int32_t* top, const int32_t* base) {
    const Hsy t = HsyOf<D>(top);
    const Hsy b = HsyOf<D>(base);
    // Anterior keeps the water's hue, saturation and reference luma, while Posterior keeps the
    // base's.
    const Hsy& ref = kPosterior ? b : t;
    const float p = t.y * b.y;
    float m = p * (2.0f - p);
    const float r = ref.y;
    // Each pull moves m towards r by a fraction that rises from 0 at 0.8 (or 0.2) to 1 at r = 1
    // (or 0). For example, r = 0.9 moves m halfway.
    if (r > 0.8f) {
        m = m + (r - 0.8f) * 5.0f * (r - m);
    }
    if (r < 0.2f) {
        m = m + (0.2f - r) * 5.0f * (r - m);
    }
    m = std::clamp(m, 0.0f, 1.0f);
    Store<D>(top, FromHsy(ref.hue, ref.sat, m));
}

template <class D>
void Anterior(int32_t* top, const int32_t* base) {
    AnteriorPosterior<D, false>(top, base);
}

template <class D>
void Posterior(int32_t* top, const int32_t* base) {
    AnteriorPosterior<D, true>(top, base);
}

} // namespace

const GlueKernels kGlueColor{&Color<Glue8>, &Color<Glue16>};
const GlueKernels kGlueLuminance{&Luminance<Glue8>, &Luminance<Glue16>};
const GlueKernels kGlueSaturation{&Saturation<Glue8>, &Saturation<Glue16>};
const GlueKernels kGlueHue{&Hue<Glue8>, &Hue<Glue16>};
const GlueKernels kGlueMultibright{&Multibright<Glue8>, &Multibright<Glue16>};
const GlueKernels kGlueFrontal{&Frontal<Glue8>, &Frontal<Glue16>};
const GlueKernels kGlueDextrous{&Dextrous<Glue8>, &Dextrous<Glue16>};
const GlueKernels kGlueSinister{&Sinister<Glue8>, &Sinister<Glue16>};
const GlueKernels kGlueAnterior{&Anterior<Glue8>, &Anterior<Glue16>};
const GlueKernels kGluePosterior{&Posterior<Glue8>, &Posterior<Glue16>};
const GlueKernels kGlueScreendim{&Screendim<Glue8>, &Screendim<Glue16>};
