// jpeg_buffers.cpp - host buffers with a fallback to our own memory.
#include "export/jpeg_buffers.h"

#include <cstdlib>

// The host service is used only at version 2 or later, with more than four procs, and with all
// five needed procs present.
bool BufferServiceUsable(const BufferProcs* procs) {
    return procs && procs->bufferProcsVersion >= 2 && procs->numBufferProcs > 4 && procs->allocateProc &&
           procs->lockProc && procs->unlockProc && procs->freeProc && procs->spaceProc;
}

// On the host path the block keeps procs and id so HostBlockFree can unlock and free through the
// host. On the fallback path procs stays null and calloc gives zeroed memory. A size of zero
// returns false with null data.
bool HostBlockAllocate(HostBlock* block, BufferProcs* procs, size_t size) {
    *block = HostBlock{nullptr, nullptr, nullptr, size};
    if (size == 0) return false;
    if (BufferServiceUsable(procs)) {
        BufferID id = nullptr;
        if (procs->allocateProc(static_cast<int64_t>(size), &id) == noErr && id) {
            void* data = procs->lockProc(id, 1);
            if (data) {
                block->procs = procs;
                block->id = id;
                block->data = data;
                return true;
            }
            // The lock failed, so the host buffer is released before falling back to calloc.
            procs->freeProc(id);
        }
    }
    block->data = std::calloc(1, size);
    return block->data != nullptr;
}

// The block is reset afterwards, so a second call finds null data, and std::free of null does
// nothing.
void HostBlockFree(HostBlock* block) {
    if (block->procs && block->id) {
        block->procs->unlockProc(block->id);
        block->procs->freeProc(block->id);
    } else {
        std::free(block->data);
    }
    *block = HostBlock{nullptr, nullptr, nullptr, 0};
}
