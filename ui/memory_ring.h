// memory_ring.h - the 25 memory-slot dots around the thumbnail square: their states
// (empty, filled, current) and kept words, pictures, hover, press tracking and clicks.
// The slot files and the map belong to settings/memory_slots.
#pragma once

#include "platform/desktop/desktop.h"

struct FilterGlobals;

constexpr int kSlotEmpty = 0, kSlotFilled = 1, kSlotCurrent = 2;

// Dialog start: kept slots are filled, the others empty; the square shows nothing.
void InitDots(FilterGlobals* g);
// Parks the settings the dialog opened with, as current, in the lowest slot that is
// not kept (its kept word stays 0); nothing when all 25 are kept.
void ParkOpeningSettings(FilterGlobals* g);

// A click on dot id, with the button and Ctrl as recorded at the press. True when
// settings were recalled (the preview must be rendered again).
bool DotClick(FilterGlobals* g, int id);
// A click on the square recalls the slot it shows; true when one was recalled.
bool SquareClick(FilterGlobals* g);
// Every current slot becomes filled.
void ClearCurrentMark(FilterGlobals* g);
// Whether id's undo snapshot keeps the file: a dot that holds a slot, or the square
// while a slot is current.
bool SlotFilledFor(const FilterGlobals* g, int id);

// The pointer moved without capture: a filled dot under it shows its thumbnail, an
// empty one clears the square.
void HoverDots(FilterGlobals* g, desk::LParam lParam);

void DrawMemoryDot(const desk::Canvas& c, int id);
void DrawSlotSquare(const desk::Canvas& c);
// While a dot holds the mouse: pressed when the pointer is inside it.
void TrackDotPress(int id, desk::LParam lParam);
void ReleaseDot(int id);
