// colour_models.cpp - HSL, HSy, Veil and the polar hue form, in single precision.
#include "render/colour_models.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// The float library functions may miss the nearest float by an ulp; computing in double
// and rounding once gives the correctly rounded single-precision result.
float Cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
float Sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float Atan2(float y, float x) { return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x))); }

} // namespace

Hsl ToHsl(float r, float g, float b) {
    const float mx = std::max(r, std::max(g, b));
    const float mn = std::min(r, std::min(g, b));
    Hsl out{0.0f, 0.0f, (mx + mn) / 2.0f};
    const float d = mx - mn;
    if (out.light > 0.0f && d > 0.0f) {
        out.sat = out.light <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
        const float rc = (mx - r) / d;
        const float gc = (mx - g) / d;
        const float bc = (mx - b) / d;
        // Sixths of a turn; pure red lands on 6 (hue 1.0), which FromHsl wraps to 0.
        float sixths;
        if (r == mx) {
            sixths = g != mn ? 1.0f - gc : 5.0f + bc;
        } else if (g == mx) {
            sixths = b != mn ? 3.0f - bc : 1.0f + rc;
        } else {
            sixths = r != mn ? 5.0f - rc : 3.0f + gc;
        }
        out.hue = sixths * (1.0f / 6.0f);
    }
    return out;
}

UnitRgb FromHsl(float hue, float sat, float light) {
    const float v = light <= 0.5f ? light * (1.0f + sat) : light + sat - light * sat;
    if (v <= 0.0f) {
        return {0.0f, 0.0f, 0.0f};
    }
    const float m = 2.0f * light - v;
    const float sv = (v - m) / v;
    const float h6 = 6.0f * hue;
    int k = static_cast<int>(h6);
    const float f = h6 - static_cast<float>(k); // taken before the wrap: hue 1.0 gives f = 0
    if (k < 0 || k > 5) {
        k = 0;
    }
    const float q = v * sv * f;
    // Which of v, p1, m, p2 each channel takes, by sector: a lookup, as the sector jumps
    // about from pixel to pixel and a switch mispredicts.
    static constexpr uint8_t kPick[6][3] = {{0, 1, 2}, {3, 0, 2}, {2, 0, 1}, {2, 3, 0}, {1, 2, 0}, {0, 2, 3}};
    const float value[4] = {v, m + q, m, v - q};
    return {value[kPick[k][0]], value[kPick[k][1]], value[kPick[k][2]]};
}

float HueLuma(float hue, float sat) {
    const UnitRgb c = FromHsl(hue, sat, 0.5f);
    return 0.28f * c.r + 0.52f * c.g + 0.2f * c.b;
}

Hsy ToHsy(float r, float g, float b) {
    const Hsl hsl = ToHsl(r, g, b);
    const float k = HueLuma(hsl.hue, hsl.sat);
    const float l = hsl.light;
    const float y = l <= 0.5f ? (l / 0.5f) * k : k + ((l - 0.5f) / 0.5f) * (1.0f - k);
    return {hsl.hue, hsl.sat, y};
}

UnitRgb FromHsy(float hue, float sat, float y) {
    const float k = std::clamp(HueLuma(hue, sat), 0.0f, 1.0f);
    float l;
    if (y >= 1.0f) {
        l = 1.0f;
    } else if (y > 0.0f) {
        // y > 0 keeps k > 0 in the first branch, y < 1 keeps 1 - k > 0 in the second.
        l = y <= k ? (y / k) * 0.5f : ((y - k) / (1.0f - k)) * 0.5f + 0.5f;
    } else {
        l = 0.0f;
    }
    return FromHsl(hue, sat, l);
}

float Veil(float a, float c) {
    if (a < c) {
        return c <= 0.0f ? 1.0f : std::min(1.0f, 0.5f * a / c);
    }
    return a <= 0.0f ? 1.0f : std::min(1.0f, 1.0f - 0.5f * c / a);
}

HueVector HueToVector(float hue, float sat) {
    const float angle = kTwoPi * hue;
    return {sat * Cos(angle), sat * Sin(angle)};
}

void VectorToHue(HueVector v, float& hue, float& sat) {
    float angle = Atan2(v.y, v.x);
    if (angle < 0.0f) {
        angle += kTwoPi;
    }
    hue = angle / kTwoPi;
    sat = std::sqrt(v.x * v.x + v.y * v.y);
}
