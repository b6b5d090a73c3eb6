// glue_channel.cpp - glue modes that combine each channel on its own, in integers.
// Formulas as the mode table writes them; D carries M, h, s, F of the depth.
#include <cstdlib>

#include "render/glue_families.h"

namespace {

// Mode 2's weight at 8 bits: a tent from 0 through 255 (b = 127) back down to 1 (b = 255).
struct TentTable {
    // Indexed directly by the 8-bit base channel with no bounds check, so b must be 0..255.
    int32_t w[256];
    // w{} sets every element before the loop, as a constexpr constructor needs, so kTent is built
    // at compile time.
    constexpr TentTable() : w{} {
        for (int b = 0; b < 256; ++b) {
            // Example: b = 100 gives 200, b = 128 gives 255 and b = 200 gives 111. Since w never
            // passes 255, the complement 255 - w in ProceduralPlus stays non-negative.
            w[b] = b < 128 ? 2 * b : 511 - 2 * b;
        }
    }
};
constexpr TentTable kTent;

// Takes w of the water and the rest from the base, with w set by the base alone. At 8 bits the
// weights sum to 255 but the shift divides by 256, so b = 128, t = 200 gives 51000 >> 8 = 199. At
// 16 bits they sum to 16384 and the shift is exact, so b = 16384, t = 32768 gives the plain
// average 24576.
template <class D>
void ProceduralPlus(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) -> int64_t {
        if constexpr (D::depth == 8) {
            const int64_t w = kTent.w[b];
            return (w * t + (255 - w) * b) >> 8;
        } else {
            // Peaks at 8192 of 16384: half as steep as the 8-bit tent.
            const int64_t w = b <= 16383 ? b / 2 : 16384 - b / 2;
            return (w * t + (16384 - w) * b) >> 14;
        }
    });
}

template <class D>
void ProceduralMinus(int32_t* top, const int32_t* base) {
    // 8-bit example: t = 100, b = 128 gives 100 + 50 = 150, and t = 200, b = 255 gives 399, held
    // at 255.
    EachChannel(top, base, [](int64_t t, int64_t b) { return std::min(D::M, t + ((b * t) >> D::s)); });
}

template <class D>
void Difference(int32_t* top, const int32_t* base) {
    // The numerator peaks at M * M when one input is 0 and the other M, so the result stays in
    // 0..M. At 8 bits that corner gives 65025 >> 8 = 254.
    EachChannel(top, base, [](int64_t t, int64_t b) { return (b * (D::M - t) + t * (D::M - b)) >> D::s; });
}

template <class D>
void Lighten(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) { return std::max(t, b); });
}

template <class D>
void Darken(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) { return std::min(t, b); });
}

template <class D>
void Add(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) { return std::min(D::M, t + b); });
}

template <class D>
void Subtract(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) { return std::max<int64_t>(0, t - b); });
}

template <class D>
void Multiply(int32_t* top, const int32_t* base) {
    // Exact at 16 bits, where white times white stays 32768. At 8 bits 255 * 255 >> 8 gives 254.
    EachChannel(top, base, [](int64_t t, int64_t b) { return Mul<D>(t, b); });
}

template <class D>
void Screen(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) { return t + ((b * (D::M - t)) >> D::s); });
}

template <class D>
void HardLightMode(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) { return HardLight<D>(t, b); });
}

template <class D>
void OverlayMode(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) { return Overlay<D>(t, b); });
}

template <class D>
void Superlay(int32_t* top, const int32_t* base) {
    // m is the multiply and c the screen of the pair. p and q screen c and m with themselves, and
    // the result is the overlay of p with q, branching on q. At 8 bits t = b = 128 gives m = 64, c
    // = 191, p = 239 and q = 113, so (239 * 113) >> 7 = 210.
    EachChannel(top, base, [](int64_t t, int64_t b) {
        constexpr int64_t M = D::M;
        const int64_t m = Mul<D>(t, b);
        const int64_t c = t + ((b * (M - t)) >> D::s);
        const int64_t p = M - (((M - c) * (M - c)) >> D::s);
        const int64_t q = M - (((M - m) * (M - m)) >> D::s);
        return q >= D::h ? M - (((M - p) * (M - q)) >> (D::s - 1)) : (p * q) >> (D::s - 1);
    });
}

template <class D>
void Exclusion(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) {
        // At 8 bits the weights differ, 256 - t against 255 - b. So t = 0, b = 255 gives 255, but
        // t = 255, b = 0 gives 254, and t = b = 255 gives 0.
        if constexpr (D::depth == 8) {
            return (b * (256 - t) + (255 - b) * t) >> 8;
        } else {
            return (b * (D::M - t) + (D::M - b) * t) >> 15;
        }
    });
}

template <class D>
void LinearLight(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) {
        // Lowers the base by F - 2t below h and raises it by 2t - M from h. At 8 bits t = 64, b =
        // 200 gives 72, and t = 200, b = 100 gives 245.
        return t < D::h ? std::max<int64_t>(0, b + 2 * t - D::F) : std::min(D::M, D::M - 2 * (D::M - t) + b);
    });
}

