// Placeholder until the dispatch lands.
#include "host/entry.h"
void PluginMain(int16_t, void*, intptr_t*, int16_t* result) { if (result) *result = -30100; }
