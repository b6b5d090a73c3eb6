// opponent.h - the opponent colour space of glue modes 54..57: a lightness and two
// opponent axes (128 neutral), reached through two 16 x 16 x 16 lattice tables with
// tetrahedral interpolation in integers.
#pragma once

#include <cstdint>

constexpr int kOpponentSteps = 16;
constexpr int kOpponentTableBytes = kOpponentSteps * kOpponentSteps * kOpponentSteps * 3;

// Entry (c1, c2, c3) starts at byte 3 c1 + 48 c2 + 768 c3. Generated constant data
// (scripts/gen_opponent_tables.py): forward maps 8-bit sRGB to coded L*a*b*
// (L* 255/100, a* + 128, b* + 128); inverse maps coded L*a*b* back to sRGB.
extern const uint8_t kOpponentForward[kOpponentTableBytes];
extern const uint8_t kOpponentInverse[kOpponentTableBytes];

struct LatticePosition {
    int cell;   // 0..15
    int offset; // 0..16 (8-bit) or 0..2184 (16-bit) past the cell's lattice point
};

// Where a channel value (0..255 for depth 8, 0..32768 for depth 16) lies on the lattice.
LatticePosition LatticeCell(int32_t value, int depth);

// Interpolates a table at an integer triple: out is 0..255 (depth 8) or 0..32760 (depth 16).
void LatticeConvert(const uint8_t* table, const int32_t in[3], int32_t out[3], int depth);

// RGB to the opponent space and back, in channel scale of the depth.
void ToOpponent(const int32_t rgb[3], int32_t out[3], int depth);
void FromOpponent(const int32_t opp[3], int32_t out[3], int depth);
