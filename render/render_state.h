// render_state.h - the renderer's state block, allocated for one pass at start.
#pragma once

#include <cstdint>

constexpr int kRandomTableSize = 2048;
constexpr int kKernelFractions = 128;
constexpr int kKernelTaps = 5;

struct RenderState {
    // noise and random tables (rebuilt for every rendering from the seed)
    int32_t randomTable[kRandomTableSize];
    float randomFloats[kRandomTableSize];
    int32_t noisePermutation[512];
    // the gradients of the four corners of lattice cell (X, Y) at [X * 256 + Y], four bits
    // each from the low end: AA, AB, BA, BB; one look-up in place of six chained ones. Each
    // holds the two signs (bits 0 and 1), "first term is gy" (2) and "second term is gy" (3).
    // Two spare entries keep 32-bit reads of the last one inside.
    uint16_t noiseCorners[256 * 256 + 2];

    // resampling kernel K: float weights and 2048- and 32768-scaled integer weights
    float kernel[kKernelFractions][kKernelTaps];
    int32_t kernel2048[kKernelFractions][kKernelTaps];
    int32_t kernel32768[kKernelFractions][kKernelTaps];

    // glue mode 2 tent weights
    int32_t tent[256];

    // band driver counters
    int32_t progressCounter;
    uint32_t lastProgressRows;
    int32_t abortCounter;

    // published for the thumbnail crops
    float waterCentreX, waterCentreY;

    // a number of its own for every pass (0: never prepared), so that what one land row
    // keeps for the next is never taken for another pass's
    uint32_t pass;
};
