// parameter_table.h - the eighteen scriptable water parameters, described once.
//
// One row per parameter, in descriptor order (the glue mode takes the place of
// '0014'): its descriptor key, the name the terminology gives it (also its
// description there), its descriptor type, how the value is stored, its range and the
// field of the stored settings that holds it. The descriptor reader and writer, the
// terminology resource and the settings file walk these rows; none of them names a
// parameter on its own.
//
// Ranges are in descriptor units and say what the controls and commands produce:
// sliders 0..100, the seed 0..2047, glue 1..kGlueModeCount, the centre as a fraction
// of the image, a water colour channel 0..255 (stored as v x 256). Nothing clamps to
// them: a descriptor or a settings file may carry any value, and it is kept.
#pragma once

#include <cstdint>
#include <iterator>

#include "host/param_block.h"
#include "platform/plugin_api.h"
#include "render/glue.h"

// Enumeration types of the descriptor.
constexpr uint32_t kGlueEnumType = FOURCC('G', 'L', 't', 'y');
constexpr uint32_t kQualityEnumType = FOURCC('I', 'Q', 't', 'y');

// How a value sits in the stored settings and crosses the descriptor.
enum class ParamStorage : uint8_t {
    Integer,    // int32 field of WaterParams; descriptor integer
    Enumerated, // int32 field of WaterParams; descriptor enumeration of the row's type
    Float,      // float field of WaterParams; descriptor double, kept in single precision
    Channel,    // 16-bit channel of the water colour; descriptor integer v, stored v x 256
};

struct ParameterSpec {
    uint32_t key;
    const char* name;
    uint32_t type; // typeInteger, typeFloat or the enumeration type
    ParamStorage storage;
    double min, max;
    // The field: one of these, as the storage says.
    int32_t WaterParams::*integer; // Integer, Enumerated
    float WaterParams::*real;      // Float
    uint16_t Rgb16::*channel;      // Channel, of the water colour
};

namespace parameter_rows {

constexpr uint32_t Key(const char (&k)[5]) { return FOURCC(k[0], k[1], k[2], k[3]); }

constexpr ParameterSpec Int(const char (&key)[5], const char* name, double min, double max,
                            int32_t WaterParams::*field) {
    return {Key(key), name, typeInteger, ParamStorage::Integer, min, max, field, nullptr, nullptr};
}
constexpr ParameterSpec Enum(const char (&key)[5], const char* name, uint32_t type, double min, double max,
                             int32_t WaterParams::*field) {
    return {Key(key), name, type, ParamStorage::Enumerated, min, max, field, nullptr, nullptr};
}
constexpr ParameterSpec Real(const char (&key)[5], const char* name, double min, double max,
                             float WaterParams::*field) {
    return {Key(key), name, typeFloat, ParamStorage::Float, min, max, nullptr, field, nullptr};
}
constexpr ParameterSpec Channel(const char (&key)[5], const char* name, uint16_t Rgb16::*field) {
    return {Key(key), name, typeInteger, ParamStorage::Channel, 0, 255, nullptr, nullptr, field};
}

inline constexpr ParameterSpec kRows[] = {
    Channel("0001", "water red", &Rgb16::r),
    Channel("0002", "water green", &Rgb16::g),
    Channel("0003", "water blue", &Rgb16::b),
    Int("0004", "ripple height", 0, 100, &WaterParams::rippleHeight),
    Int("0005", "horizon", 0, 100, &WaterParams::horizon),
    Int("0006", "perspective", 0, 100, &WaterParams::perspective),
    Int("0007", "ripple undulation", 0, 100, &WaterParams::rippleUndulation),
    Int("0008", "ripple size", 0, 100, &WaterParams::rippleSize),
    Int("0009", "offset", 0, 100, &WaterParams::offset),
    Int("0010", "waviness", 0, 100, &WaterParams::waviness),
    Int("0011", "blur", 0, 100, &WaterParams::blur),
    Int("0012", "complexity", 0, 100, &WaterParams::complexity),
    Int("0013", "altitude", 0, 100, &WaterParams::altitude),
    Enum("GLUE", "glue", kGlueEnumType, 1, kGlueModeCount, &WaterParams::glue),
    Int("0015", "brilliance", 0, 100, &WaterParams::brilliance),
    Int("0016", "random seed", 0, 2047, &WaterParams::randomSeed),
    Real("0017", "X center", 0, 1, &WaterParams::xCenter),
    Real("0018", "Y center", 0, 1, &WaterParams::yCenter),
};

} // namespace parameter_rows

constexpr int kParameterCount = 18;
static_assert(std::size(parameter_rows::kRows) == kParameterCount);
inline constexpr const ParameterSpec (&kParameters)[kParameterCount] = parameter_rows::kRows;

// The row of a descriptor key; null for a key that is not ours.
constexpr const ParameterSpec* FindParameter(uint32_t key) {
    for (const ParameterSpec& p : kParameters)
        if (p.key == key) return &p;
    return nullptr;
}
static_assert(
    [] {
        for (const ParameterSpec& p : kParameters)
            if (FindParameter(p.key) != &p) return false;
        return true;
    }(),
    "every key names one row");

// The water colour is palette colour 1.
inline Rgb16& WaterColour(StoredSettings& s) { return s.palette[0]; }
inline const Rgb16& WaterColour(const StoredSettings& s) { return s.palette[0]; }

// The stored field of a row (Settings is StoredSettings, const or not).
template <class Settings>
decltype(auto) IntegerField(const ParameterSpec& p, Settings& s) {
    return (s.water.*p.integer);
}
template <class Settings>
decltype(auto) FloatField(const ParameterSpec& p, Settings& s) {
    return (s.water.*p.real);
}
template <class Settings>
decltype(auto) ChannelField(const ParameterSpec& p, Settings& s) {
    return (WaterColour(s).*p.channel);
}
// The same for code that moves words: an int32_t, a float or a uint16_t, as the storage says.
void* FieldAddress(const ParameterSpec& p, StoredSettings* s);
