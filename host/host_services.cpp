#include "host/host_services.h"

#include <cstdlib>
#include <cstring>

#include "platform/movable_memory.h"

bool HostHandlesUsable(const FilterRecord* r) {
    const HandleProcs* p = r ? r->handleProcs : nullptr;
    return p && p->handleProcsVersion == kCurrentHandleProcsVersion && p->numHandleProcs > 6 && p->newProc &&
           p->disposeProc && p->getSizeProc && p->setSizeProc;
}

bool BufferProcsUsable(const BufferProcs* p) {
    return p && p->bufferProcsVersion == kCurrentBufferProcsVersion && p->numBufferProcs > 4 && p->allocateProc &&
           p->lockProc && p->unlockProc && p->freeProc && p->spaceProc;
}

bool HostBuffersUsable(const FilterRecord* r) { return BufferProcsUsable(r ? r->bufferProcs : nullptr); }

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

void* AllocBufferBlock(BufferProcs* p, int64_t size, BufferID* id) {
    *id = nullptr;
    if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX) return nullptr;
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

bool AllocWorkBuffer(const FilterRecord* r, int64_t size, WorkBuffer* b) {
    BufferID id = nullptr;
    void* data = AllocBufferBlock(r ? r->bufferProcs : nullptr, size, &id);
    *b = data ? WorkBuffer{id, data, size} : WorkBuffer{};
    return data != nullptr;
}

void FreeWorkBuffer(const FilterRecord* r, WorkBuffer* b) {
    FreeBufferBlock(r ? r->bufferProcs : nullptr, b->id, b->data);
    *b = WorkBuffer{};
}
