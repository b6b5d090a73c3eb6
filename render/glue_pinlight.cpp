// glue_pinlight.cpp - pin light, and the modes that compose pin light with itself,
// hard light and overlay.
#include "render/glue_families.h"

namespace {

template <class D>
void PinLightMode(int32_t* top, const int32_t* base) {
    // PinLight keeps the base unless the water's limit passes it. At 8 bits t = 200, b = 100 gives
    // max(100, 145) = 145, and t = 40 gives min(100, 80) = 80.
    EachChannel(top, base, [](int64_t t, int64_t b) { return PinLight<D>(t, b); });
}

template <class D>
void SpinLight(int32_t* top, const int32_t* base) {
    // The arguments are swapped, so the base picks the branch and the water is the value that is
    // kept or limited.
    EachChannel(top, base, [](int64_t t, int64_t b) { return PinLight<D>(b, t); });
}

template <class D>
void Hot(int32_t* top, const int32_t* base) {
    // The base acts as the light on the water and on its inverse M - t. The outer pin light then
    // uses the first result as the light on the second.
    EachChannel(top, base,
                [](int64_t t, int64_t b) { return PinLight<D>(PinLight<D>(b, t), PinLight<D>(b, D::M - t)); });
}

template <class D>
void Cold(int32_t* top, const int32_t* base) {
    EachChannel(top, base,
                [](int64_t t, int64_t b) { return PinLight<D>(PinLight<D>(t, b), PinLight<D>(t, D::M - b)); });
}

template <class D>
void Wet(int32_t* top, const int32_t* base) {
    // Wet and Dry share this composition, but Dry feeds in the inverted water M - t in place of t.
    EachChannel(top, base,
                [](int64_t t, int64_t b) { return PinLight<D>(Overlay<D>(t, b), D::M - HardLight<D>(t, D::M - b)); });
}

template <class D>
void Dry(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) {
        return PinLight<D>(Overlay<D>(D::M - t, b), D::M - HardLight<D>(D::M - t, D::M - b));
    });
}

template <class D>
void Up(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) { return PinLight<D>(HardLight<D>(t, b), Overlay<D>(t, b)); });
}

template <class D>
void Down(int32_t* top, const int32_t* base) {
    // Swaps the two inputs of Up's outer pin light, so the overlay becomes the light and the hard
    // light the value.
    EachChannel(top, base, [](int64_t t, int64_t b) { return PinLight<D>(Overlay<D>(t, b), HardLight<D>(t, b)); });
}

} // namespace

const GlueKernels kGluePinLight{&PinLightMode<Glue8>, &PinLightMode<Glue16>};
const GlueKernels kGlueSpinLight{&SpinLight<Glue8>, &SpinLight<Glue16>};
const GlueKernels kGlueHot{&Hot<Glue8>, &Hot<Glue16>};
const GlueKernels kGlueCold{&Cold<Glue8>, &Cold<Glue16>};
const GlueKernels kGlueWet{&Wet<Glue8>, &Wet<Glue16>};
const GlueKernels kGlueDry{&Dry<Glue8>, &Dry<Glue16>};
const GlueKernels kGlueUp{&Up<Glue8>, &Up<Glue16>};
const GlueKernels kGlueDown{&Down<Glue8>, &Down<Glue16>};
