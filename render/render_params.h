// render_params.h - what a rendering is asked to draw and where it goes: the eighteen
// scriptable water parameters, a colour of the palette, the render targets.
#pragma once

#include <cstdint>

// The eighteen scriptable parameters. The water colour is palette colour 1.
struct WaterParams {
    int32_t rippleHeight;     // '0004'
    int32_t horizon;          // '0005'
    int32_t perspective;      // '0006'
    int32_t rippleUndulation; // '0007'
    int32_t rippleSize;       // '0008'
    int32_t offset;           // '0009'
    int32_t waviness;         // '0010'
    int32_t blur;             // '0011'
    int32_t complexity;       // '0012'
    int32_t altitude;         // '0013'
    int32_t glue;             // 'GLUE', GlueMode 1..62 (0 from an unrecognised code)
    int32_t brilliance;       // '0015'
    int32_t randomSeed;       // '0016'
    float xCenter;            // '0017'
    float yCenter;            // '0018'
};

struct Rgb16 {
    uint16_t r, g, b;
};

enum RenderTarget : int32_t { HostBuffers = 0, PreviewBuffers = 1, PyramidTarget = 2 };
