// jpeg_tables.h - the quantisation tables of our JPEG encoder, indexed by the quality
// decile (quality / 10); table 0 is luminance, table 1 chrominance.
#pragma once

constexpr int kQualityDeciles = 10;

extern const unsigned int kLuminanceQuant[kQualityDeciles][64];
extern const unsigned int kChrominanceQuant[kQualityDeciles][64];
