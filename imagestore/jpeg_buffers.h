// jpeg_buffers.h - blocks for the JPEG code from the host's buffer service, or our own
// zero-filled memory when the host has none or refuses (the host-services contract).
#pragma once

#include <cstddef>

#include "platform/plugin_api.h"

struct HostBlock {
    BufferProcs* procs; // the service that gave it, null for our own memory
    BufferID id;
    void* data;
    size_t size;
};

// False (and block->data null) when no memory can be had.
bool HostBlockAllocate(HostBlock* block, BufferProcs* procs, size_t size);
// Safe on a block that failed or was already freed.
void HostBlockFree(HostBlock* block);
