// resource_table.h - the module's resources, found by type and id.
// Types are four-character codes as FOURCC builds them ('PiPL', 'AETE', ...);
// the byte layouts are described in resources/FORMATS.md.
#pragma once

#include <cstddef>
#include <cstdint>

// The property list and terminology types and their id are the interface's.
#include "platform/plugin_api.h"

// Bytes of resource (type, id), or null; *size receives the length (0 when absent).
const uint8_t* FindPluginResource(uint32_t type, int16_t id, size_t* size);
