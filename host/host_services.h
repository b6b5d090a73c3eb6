// host_services.h - the host's handle and buffer services, with our own memory in
// their place when the host offers none that we can use.
#pragma once

#include <cstdint>

#include "host/filter_globals.h"
#include "platform/buffer_blocks.h"
#include "platform/plugin_api.h"

// Handle procedures of version 1, more than six of them, new/dispose/size/resize present.
bool HostHandlesUsable(const FilterRecord* r);
bool HostBuffersUsable(const FilterRecord* r);

// Movable blocks: the host's when usable, else ours (platform/movable_memory.h).
// New blocks are zero-filled; null when memory is short.
Handle NewBlock(const FilterRecord* r, int64_t size);
void DisposeBlock(const FilterRecord* r, Handle h);
int64_t BlockSize(const FilterRecord* r, Handle h);
OSErr ResizeBlock(const FilterRecord* r, Handle h, int64_t size);
// Null when the lock fails.
void* LockBlock(const FilterRecord* r, Handle h);
void UnlockBlock(const FilterRecord* r, Handle h);

// A zero-filled working buffer of one pass: from the host's buffer services, locked
// until freed; our own memory when the host has none or refuses. False only when
// neither can be had.
bool AllocWorkBuffer(const FilterRecord* r, int64_t size, WorkBuffer* b);
// Safe on an empty buffer; leaves it empty.
void FreeWorkBuffer(const FilterRecord* r, WorkBuffer* b);
