// resource_table.h - the module's resources, found by type and id.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of resource (type, id), or null; *size receives the length.
const uint8_t* FindPluginResource(uint32_t type, int16_t id, size_t* size);
