/*
 * Sends movable-block and working-buffer requests to the host's handle and buffer procedures when
 * the filter record offers usable ones, and to the platform's own memory otherwise. Each block
 * call re-tests the record, so every call on one block needs a record that gives the same answer
 * as the one that created it. Work buffers pair AllocWorkBuffer with FreeWorkBuffer in the same
 * way.
 */
#include "host/host_services.h"

#include "platform/buffer_blocks.h"
#include "platform/movable_memory.h"

// Version and count are checked before any procedure pointer is read; lock and unlock are left out
// here and tested by their own callers.
bool HostHandlesUsable(const FilterRecord* r) {
    const HandleProcs* p = r ? r->handleProcs : nullptr;
    return p && p->handleProcsVersion == kCurrentHandleProcsVersion && p->numHandleProcs > 6 && p->newProc &&
           p->disposeProc && p->getSizeProc && p->setSizeProc;
}

bool HostBuffersUsable(const FilterRecord* r) { return BufferProcsUsable(r ? r->bufferProcs : nullptr); }

// A null record counts as unusable, so the block comes from our own movable memory.
Handle NewBlock(const FilterRecord* r, int64_t size) {
    return HostHandlesUsable(r) ? r->handleProcs->newProc(size) : MovableNew(size);
}

// A null handle is ignored, so disposing a handle that was never created does nothing.
void DisposeBlock(const FilterRecord* r, Handle h) {
    if (!h) return;
    if (HostHandlesUsable(r))
        r->handleProcs->disposeProc(h);
    else
        MovableDispose(h);
}

// A null handle reports size 0 without asking anyone.
int64_t BlockSize(const FilterRecord* r, Handle h) {
    if (!h) return 0;
    return HostHandlesUsable(r) ? r->handleProcs->getSizeProc(h) : MovableSize(h);
}

OSErr ResizeBlock(const FilterRecord* r, Handle h, int64_t size) {
    return HostHandlesUsable(r) ? r->handleProcs->setSizeProc(h, size) : MovableSetSize(h, size);
}

void* LockBlock(const FilterRecord* r, Handle h) {
    if (!h) return nullptr;
    if (!HostHandlesUsable(r)) return MovableLock(h);
    // The usability test leaves lock and unlock out; a host without them cannot lend a block.
    return r->handleProcs->lockProc ? r->handleProcs->lockProc(h, 1) : nullptr;
}

void UnlockBlock(const FilterRecord* r, Handle h) {
    if (!h) return;
    if (!HostHandlesUsable(r))
        MovableUnlock(h);
    else if (r->handleProcs->unlockProc)
        r->handleProcs->unlockProc(h);
}

// A null record hands null procedures to AllocBufferBlock. On failure the buffer is reset to
// empty, so FreeWorkBuffer may still be called on it.
bool AllocWorkBuffer(const FilterRecord* r, int64_t size, WorkBuffer* b) {
    BufferID id = nullptr;
    void* data = AllocBufferBlock(r ? r->bufferProcs : nullptr, size, &id);
    *b = data ? WorkBuffer{id, data, size} : WorkBuffer{};
    return data != nullptr;
}

// The buffer is emptied afterwards, so a second free sees an empty buffer.
void FreeWorkBuffer(const FilterRecord* r, WorkBuffer* b) {
    FreeBufferBlock(r ? r->bufferProcs : nullptr, b->id, b->data);
    *b = WorkBuffer{};
}
