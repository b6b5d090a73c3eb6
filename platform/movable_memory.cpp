/*
 * Keeps each movable block as calloc'd storage behind a handle that points at a small bookkeeping
 * struct. Locking only counts up and returns the current address. Resizing allocates new storage
 * and copies into it, so the address changes, which is why a locked block refuses to resize.
 * Growth reads as zero because the new storage comes from calloc.
 */
#include "platform/movable_memory.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct MovableBlock {
    uint8_t* data;
    int64_t size;
    // Nesting count of outstanding locks; while it is above zero, resize fails and dispose
    // asserts.
    int32_t locks;
};

MovableBlock* Block(Handle h) { return static_cast<MovableBlock*>(h); }

// A zero-byte block still gets an address so that a lock never returns null.
uint8_t* AllocateZeroed(int64_t size) {
    return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size > 0 ? size : 1), 1));
}

} // namespace

Handle MovableNew(int64_t size) {
    if (size < 0) return nullptr;
    // The empty braces value-initialise the struct, so locks starts at zero.
    auto* b = new (std::nothrow) MovableBlock{};
    if (!b) return nullptr;
    b->data = AllocateZeroed(size);
    if (!b->data) {
        delete b;
        return nullptr;
    }
    b->size = size;
    return b;
}

void MovableDispose(Handle h) {
    if (!h) return;
    assert(Block(h)->locks == 0 && "disposing a locked block");
    std::free(Block(h)->data);
    delete Block(h);
}

int64_t MovableSize(Handle h) { return h ? Block(h)->size : 0; }

OSErr MovableSetSize(Handle h, int64_t newSize) {
    if (!h || newSize < 0) return memFullErr;
    MovableBlock* b = Block(h);
    if (b->locks > 0) return memFullErr;
    uint8_t* data = AllocateZeroed(newSize);
    if (!data) return memFullErr;
    // Copies the smaller of the two sizes: growing 10 to 16 copies 10 bytes, and bytes 10..15 stay
    // zero from calloc.
    std::memcpy(data, b->data, static_cast<size_t>(newSize < b->size ? newSize : b->size));
    std::free(b->data);
    b->data = data;
    b->size = newSize;
    return noErr;
}

void* MovableLock(Handle h) {
    if (!h) return nullptr;
    ++Block(h)->locks;
    return Block(h)->data;
}

void MovableUnlock(Handle h) {
    if (!h) return;
    assert(Block(h)->locks > 0 && "unlock without a lock");
    // The check keeps the count from going negative when NDEBUG removes the assert.
    if (Block(h)->locks > 0) --Block(h)->locks;
}
