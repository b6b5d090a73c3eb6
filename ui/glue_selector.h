// glue_selector.h - the glue mode list (control 73), its item table and the
// next-mode button.
#pragma once

#include <cstdint>

#include "platform/desktop/desktop.h"

// Clears the item table and fills it and the list with the 62 modes in order.
void BuildGlueItems(desk::Win window);
// From the parameters: the mode truncated; selects list entry mode - 1 (none outside 1..62).
void SetGlue(float mode);
// The selected entry + 1 (0 when none is selected).
int32_t GetGlue();
// The mode after `mode`; past 62, and from anything not below it, back to 1.
int32_t NextGlueMode(int32_t mode);
// The item of a glue command id (2000 + n): the first that matches, else item 0.
int GlueItemForCommand(int command);
