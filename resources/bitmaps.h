// bitmaps.h - the module's pictures: bitmaps, icons and cursors in the desktop
// layer's picture format (platform/desktop/draw.h), found by type and id.
#pragma once

#include <cstdint>

#include "platform/desktop/draw.h"
#include "platform/plugin_api.h"

constexpr uint32_t kBitmapType = FOURCC('b', 'm', 'p', ' ');

// The about box: title strip, and the main picture as the scene (136) over its reflection (159).
constexpr int16_t kAboutTitleBitmap = 127;
constexpr int16_t kAboutSceneBitmap = 136;
constexpr int16_t kAboutWaterBitmap = 159;
// The information box's one picture.
constexpr int16_t kInfoBitmap = 165;
constexpr int kInfoBitmapWidth = 702, kInfoBitmapHeight = 363;

// The decoded picture of resource (type, id), kept for the life of the module; null
// when the module has no such resource or its bytes are damaged.
const desk::Picture* LoadPicture(uint32_t type, int16_t id);
