// opponent.cpp - lattice conversion into and out of the opponent colour space.
#include "render/opponent.h"

#include <algorithm>

namespace {

constexpr float kSpacing16 = 2184.5334f;
constexpr int kLast = kOpponentSteps - 1;
constexpr int kStride[3] = {3, 3 * kOpponentSteps, 3 * kOpponentSteps* kOpponentSteps};

template <int Depth>
inline LatticePosition Cell(int32_t value) {
    if constexpr (Depth == 16) {
        // Out-of-range values would index past the table.
        const float v = static_cast<float>(std::clamp<int32_t>(value, 0, 32768));
        const int cell = std::min(kLast, static_cast<int>(v / kSpacing16));
        return {cell, static_cast<int>(v - static_cast<float>(cell) * kSpacing16)};
    } else {
        const int32_t v = std::clamp<int32_t>(value, 0, 255);
        const int cell = std::min<int>(kLast, v / 17);
        return {cell, v - cell * 17};
    }
}

template <int Depth>
void Convert(const uint8_t* table, const int32_t in[3], int32_t out[3]) {
    const LatticePosition p0 = Cell<Depth>(in[0]), p1 = Cell<Depth>(in[1]), p2 = Cell<Depth>(in[2]);
    const uint8_t* c0 = table + p0.cell * kStride[0] + p1.cell * kStride[1] + p2.cell * kStride[2];
    // The last cell only ever has offset 0 for in-range values; never step past it.
    const int step[3] = {p0.cell < kLast ? kStride[0] : 0, p1.cell < kLast ? kStride[1] : 0,
                         p2.cell < kLast ? kStride[2] : 0};

    // Order the axes by offset, largest first, without branches (the order is data, and
    // mispredicted jumps cost more than the arithmetic). Ties give the same sum in any order.
    const int k0 = p0.offset * 4, k1 = p1.offset * 4 + 1, k2 = p2.offset * 4 + 2;
    const int kHi = std::max(k0, std::max(k1, k2));
    const int kLo = std::min(k0, std::min(k1, k2));
    const int kMid = k0 + k1 + k2 - kHi - kLo;
    const int oHi = kHi >> 2, oMid = kMid >> 2, oLo = kLo >> 2;

    int32_t w0;
    if constexpr (Depth == 16) {
        w0 = static_cast<int32_t>(kSpacing16 - static_cast<float>(oHi));
    } else {
        w0 = 17 - oHi;
    }
    const int32_t w1 = oHi - oMid;
    const int32_t w2 = oMid - oLo;
    const int32_t w3 = oLo;
    const uint8_t* c1 = c0 + step[kHi & 3];
    const uint8_t* c2 = c1 + step[kMid & 3];
    const uint8_t* c3 = c2 + step[kLo & 3];
    for (int k = 0; k < 3; ++k) {
        const int32_t sum = w0 * c0[k] + w1 * c1[k] + w2 * c2[k] + w3 * c3[k];
        out[k] = sum / 17;
    }
}

} // namespace

LatticePosition LatticeCell(int32_t value, int depth) { return depth == 16 ? Cell<16>(value) : Cell<8>(value); }

void LatticeConvert(const uint8_t* table, const int32_t in[3], int32_t out[3], int depth) {
    if (depth == 16) {
        Convert<16>(table, in, out);
    } else {
        Convert<8>(table, in, out);
    }
}

void ToOpponent(const int32_t rgb[3], int32_t out[3], int depth) { LatticeConvert(kOpponentForward, rgb, out, depth); }

void FromOpponent(const int32_t opp[3], int32_t out[3], int depth) {
    LatticeConvert(kOpponentInverse, opp, out, depth);
}
