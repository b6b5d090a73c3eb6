// waves.h - the two displacement fields on the water plane: WaveField, rotated octaves
// of gradient noise, and RippleSet, nine rings around the jittered ripple centre.
#pragma once

#include <cstdint>

struct RenderState;
struct WaterGeometry;

// The octave count split once per row: full octaves of the loop and the weight of the
// partial one (0 when there is none).
struct WaveOctaves {
    int32_t full;
    float partial;
};

// Far beyond any slider value (complexity 100 gives 7); after about 25 octaves the
// coordinates are whole numbers where the noise is 0, so the cap only bounds the time
// a huge complexity can take.
constexpr int32_t kMaxWaveOctaves = 64;

WaveOctaves SplitOctaves(float oct);

// Sum of rotated noise octaves at (x, y); all octaves have the same amplitude. The
// noise comes from the corner table of the permutation (RenderState::noiseCorners).
void WaveField(const uint16_t* corners, float x, float y, const WaveOctaves& oct, float* ax, float* ay);

// WaveField at n points of one y (a row of the water plane), to the same bits.
void WaveFieldRow(const uint16_t* corners, const float* xs, float y, const WaveOctaves& oct, float* ax, float* ay,
                  int n);

// GradientNoise as the octave loop evaluates it: the same value for every finite
// argument, 0 for NaN or infinite ones (which the plain function turns into NaN).
float WaveNoise(const uint16_t* corners, float x, float y);

constexpr int kRippleCentres = 9;

struct RippleSet {
    bool active; // RipR > 0
    float cu[kRippleCentres], cv[kRippleCentres];
    float inv, height, undulation;
};

// Centres of the nine rings from the X and Y centre, jittered by RandomFloats.
RippleSet BuildRippleSet(const WaterGeometry& geo, const float* randomFloats, float xCenter, float yCenter);

// Displacement of the rings at (gx, gz); (0, 0) when inactive.
void RippleDisplacement(const RippleSet& set, float gx, float gz, float* rx, float* ry);

// RippleDisplacement at n points of one gz (a row of the water plane), to the same bits.
void RippleDisplacementRow(const RippleSet& set, const float* gxs, float gz, float* rx, float* ry, int n);
