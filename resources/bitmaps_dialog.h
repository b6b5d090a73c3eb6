// bitmaps_dialog.h - what the main dialog's pictures share: the colours where a small
// picture meets the background (so their edges join without a seam), and the one-time
// making of a picture's bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/desktop/draw.h"

namespace dialog_art {

// Light panels behind the control groups, on a slightly darker ground.
constexpr desk::Color kGround = desk::Rgb(218, 224, 231);
constexpr desk::Color kPanel = desk::Rgb(243, 245, 248);
constexpr desk::Color kPanelEdge = desk::Rgb(184, 194, 206);
constexpr desk::Color kHeading = desk::Rgb(36, 74, 112);
constexpr desk::Color kInk = desk::Rgb(40, 48, 58);
constexpr desk::Color kQuiet = desk::Rgb(104, 116, 130);
// The socket under each memory dot; the dot pictures' corners carry it.
constexpr desk::Color kSocket = desk::Rgb(196, 204, 214);

// The left column runs from deep blue at the top to deep teal at the bottom.
constexpr int kColumnWidth = 60;
inline desk::Color Column(float y) {
    const float t = std::clamp(y / 541.0f, 0.0f, 1.0f);
    auto mix = [t](int a, int b) { return static_cast<uint8_t>(a + (b - a) * t + 0.5f); };
    return desk::Rgb(mix(22, 14), mix(42, 58), mix(72, 70));
}

// The background's bytes, made afresh (the resource keeps the first ones).
std::vector<uint8_t> MakeBackground();

// The bytes made by Make() on first use, kept for the life of the module.
template <std::vector<uint8_t> (*Make)()>
std::span<const uint8_t> Once() {
    static const std::vector<uint8_t> bytes = Make();
    return bytes;
}

} // namespace dialog_art
