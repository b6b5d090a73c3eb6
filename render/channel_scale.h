// channel_scale.h - the channel ranges of the three pixel depths the renderer handles.
#pragma once

#include <cstdint>

enum class SampleDepth : uint8_t { Int8, Int16, Float32 };

struct ChannelScale {
    SampleDepth depth;
    int32_t maxSample; // integer range of a channel; the float case only clamps with it
    float floatScale;  // what a normalised 1.0 becomes
    int32_t alphaMax;
};

// Chosen from the host's image mode and bits per sample on every row.
inline ChannelScale ChooseChannelScale(int imageMode, int depth) {
    if ((imageMode == 1 || imageMode == 3) && depth < 9) return {SampleDepth::Int8, 255, 255.0f, 255};
    if ((imageMode == 10 || imageMode == 11) && depth == 16) return {SampleDepth::Int16, 32768, 32768.0f, 32768};
    return {SampleDepth::Float32, 65535, 1.0f, 1};
}

// Editable transparency: the alpha sample follows the colour samples.
inline bool HasEditableAlpha(int filterCase) { return filterCase == 4 || filterCase == 5; }
