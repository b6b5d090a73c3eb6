// about_box.h - the about box ABOUTBOX: the title strip and the lake picture on white.
#pragma once

#include "platform/desktop/desktop.h"

// Runs the about box modally over owner (0: the screen). Returns noErr when it was
// shown or is already open, kMessageShown when no window could be opened (the reason
// is on stderr).
int RunAboutBox(desk::Win owner);
bool AboutBoxOpen();
// The open about box, or 0.
desk::Win AboutBoxWindow();
