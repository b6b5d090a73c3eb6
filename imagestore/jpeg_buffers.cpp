// jpeg_buffers.cpp - host buffers with a fallback to our own memory.
#include "imagestore/jpeg_buffers.h"

#include <cstdint>

#include "platform/buffer_blocks.h"

bool HostBlockAllocate(HostBlock* block, BufferProcs* procs, size_t size) {
    *block = HostBlock{nullptr, nullptr, nullptr, size};
    // Zero and any size beyond int64_t are refused before the cast, with size still recorded.
    if (size == 0 || size > static_cast<size_t>(INT64_MAX)) return false;
    BufferID id = nullptr;
    block->data = AllocBufferBlock(procs, static_cast<int64_t>(size), &id);
    // procs and id are kept only when an ID comes back; otherwise both stay null for
    // HostBlockFree.
    if (id) {
        block->procs = procs;
        block->id = id;
    }
    return block->data != nullptr;
}

void HostBlockFree(HostBlock* block) {
    // The whole record is reset afterwards, so a second free passes nulls and a zero size.
    FreeBufferBlock(block->procs, block->id, block->data);
    *block = HostBlock{nullptr, nullptr, nullptr, 0};
}
