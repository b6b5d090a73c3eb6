// random_settings.h - Dice (a random look), Ecce (a new random seed) and the plain
// (factory) settings. All draws come from the standard rand(), seeded once per run
// at the prepare step.
#pragma once

#include <cstdint>

struct FilterGlobals;

constexpr const char* kRandomSettingsName = "random settings.z8e";
constexpr const char* kPlainSettingsName = "plain settings.z8e";

// Uniform over lo..hi (swapped when lo > hi): rand() >> 4 masked to the smallest 2^k - 1
// (k >= 1) covering hi - lo, added to lo, drawn again until it is at most hi.
int32_t RandomInRange(int32_t lo, int32_t hi);

// New waviness, complexity, brilliance, blur, perspective, altitude, ripple size,
// ripple height, ripple undulation and water colour, in that order of draws; the
// settings are renamed "random settings.z8e".
void DiceSettings(FilterGlobals* g);
// Only the random seed changes, to rand() & 2047; renamed "random settings.z8e".
void EcceSeed(FilterGlobals* g);
// The factory defaults for the whole parameter block; renamed "plain settings.z8e".
void PlainSettings(FilterGlobals* g);
