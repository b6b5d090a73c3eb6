// glue_pixel.cpp - whole-pixel glue modes in channel scale: one channel's result depends
// on the other channels, so every result is computed from the pixels as they came in.
#include "render/colour_models.h"
#include "render/glue_families.h"

namespace {

struct Pixels {
    int32_t t[3];
    int32_t b[3];
};

// Copies first: the results overwrite the water channels the formulas still read.
inline Pixels Take(const int32_t* top, const int32_t* base) {
    return {{top[0], top[1], top[2]}, {base[0], base[1], base[2]}};
}

template <class D>
void Bright(int32_t* top, const int32_t* base) {
    if (Luma(top) < Luma(base)) {
        for (int c = 0; c < 3; ++c) top[c] = base[c];
    }
}

template <class D>
void Dim(int32_t* top, const int32_t* base) {
    if (Luma(top) > Luma(base)) {
        for (int c = 0; c < 3; ++c) top[c] = base[c];
    }
}

// Wax and wane: the water's HSL picks how much of it shows, w of water and 1 - w of base.
template <class D, bool kWane>
void WaxWane(int32_t* top, const int32_t* base) {
    const Pixels p = Take(top, base);
    const Hsl hsl = ToHsl(UnitOf<D>(p.t[0]), UnitOf<D>(p.t[1]), UnitOf<D>(p.t[2]));
    const float w = (kWane ? 1.0f - hsl.sat : hsl.sat) * Bell(hsl.light);
    for (int c = 0; c < 3; ++c) {
        const float v = static_cast<float>(p.t[c]) * w + static_cast<float>(p.b[c]) * (1.0f - w);
        top[c] = TruncChannel<D>(v);
    }
}

template <class D>
void Wax(int32_t* top, const int32_t* base) {
    WaxWane<D, false>(top, base);
}

template <class D>
void Wane(int32_t* top, const int32_t* base) {
    WaxWane<D, true>(top, base);
}

// North, south, east, west: each channel mixes water and base by a weight taken from
// another channel; weight[c] is that channel's value (0..F).
template <class D>
inline void Compass(int32_t* top, const Pixels& p, const int32_t weight[3]) {
    for (int c = 0; c < 3; ++c) {
        const int64_t w = weight[c];
        top[c] = static_cast<int32_t>((p.t[c] * (D::F - w) + p.b[c] * w) >> D::s);
    }
}

template <class D>
void North(int32_t* top, const int32_t* base) {
    const Pixels p = Take(top, base);
    const int32_t w[3] = {p.t[1], p.t[2], p.t[0]};
    Compass<D>(top, p, w);
}

template <class D>
void South(int32_t* top, const int32_t* base) {
    const Pixels p = Take(top, base);
    const int32_t w[3] = {p.t[2], p.t[0], p.t[1]};
    Compass<D>(top, p, w);
}

template <class D>
void East(int32_t* top, const int32_t* base) {
    const Pixels p = Take(top, base);
    const int32_t w[3] = {p.b[1], p.b[2], p.b[0]};
    Compass<D>(top, p, w);
}

template <class D>
void West(int32_t* top, const int32_t* base) {
    const Pixels p = Take(top, base);
    const int32_t w[3] = {p.b[2], p.b[0], p.b[1]};
    Compass<D>(top, p, w);
}

} // namespace

const GlueKernels kGlueBright{&Bright<Glue8>, &Bright<Glue16>};
const GlueKernels kGlueDim{&Dim<Glue8>, &Dim<Glue16>};
const GlueKernels kGlueWax{&Wax<Glue8>, &Wax<Glue16>};
const GlueKernels kGlueWane{&Wane<Glue8>, &Wane<Glue16>};
const GlueKernels kGlueNorth{&North<Glue8>, &North<Glue16>};
const GlueKernels kGlueSouth{&South<Glue8>, &South<Glue16>};
const GlueKernels kGlueEast{&East<Glue8>, &East<Glue16>};
const GlueKernels kGlueWest{&West<Glue8>, &West<Glue16>};
