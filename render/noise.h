// noise.h - the random tables and the gradient noise behind the waves.
// Built from constant data and the random seed before the first row of a rendering.
#pragma once

#include <cstdint>

struct RenderState;

extern const int16_t RawTable[2048]; // constant data, each 0..2047
extern const uint8_t BasePermutation[256];

// RandomTable, RandomFloats and NoisePermutation from seed (any int32, masked).
void BuildRandomTables(RenderState* state, int32_t seed);
void BuildNoisePermutation(RenderState* state, int32_t seed);

// Two-dimensional improved gradient noise over a 512-entry permutation.
float GradientNoise(const int32_t* permutation, float x, float y);