// t and b at 8 bits; the divisors 2t + 1 and 511 - 2t are at least 1 for t in 0..255.
constexpr int64_t VividA8(int64_t t, int64_t b) {
    // Examples: t = 64, b = 200 gives 255 - 14080 / 129 = 146, and t = 200, b = 100 gives 25600 /
    // 111 = 230.
    const int64_t v = t < 128 ? 255 - ((255 - b) * 256) / (2 * t + 1) : (b * 256) / (511 - 2 * t);
    return std::clamp<int64_t>(v, 0, 255);
}

// 16384 maps to 128, and 32768 reaches 256, which the clamp holds at 255.
constexpr int64_t To8Bit(int64_t v) { return std::clamp<int64_t>(((v + 1) & 0xFFFF) >> 7, 0, 255); }

template <class D>
void VividA(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) -> int64_t {
        if constexpr (D::depth == 8) {
            return VividA8(t, b);
        } else {
            const int64_t e = VividA8(To8Bit(t), To8Bit(b));
            // Spreads 0..254 back over 16 bits, so 128 becomes 16448. 255 goes straight to 32768,
            // because (255 << 7) | 127 would stop at 32767.
            return e < 255 ? (e << 7) | (e >> 1) : 32768;
        }
    });
}

template <class D>
void VividB(int32_t* top, const int32_t* base) {
    // 8-bit examples: t = 200, b = 100 clamps 300 to 255, and t = 50, b = 150 clamps -50 to 0.
    EachChannel(top, base, [](int64_t t, int64_t b) { return ClampChannel<D>(2 * t - b); });
}

template <class D>
void Similarity(int32_t* top, const int32_t* base) {
    // Gives M when t + b = M and 0 when both are 0 or both are M. Since t + b spans 0..2M, the
    // result needs no clamp.
    EachChannel(top, base, [](int64_t t, int64_t b) { return D::M - std::abs(t + b - D::M); });
}

template <class D>
void Cross(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) {
        constexpr int64_t half = D::depth == 8 ? 128 : 16384;
        constexpr int64_t div = D::depth == 8 ? 64 : 8192;
        // At 8 bits a squared term reaches 16384 / 64 = 256, so t = 0, b = 128 gives -1, which the
        // clamp returns as 0.
        return ClampChannel<D>(D::M - std::abs((t - half) * (t - half) / div - (b - half) * (b - half) / div));
    });
}

template <class D>
void HarshDiff(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) { return std::abs(t - b); });
}

// Upper half of soft light at 8 bits (130 and 258, not 128 and 256). In 16-bit use b / 128
// reaches 256, where 255 - b is -1 and the result 256 or 257.
constexpr int64_t SoftLightUpper8(int64_t t, int64_t b) {
    const int64_t d = 255 - b;
    return 255 - (((d * d) / 256 * (t - 130) + d * (258 - t)) >> 7);
}

template <class D>
void SoftLight(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) -> int64_t {
        if constexpr (D::depth == 8) {
            // At t = 0 the lower branch is b * b / 256, so b = 128 gives 64. As t nears 128, it
            // approaches b.
            return t < 128 ? ((b * b / 256) * (128 - t) + b * t) >> 7 : SoftLightUpper8(t, b);
        } else {
            if (t < 16384) {
                return ((b * b / 32768) * (16384 - t) + b * t) >> 14;
            }
            // A white base would come back as 257 << 7, past white: hold it at M.
            return std::min(D::M, SoftLightUpper8(t / 128, b / 128) << 7);
        }
    });
}

template <class D>
void Dodge(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) -> int64_t {
        if (D::depth == 16 && t == 32768) {
            return 32768; // F - t would be 0
        }
        // 8-bit example: t = 128, b = 100 gives 25600 / 128 = 200. t = 255 gives b * 256, clamped
        // to 255 for any b above 0.
        return ClampChannel<D>((b * D::F) / (D::F - t));
    });
}

template <class D>
void Burn(int32_t* top, const int32_t* base) {
    // t + 1 keeps the divisor at least 1. At 8 bits t = 127, b = 200 gives 255 - 14080 / 128 =
    // 145, and at t = 0 any base below M clamps to 0.
    EachChannel(top, base, [](int64_t t, int64_t b) { return ClampChannel<D>(D::M - ((D::M - b) * D::F) / (t + 1)); });
}

template <class D>
void Ace(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) {
        if constexpr (D::depth == 8) {
            return (b * (256 - t) + t * t) >> 8;
        } else {
            return (b * (32768 - t) + t * t) >> 15;
        }
    });
}

template <class D>
void King(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) {
        if constexpr (D::depth == 8) {
            return (b * (256 - b + t)) >> 8;
        } else {
            return (b * (32768 - b + t)) >> 15;
        }
    });
}

