// settings_state.h - the settings state of one run: the two undo snapshots and the
// memory-slot words. Settings code allocates it at start; it lives in a working buffer
// of the pass and goes with the others at its end.
#pragma once

#include <cstdint>

#include "host/param_block.h"

struct FilterGlobals;

constexpr int kSlotCount = 25;

struct UndoSnapshot {
    StoredSettings settings; // X and Y center and setting 19 are restored only from the file
    char settingsName[kPathChars];
    uint8_t valid;
    uint8_t hasFile;
};

struct SettingsState {
    UndoSnapshot undo[2];
    int32_t slotWords[kSlotCount];
    int32_t slotWordsRead[kSlotCount]; // as the map gave them, to tell this run's changes
    int16_t dotState[kSlotCount];
};

// Zero-filled in its own working buffer; false when memory is short.
bool AllocSettingsState(FilterGlobals* g);
