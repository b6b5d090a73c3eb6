#include "host/host_services.h"

#include <cstdlib>
#include <cstring>

#include "platform/movable_memory.h"

bool HostHandlesUsable(const FilterRecord* r) {
    const HandleProcs* p = r ? r->handleProcs : nullptr;
    return p && p->handleProcsVersion == kCurrentHandleProcsVersion && p->numHandleProcs > 6 && p->newProc &&
           p->disposeProc && p->getSizeProc && p->setSizeProc;
}

bool HostBuffersUsable(const FilterRecord* r) {
    const BufferProcs* p = r ? r->bufferProcs : nullptr;
    return p && p->bufferProcsVersion == kCurrentBufferProcsVersion && p->numBufferProcs > 4 && p->allocateProc &&
           p->lockProc && p->unlockProc && p->freeProc && p->spaceProc;
}

Handle NewBlock(const FilterRecord* r, int64_t size) {
    return HostHandlesUsable(r) ? r->handleProcs->newProc(size) : MovableNew(size);
}

void DisposeBlock(const FilterRecord* r, Handle h) {
    if (!h) return;
    if (HostHandlesUsable(r))
        r->handleProcs->disposeProc(h);
    else
        MovableDispose(h);
}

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

bool AllocWorkBuffer(const FilterRecord* r, int64_t size, WorkBuffer* b) {
    *b = WorkBuffer{};
    if (size < 0) return false;
    if (HostBuffersUsable(r)) {
        const BufferProcs* p = r->bufferProcs;
        BufferID id = nullptr;
        if (p->allocateProc(size, &id) == noErr && id) {
            void* data = p->lockProc(id, 1);
            if (data) {
                std::memset(data, 0, static_cast<size_t>(size));
                *b = WorkBuffer{id, data, size};
                return true;
            }
            p->freeProc(id);
        }
    }
    void* data = std::calloc(static_cast<size_t>(size > 0 ? size : 1), 1);
    if (!data) return false;
    *b = WorkBuffer{nullptr, data, size};
    return true;
}

void FreeWorkBuffer(const FilterRecord* r, WorkBuffer* b) {
    if (b->id) {
        // Host buffers are only ever handed out when the procedures passed the test.
        if (HostBuffersUsable(r)) {
            r->bufferProcs->unlockProc(b->id);
            r->bufferProcs->freeProc(b->id);
        }
    } else {
        std::free(b->data);
    }
    *b = WorkBuffer{};
}
