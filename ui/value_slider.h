// value_slider.h - the eleven value sliders: a track picture and a thumb, dragged with
// the mouse, each paired with an edit box whose typed number commits after a second
// of quiet.
#pragma once

#include <cstdint>

#include "platform/desktop/desktop.h"

// Track and thumb of slider id from its value (client coordinates of the dialog).
void DrawSlider(const desk::Canvas& c, int id);
// One mouse move while slider id holds the capture: the thumb follows the pointer and
// the edit box the value. Nothing is rendered.
void SliderDragStep(int id, desk::LParam lParam);
// The user (or code) changed edit box editId: its number, clamped, becomes the slider's
// value, and the commit timer starts again.
void EditChanged(int editId);
// From the parameters: value truncated, slider redrawn, edit text written; no commit.
void SetSlider(int id, float value);
int32_t GetSlider(int id);
// "%d" of value into the edit box; stops the commit timer that the write itself started.
void WriteEditText(int editId, int32_t value);
