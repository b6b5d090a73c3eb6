// colour_models.h - HSL, the hue-saturation-luma model HSy, Veil and the polar hue
// form that the whole-pixel glue modes combine in. Unit values (0..1), single precision,
// one rounding per operation in the written order.
#pragma once

struct Hsl {
    float hue;   // 0..1, one turn; 0 for greys
    float sat;   // 0..1
    float light; // 0..1
};

struct Hsy {
    float hue;
    float sat;
    float y; // lightness remapped so a pure colour sits at its own luma
};

struct UnitRgb {
    float r, g, b;
};

// r, g, b in 0..1.
Hsl ToHsl(float r, float g, float b);
// Components within 0..1 up to the last bit of rounding.
UnitRgb FromHsl(float hue, float sat, float light);

// Luma of the pure colour of this hue and saturation (K): 0.28 R + 0.52 G + 0.2 B at l = 0.5.
float HueLuma(float hue, float sat);

Hsy ToHsy(float r, float g, float b);
// y >= 1 gives white and y <= 0 black for any hue.
UnitRgb FromHsy(float hue, float sat, float y);

// Soft ratio of a to c, in 0..1: 0.5 where they are equal, towards 0 as a shrinks, 1 as c does.
float Veil(float a, float c);

// Hue and saturation as a vector (angle 2 pi hue, length sat) and back; the angle comes back
// counter-clockwise from +x, in 0..1 of a turn.
struct HueVector {
    float x, y;
};
HueVector HueToVector(float hue, float sat);
void VectorToHue(HueVector v, float& hue, float& sat);
