// glue_opponent.cpp - whole-pixel glue modes combined in the opponent colour space:
// both pixels go through the forward lattice, combine per component with the integer
// formulas of their depth, and come back through the inverse lattice.
#include "render/glue_families.h"
#include "render/opponent.h"

namespace {

template <class D, class Op>
inline void InOpponentSpace(int32_t* top, const int32_t* base, Op op) {
    int32_t t[3], b[3], mixed[3];
    ToOpponent(top, t, D::depth);
    ToOpponent(base, b, D::depth);
    for (int k = 0; k < 3; ++k) {
        mixed[k] = static_cast<int32_t>(op(k, int64_t{t[k]}, int64_t{b[k]}));
    }
    FromOpponent(mixed, top, D::depth);
}

template <class D>
void Parietal(int32_t* top, const int32_t* base) {
    InOpponentSpace<D>(top, base, [](int k, int64_t t, int64_t b) { return k == 0 ? Mul<D>(t, b) : Overlay<D>(t, b); });
}

template <class D>
void Temporal(int32_t* top, const int32_t* base) {
    InOpponentSpace<D>(top, base, [](int k, int64_t t, int64_t b) {
        return k == 0 ? D::M - (((D::M - t) * (D::M - b)) >> D::s) : Overlay<D>(t, b);
    });
}

template <class D>
void Occipital(int32_t* top, const int32_t* base) {
    InOpponentSpace<D>(top, base, [](int, int64_t t, int64_t b) { return PinLight<D>(t, b); });
}

template <class D>
void Limbic(int32_t* top, const int32_t* base) {
    InOpponentSpace<D>(top, base, [](int, int64_t t, int64_t b) { return PinLight<D>(b, t); });
}

} // namespace

const GlueKernels kGlueParietal{&Parietal<Glue8>, &Parietal<Glue16>};
const GlueKernels kGlueTemporal{&Temporal<Glue8>, &Temporal<Glue16>};
const GlueKernels kGlueOccipital{&Occipital<Glue8>, &Occipital<Glue16>};
const GlueKernels kGlueLimbic{&Limbic<Glue8>, &Limbic<Glue16>};
