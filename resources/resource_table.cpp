// Placeholder until the resources land.
#include "resources/resource_table.h"
const uint8_t* FindPluginResource(uint32_t, int16_t, size_t* size) { if (size) *size = 0; return nullptr; }
