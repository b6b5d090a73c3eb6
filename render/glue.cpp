// glue.cpp - the glue mode table: name and kernels of every mode, indexed by mode number.
// The kernels live in the family files (glue_channel, glue_pinlight, glue_pixel,
// glue_unit, glue_opponent).
#include "render/glue.h"

#include "render/glue_families.h"

namespace {

// One row of the mode table: a display name plus the kernels for each depth.
struct GlueEntry {
    const char* name;
    const GlueKernels* kernels; // null: the water colour stays as it is
};

// Index 0 stands for the mode an unrecognised scripting code gives: no name, no effect.
constexpr GlueEntry kGlueTable[kGlueModeCount + 1] = {
    {"", nullptr},                           // 0
    {"normal", nullptr},                     // 1
    {"procedural +", &kGlueProceduralPlus},  // 2
    {"procedural -", &kGlueProceduralMinus}, // 3
    {"difference", &kGlueDifference},        // 4
    {"lighten", &kGlueLighten},              // 5
    {"darken", &kGlueDarken},                // 6
    {"add", &kGlueAdd},                      // 7
    {"subtract", &kGlueSubtract},            // 8
    {"multiply", &kGlueMultiply},            // 9
    {"screen", &kGlueScreen},                // 10
    {"hard light", &kGlueHardLight},         // 11
    {"overlay", &kGlueOverlay},              // 12
    {"superlay", &kGlueSuperlay},            // 13
    {"exclusion", &kGlueExclusion},          // 14
    {"color", &kGlueColor},                  // 15
    {"luminance", &kGlueLuminance},          // 16
    {"linear light", &kGlueLinearLight},     // 17
    {"pin light", &kGluePinLight},           // 18
    {"spin light", &kGlueSpinLight},         // 19
    {"vivid a", &kGlueVividA},               // 20
    {"vivid b", &kGlueVividB},               // 21
    {"saturation", &kGlueSaturation},        // 22
    {"hue", &kGlueHue},                      // 23
    {"similarity", &kGlueSimilarity},        // 24
    {"cross", &kGlueCross},                  // 25
    {"harsh diff", &kGlueHarshDiff},         // 26
    {"soft light", &kGlueSoftLight},         // 27
    {"bright", &kGlueBright},                // 28
    {"dim", &kGlueDim},                      // 29
    {"dodge", &kGlueDodge},                  // 30
    {"burn", &kGlueBurn},                    // 31
    {"ace", &kGlueAce},                      // 32
    {"king", &kGlueKing},                    // 33
    {"queen", &kGlueQueen},                  // 34
    {"jack", &kGlueJack},                    // 35
    {"and", &kGlueAnd},                      // 36
    {"or", &kGlueOr},                        // 37
    {"xor", &kGlueXor},                      // 38
    {"multibright", &kGlueMultibright},      // 39
    {"hot", &kGlueHot},                      // 40
    {"cold", &kGlueCold},                    // 41
    {"wet", &kGlueWet},                      // 42
    {"dry", &kGlueDry},                      // 43
    {"up", &kGlueUp},                        // 44
    {"down", &kGlueDown},                    // 45
    {"wax", &kGlueWax},                      // 46
    {"wane", &kGlueWane},                    // 47
    {"north", &kGlueNorth},                  // 48
    {"south", &kGlueSouth},                  // 49
    {"east", &kGlueEast},                    // 50
    {"west", &kGlueWest},                    // 51
    {"hard mix", &kGlueHardMix},             // 52
    {"frontal", &kGlueFrontal},              // 53
    {"parietal", &kGlueParietal},            // 54
    {"temporal", &kGlueTemporal},            // 55
    {"occipital", &kGlueOccipital},          // 56
    {"limbic", &kGlueLimbic},                // 57
    {"dextrous", &kGlueDextrous},            // 58
    {"sinister", &kGlueSinister},            // 59
    {"anterior", &kGlueAnterior},            // 60
    {"posterior", &kGluePosterior},          // 61
    {"screendim", &kGlueScreendim},          // 62
};

// A do-nothing kernel. Its address also serves as the marker GlueChangesColour compares against,
// so every no-effect case must return exactly this function.
void Unchanged(int32_t*, const int32_t*) {}

} // namespace

// Mode 0, negative modes and modes past kGlueModeCount all give "", the same as the
// unrecognised-code row.
const char* GlueName(int mode) { return mode >= 1 && mode <= kGlueModeCount ? kGlueTable[mode].name : ""; }

GlueKernel GlueKernelFor(int mode, int depth) {
    // Out-of-range modes, and rows with null kernels (index 0 and "normal"), leave the water
    // colour untouched.
    if (mode < 1 || mode > kGlueModeCount || kGlueTable[mode].kernels == nullptr) {
        return &Unchanged;
    }
    const GlueKernels& k = *kGlueTable[mode].kernels;
    // Only depths 8 and 16 select a kernel; any other depth, such as 32, falls back to Unchanged,
    // so no glue mode changes the colour there.
    return depth == 8 ? k.depth8 : depth == 16 ? k.depth16 : &Unchanged;
}

// Compares against the no-op kernel's address: mode 1 at any depth, or any mode at depth 32, gives
// false.
bool GlueChangesColour(int mode, int depth) { return GlueKernelFor(mode, depth) != &Unchanged; }

// The kernel is looked up on every call. t is changed in place and b is only read.
void ApplyGlue(int mode, int32_t t[3], const int32_t b[3], int depth) { GlueKernelFor(mode, depth)(t, b); }
