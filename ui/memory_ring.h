// memory_ring.h - the memory-slot dots and their thumbnail square, drawn in their
// places. Their actions come with the memory slots themselves; a click says so.
#pragma once

#include "platform/desktop/desktop.h"

void DrawMemoryDot(const desk::Canvas& c, int id);
void DrawSlotSquare(const desk::Canvas& c);
// While a dot holds the mouse: pressed when the pointer is inside it.
void TrackDotPress(int id, desk::LParam lParam);
void ReleaseDot(int id);
