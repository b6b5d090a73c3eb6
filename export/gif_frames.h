// gif_frames.h - the four GIF89a images that frame every picture of the gallery page
// (2 pixels above, 3 left and right, 5 below an 88 x 88 picture).
#pragma once

#include <cstddef>
#include <cstdint>

struct GifFrame {
    const char* fileName; // "top.gif", "left.gif", "right.gif", "bottom.gif"
    int width, height;
    const uint8_t* bytes; // the whole file
    size_t size;
};

constexpr int kGifFrameCount = 4;
// In the order top, left, right, bottom.
extern const GifFrame kGifFrames[kGifFrameCount];
