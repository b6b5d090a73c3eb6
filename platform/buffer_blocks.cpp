/*
 * Hands out zero-filled blocks from the host's buffer procedures when they pass BufferProcsUsable,
 * and falls back to calloc otherwise. The BufferID set beside each block records which route
 * supplied it, so FreeBufferBlock releases it the same way.
 */
#include "platform/buffer_blocks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

bool BufferProcsUsable(const BufferProcs* p) {
    return p && p->bufferProcsVersion == kCurrentBufferProcsVersion && p->numBufferProcs > 4 && p->allocateProc &&
           p->lockProc && p->unlockProc && p->freeProc && p->spaceProc;
}

void* AllocBufferBlock(BufferProcs* p, int64_t size, BufferID* id) {
    *id = nullptr;
    if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX) return nullptr;
    // A zero size still gets a one-byte block.
    const int64_t bytes = size > 0 ? size : 1;
    if (BufferProcsUsable(p)) {
        BufferID host = nullptr;
        if (p->allocateProc(bytes, &host) == noErr && host) {
            if (void* data = p->lockProc(host, 1)) {
                // Host blocks arrive with whatever was there before.
                std::memset(data, 0, static_cast<size_t>(bytes));
                *id = host;
                return data;
            }
            // A block that cannot be locked goes back to the host before the calloc fallback.
            p->freeProc(host);
        }
    }
    return std::calloc(static_cast<size_t>(bytes), 1);
}

void FreeBufferBlock(BufferProcs* p, BufferID id, void* data) {
    if (id) {
        // Host blocks are only ever handed out when the procedures passed the test.
        if (BufferProcsUsable(p)) {
            p->unlockProc(id);
            p->freeProc(id);
        }
    } else {
        std::free(data);
    }
}
