// picture_box.h - what the about and information boxes share: pictures on white, any
// command or close ends the box, and a one-line report when it cannot open.
#pragma once

#include <cstdint>

#include "platform/desktop/desktop.h"
#include "platform/status_codes.h"

// Handles the messages every picture box answers alike; false leaves m to the caller.
bool PictureBoxMessage(desk::Win w, desk::Msg m, desk::WParam wp, intptr_t* result);

// Runs the box modally; kMessageShown (reported on stderr as "<what>") when it cannot
// open, else noErr.
int RunPictureBox(const desk::DialogTemplate& box, desk::Win owner, desk::DialogProc proc, const char* what);
