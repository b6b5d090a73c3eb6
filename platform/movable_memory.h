// movable_memory.h - our own movable blocks with the host's handle contract, for
// hosts that offer no usable handle services.
//
// Contract: a new block is zero-filled; the size query returns the allocated size;
// resizing keeps the contents (growth is zero-filled); a lock returns a pointer that
// stays valid until the matching unlock. Locks nest.
#pragma once

#include <cstdint>

#include "platform/plugin_api.h"

// Null for a negative size or when memory is short.
Handle MovableNew(int64_t size);
// Ignores null. Disposing a locked block is a programmer error.
void MovableDispose(Handle h);
// 0 for null.
int64_t MovableSize(Handle h);
// memFullErr when memory is short or the block is locked (its address must hold).
OSErr MovableSetSize(Handle h, int64_t newSize);
// Null for null.
void* MovableLock(Handle h);
// Unlocking a block that is not locked is a programmer error.
void MovableUnlock(Handle h);