template <class D>
void Queen(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) {
        if constexpr (D::depth == 8) {
            // Runs from 0 at t = 0 to the base itself at t = M, at both depths.
            return (b * (t + 1) + t * (255 - t)) >> 8;
        } else {
            return ((b + 32768 - t) * t) >> 15;
        }
    });
}

template <class D>
void Jack(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) {
        if constexpr (D::depth == 8) {
            return (b * (b + 1) + t * (255 - b)) >> 8;
        } else {
            return (b * b + (32768 - b) * t) >> 15;
        }
    });
}

template <class D>
void And(int32_t* top, const int32_t* base) {
    // At 16 bits white is bit 15 alone, so white ANDed with any lower value gives 0.
    EachChannel(top, base, [](int64_t t, int64_t b) { return t & b; });
}

// At 16 bits 32768 has a bit of its own, so OR and XOR with it can pass M: held at M.
template <class D>
void Or(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) { return std::min(D::M, t | b); });
}

template <class D>
void Xor(int32_t* top, const int32_t* base) {
    EachChannel(top, base, [](int64_t t, int64_t b) { return std::min(D::M, t ^ b); });
}

template <class D>
void HardMix(int32_t* top, const int32_t* base) {
    // Black while t + b ≤ M. At 8 bits, t = 100 gives 0 against b = 155 and 255 against b = 156.
    EachChannel(top, base, [](int64_t t, int64_t b) -> int64_t { return t + b < D::M + 1 ? 0 : D::M; });
}

} // namespace

// tent needs room for 256 entries. It receives the same values ProceduralPlus reads.
void FillGlueTent(int32_t tent[256]) {
    for (int b = 0; b < 256; ++b) {
        tent[b] = kTent.w[b];
    }
}

// Each pair gives the 8-bit kernel first, then the 16-bit one, in the field order of GlueKernels.
const GlueKernels kGlueProceduralPlus{&ProceduralPlus<Glue8>, &ProceduralPlus<Glue16>};
const GlueKernels kGlueProceduralMinus{&ProceduralMinus<Glue8>, &ProceduralMinus<Glue16>};
const GlueKernels kGlueDifference{&Difference<Glue8>, &Difference<Glue16>};
const GlueKernels kGlueLighten{&Lighten<Glue8>, &Lighten<Glue16>};
const GlueKernels kGlueDarken{&Darken<Glue8>, &Darken<Glue16>};
const GlueKernels kGlueAdd{&Add<Glue8>, &Add<Glue16>};
const GlueKernels kGlueSubtract{&Subtract<Glue8>, &Subtract<Glue16>};
const GlueKernels kGlueMultiply{&Multiply<Glue8>, &Multiply<Glue16>};
const GlueKernels kGlueScreen{&Screen<Glue8>, &Screen<Glue16>};
const GlueKernels kGlueHardLight{&HardLightMode<Glue8>, &HardLightMode<Glue16>};
const GlueKernels kGlueOverlay{&OverlayMode<Glue8>, &OverlayMode<Glue16>};
const GlueKernels kGlueSuperlay{&Superlay<Glue8>, &Superlay<Glue16>};
const GlueKernels kGlueExclusion{&Exclusion<Glue8>, &Exclusion<Glue16>};
const GlueKernels kGlueLinearLight{&LinearLight<Glue8>, &LinearLight<Glue16>};
const GlueKernels kGlueVividA{&VividA<Glue8>, &VividA<Glue16>};
const GlueKernels kGlueVividB{&VividB<Glue8>, &VividB<Glue16>};
const GlueKernels kGlueSimilarity{&Similarity<Glue8>, &Similarity<Glue16>};
const GlueKernels kGlueCross{&Cross<Glue8>, &Cross<Glue16>};
const GlueKernels kGlueHarshDiff{&HarshDiff<Glue8>, &HarshDiff<Glue16>};
const GlueKernels kGlueSoftLight{&SoftLight<Glue8>, &SoftLight<Glue16>};
const GlueKernels kGlueDodge{&Dodge<Glue8>, &Dodge<Glue16>};
const GlueKernels kGlueBurn{&Burn<Glue8>, &Burn<Glue16>};
const GlueKernels kGlueAce{&Ace<Glue8>, &Ace<Glue16>};
const GlueKernels kGlueKing{&King<Glue8>, &King<Glue16>};
const GlueKernels kGlueQueen{&Queen<Glue8>, &Queen<Glue16>};
const GlueKernels kGlueJack{&Jack<Glue8>, &Jack<Glue16>};
const GlueKernels kGlueAnd{&And<Glue8>, &And<Glue16>};
const GlueKernels kGlueOr{&Or<Glue8>, &Or<Glue16>};
const GlueKernels kGlueXor{&Xor<Glue8>, &Xor<Glue16>};
const GlueKernels kGlueHardMix{&HardMix<Glue8>, &HardMix<Glue16>};
