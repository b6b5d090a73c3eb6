// dialog_paint.h - painting pieces of the main dialog outside its paint message: the
// background picture under a control, and the labels.
#pragma once

#include "platform/desktop/desktop.h"

// White, then the background picture, inside r (client coordinates of the dialog).
void PaintBackground(const desk::Canvas& c, const desk::Rect& r);
// The dialog's own canvas, for drawing a control at once.
desk::Canvas DialogCanvas();
// A label or the status line: its rectangle repainted from the background, then its
// text on one line, black when enabled and grey otherwise.
void DrawLabel(const desk::Canvas& c, int id);
