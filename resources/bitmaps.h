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

// The main dialog's pictures.
constexpr uint32_t kIconType = FOURCC('i', 'c', 'o', 'n');
constexpr uint32_t kCursorType = FOURCC('c', 'u', 'r', 's');
constexpr int16_t kDialogBackgroundBitmap = 239; // 881 x 541, the whole client area
constexpr int kDialogBackgroundWidth = 881, kDialogBackgroundHeight = 541;
constexpr int16_t kTrackGreenBitmap = 101; // 135 x 12: waviness, complexity, brilliance, blur
constexpr int16_t kTrackBlueBitmap = 102;  // 135 x 12: the other seven sliders
constexpr int kTrackWidth = 135, kTrackHeight = 12;
constexpr int16_t kThumbBitmap = 120; // 12 x 10
constexpr int kThumbWidth = 12, kThumbHeight = 10;
constexpr int16_t kLogoBitmap = 183; // 32 x 32
constexpr int16_t kLogoIcon = 241;
// Button icons fit inside their buttons (Load, Save, Dice, Ecce, Undo, reset, PSD 60 x 25;
// next glue 15 x 14; zoom and gallery 14 x 14; info 22 x 22); the layer centres them.
constexpr int16_t kEcceIcon = 164;
constexpr int16_t kDiceIcon = 184;
constexpr int16_t kLoadIcon = 185;
constexpr int16_t kSaveIcon = 186;
constexpr int16_t kUndoIcon = 187;
constexpr int16_t kNextGlueIcon = 188;
constexpr int16_t kZoomInIcon = 189;
constexpr int16_t kZoomOutIcon = 190;
constexpr int16_t kResetIcon = 225;
constexpr int16_t kPsdIcon = 234;
constexpr int16_t kGalleryIcon = 235;
constexpr int16_t kInfoIcon = 236;
// The memory ring: 8 x 8 dot pictures by state (empty, filled, current), kept word
// (kept slots round) and pressed flag; the thumbnail square's empty face, 96 x 96.
constexpr int kDotPictureSide = 8;
constexpr int16_t kCurrentDotBitmap = 202;
constexpr int16_t kEmptyDotBitmap = 203;
constexpr int16_t kCurrentKeptDotBitmap = 208;
constexpr int16_t kEmptyDotPressedBitmap = 210;
constexpr int16_t kCurrentDotPressedBitmap = 211;
constexpr int16_t kCurrentKeptDotPressedBitmap = 212;
constexpr int16_t kFilledDotBitmap = 213;
constexpr int16_t kFilledDotPressedBitmap = 214;
constexpr int16_t kKeptDotBitmap = 215;
constexpr int16_t kKeptDotPressedBitmap = 216;
constexpr int16_t kSlotSquareBitmap = 217;
constexpr int kSlotSquareSide = 96;
// Cursors: 107 while panning the preview, 109 over the preview pane.
constexpr int16_t kPanCursor = 107;
constexpr int16_t kPaneCursor = 109;

// The decoded picture of resource (type, id), kept for the life of the module; null
// when the module has no such resource or its bytes are damaged.
const desk::Picture* LoadPicture(uint32_t type, int16_t id);
