// info_box.h - the information box DIZIR_INFO_BOX: one picture on white, which closes
// itself once the main dialog that opened it is gone.
#pragma once

#include "platform/desktop/desktop.h"

constexpr uint32_t kInfoCheckTimer = 997;
constexpr uint32_t kInfoCheckMs = 1000;

// Runs the information box modally over owner. Every second it checks that mainDialog
// still exists and closes when it does not. Returns noErr when it was shown or is
// already open, kMessageShown when no window could be opened (the reason is on stderr).
int RunInfoBox(desk::Win owner, desk::Win mainDialog);
bool InfoBoxOpen();
// The open information box, or 0.
desk::Win InfoBoxWindow();
