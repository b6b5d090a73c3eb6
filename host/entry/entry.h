// entry.h - selector dispatch behind the exported ENTRYPOINT.
#pragma once

#include <cstdint>

// Runs one step of a filtering run (or the about box for selector 0).
void PluginMain(int16_t selector, void* record, intptr_t* globalsSlot, int16_t* result);
