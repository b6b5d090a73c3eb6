// colour_swatch.h - the water colour's owner-drawn button (control 7) and the colour
// chooser behind it.
#pragma once

#include "platform/desktop/desktop.h"

struct FilterGlobals;

// Frame, face and the water colour of the swatch, as pressed, focused or disabled.
void DrawSwatch(const desk::DrawItemInfo& item, FilterGlobals* g);
// The host's colour service when it offers one, else the desktop's colour chooser,
// starting at the water colour. True when the user chose a colour (now stored).
bool ChooseWaterColour(FilterGlobals* g, desk::Win window);
