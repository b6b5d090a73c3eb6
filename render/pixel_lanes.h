// pixel_lanes.h - the pixel writer's channels of eight colours side by side, built
// for AVX2 in write_pixel_avx2.cpp. Every lane performs the scalar writer's operations in
// its order, so each pixel gets the scalar channels to the bit.
#pragma once

#include <cstdint>

// Eight normalised colours (r, g, b, a) to integer channels, as the scalar writer forms
// them: trunc of c x scale clamped to 0..limit per colour channel, trunc of a x scale x 1.007
// clamped to 0..max for alpha, then the grey weighting and the clamp of the colour channels
// to max. Results go to r, g, b, a [0..7]. False, with nothing written, when a colour
// channel exceeds max before the clamp: that pixel needs the highlight bleed, which the
// scalar writer does. Call only where the processor has AVX2.
bool IntChannels8Avx2(const float (*colours)[4], float scale, float limit, int32_t max, bool grey, int32_t* r,
                      int32_t* g, int32_t* b, int32_t* a);

// IntChannels8Avx2 for colour images, the eight pixels then stored side by side from `out`:
// red, green, blue and, with `alpha`, alpha, each one byte or, when `wide`, one 16-bit word.
// False, with nothing written, where IntChannels8Avx2 is false.
bool IntPixels8Avx2(const float (*colours)[4], float scale, float limit, int32_t max, bool alpha, bool wide, void* out);

// Eight normalised float colours as the scalar writer forms them: each colour channel x 1,
// alpha clamped to 0..1, then with grey the weighted sum / 255 in all three. Results go to r,
// g, b, a [0..7]. Call only where the processor has AVX2.
void FloatChannels8Avx2(const float (*colours)[4], bool grey, float* r, float* g, float* b, float* a);

// FloatChannels8Avx2 for colour images, the eight pixels then stored side by side from `out`:
// red, green, blue and, with `alpha`, alpha.
void FloatPixels8Avx2(const float (*colours)[4], bool alpha, float* out);
