// buffer_blocks.h - zero-filled blocks from the host's buffer services, or our own
// memory when the host offers none that we can use.
#pragma once

#include <cstdint>

#include "platform/plugin_api.h"

// Buffer procedures of version 2, more than four of them, all five present.
bool BufferProcsUsable(const BufferProcs* p);

// A zero-filled block from the host's buffer services, locked until freed, with *id
// set; our own memory with *id null when the host has none or refuses. Null only when
// neither can be had or size is negative.
void* AllocBufferBlock(BufferProcs* p, int64_t size, BufferID* id);
// Safe on null data; id is null for our own memory.
void FreeBufferBlock(BufferProcs* p, BufferID id, void* data);
