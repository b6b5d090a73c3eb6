/*
 * Implements the handle and buffer services on one kind of block. BlockPool owns zero-filled
 * blocks and hands out each block's address as its id, checking every id against its live set. The
 * C procedures in each service's table forward to the service that g_handles or g_buffers points
 * at. An Activation sets that pointer for a call into the filter and puts the old one back when it
 * ends. With no service active, the procedures return null, zero or memFullErr. BufferService also
 * counts allocated bytes against a budget.
 */
#include "app/host_memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ondex {

namespace {

// Null outside any Activation.
HandleService* g_handles = nullptr;
BufferService* g_buffers = nullptr;

// ---- handle procedures ----
Handle HandleNew(int64_t size) { return g_handles ? g_handles->New(size) : nullptr; }
void HandleDispose(Handle h) {
    if (g_handles) g_handles->Dispose(h);
}
int64_t HandleGetSize(Handle h) { return g_handles ? g_handles->Size(h) : 0; }
OSErr HandleSetSize(Handle h, int64_t size) { return g_handles ? g_handles->SetSize(h, size) : OSErr{memFullErr}; }
void* HandleLock(Handle h, uint8_t) { return g_handles ? g_handles->Lock(h) : nullptr; }
void HandleUnlock(Handle h) {
    if (g_handles) g_handles->Unlock(h);
}
// The host's free physical memory, not what the handle service holds: for example, 100000 free
// pages of 4096 bytes give 409,600,000. It is 0 when sysconf cannot say.
int64_t HandleSpace() {
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? static_cast<int64_t>(pages) * pageSize : 0;
}

// ---- buffer procedures ----
OSErr BufferAllocate(int64_t size, BufferID* id) {
    return g_buffers ? g_buffers->Allocate(size, id) : OSErr{memFullErr};
}
void* BufferLock(BufferID id, uint8_t) { return g_buffers ? g_buffers->Lock(id) : nullptr; }
void BufferUnlock(BufferID id) {
    if (g_buffers) g_buffers->Unlock(id);
}
void BufferFree(BufferID id) {
    if (g_buffers) g_buffers->Free(id);
}
int64_t BufferSpace() { return g_buffers ? g_buffers->Space() : 0; }

// calloc(0) may return null; every block owns at least one byte so a live block always has memory.
uint8_t* ZeroedBytes(int64_t size) {
    return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(std::max<int64_t>(size, 1)), 1));
}

} // namespace

// ---------------------------------------------------------------- blocks

BlockPool::~BlockPool() {
    // Blocks the filter never disposed of or freed are released with the pool.
    for (Block* b : live_) {
        std::free(b->data);
        delete b;
    }
}

BlockPool::Block* BlockPool::New(int64_t size) {
    if (size < 0) return nullptr;
    uint8_t* data = ZeroedBytes(size);
    if (!data) return nullptr;
    auto* b = new Block{data, size, 0};
    live_.insert(b);
    return b;
}

void BlockPool::Delete(Block* b) {
    live_.erase(b);
    std::free(b->data);
    delete b;
}

BlockPool::Block* BlockPool::Find(void* id) const {
    auto* b = static_cast<Block*>(id);
    // Looking the pointer value up in the set, before any dereference, turns an id never handed
    // out or already deleted into null.
    return b && live_.count(b) ? b : nullptr;
}

void* BlockPool::Lock(void* id) {
    Block* b = Find(id);
    if (!b) return nullptr;
    // Locks are only counted; SetSize relies on the count to refuse growth, which would move the
    // data.
    ++b->locks;
    return b->data;
}

void BlockPool::Unlock(void* id) {
    Block* b = Find(id);
    // Unlocking a block with no locks leaves the count at zero rather than taking it negative.
    if (b && b->locks > 0) --b->locks;
}

// ---------------------------------------------------------------- handles

HandleService::HandleService()
    : procs_{kCurrentHandleProcsVersion,
             7,
             HandleNew,
             HandleDispose,
             HandleGetSize,
             HandleSetSize,
             HandleLock,
             HandleUnlock,
             HandleSpace} {}

HandleService::~HandleService() {
    // The global is cleared only when it still points here, so destroying a service that isn't
    // active leaves the routing to another one alone.
    if (g_handles == this) g_handles = nullptr;
}

Handle HandleService::New(int64_t size) { return pool_.New(size); }

void HandleService::Dispose(Handle h) {
    if (BlockPool::Block* b = pool_.Find(h)) pool_.Delete(b);
}

int64_t HandleService::Size(Handle h) const {
    const BlockPool::Block* b = pool_.Find(h);
    return b ? b->size : 0;
}

// Shrinking only lowers the recorded size and keeps the allocation, so it is allowed while locked.
// A later growth copies only the current size, so bytes cut off by a shrink come back as zeros.
// For example, growing from 10 to 16 copies 10 bytes, and bytes 10 to 15 are calloc's zeros.
OSErr HandleService::SetSize(Handle h, int64_t newSize) {
    BlockPool::Block* b = pool_.Find(h);
    if (!b || newSize < 0) return memFullErr;
    if (newSize == b->size) return noErr;
    // A locked block must not move: its pointer is in the filter's hands.
    if (b->locks > 0 && newSize > b->size) return memFullErr;
    if (newSize < b->size) {
        b->size = newSize;
        return noErr;
    }
    uint8_t* grown = ZeroedBytes(newSize);
    if (!grown) return memFullErr;
    std::memcpy(grown, b->data, static_cast<size_t>(b->size));
    std::free(b->data);
    b->data = grown;
    b->size = newSize;
    return noErr;
}

void* HandleService::Lock(Handle h) { return pool_.Lock(h); }
void HandleService::Unlock(Handle h) { pool_.Unlock(h); }

bool HandleService::IsLive(Handle h) const { return pool_.Find(h) != nullptr; }

Handle HandleService::FromBytes(const std::vector<uint8_t>& bytes) {
    // An empty vector still makes a live zero-size handle; null comes back only when allocation
    // fails.
    BlockPool::Block* b = pool_.New(static_cast<int64_t>(bytes.size()));
    if (b && !bytes.empty()) std::memcpy(b->data, bytes.data(), bytes.size());
    return b;
}

std::vector<uint8_t> HandleService::Bytes(Handle h) const {
    const BlockPool::Block* b = pool_.Find(h);
    if (!b) return {};
    return std::vector<uint8_t>(b->data, b->data + b->size);
}

// Each Activation remembers the pointer it replaced, so nested ones unwind in reverse order and
// the innermost routes the calls.
HandleService::Activation::Activation(HandleService& service) : previous_(g_handles) { g_handles = &service; }
HandleService::Activation::~Activation() { g_handles = previous_; }

// ---------------------------------------------------------------- buffers

BufferService::BufferService(int64_t maxSpace)
    : maxSpace_(maxSpace),
      procs_{kCurrentBufferProcsVersion, 5, BufferAllocate, BufferLock, BufferUnlock, BufferFree, BufferSpace} {}

BufferService::~BufferService() {
    if (g_buffers == this) g_buffers = nullptr;
}

// The id is cleared first, so every failure leaves it null. Zero bytes are allowed. The budget
// counts requested sizes: with 256 MiB allowed and 200 MiB allocated, a request for 60 MiB is
// refused.
OSErr BufferService::Allocate(int64_t size, BufferID* id) {
    if (!id) return memFullErr;
    *id = nullptr;
    if (size < 0 || size > Space()) return memFullErr;
    BlockPool::Block* b = pool_.New(size);
    if (!b) return memFullErr;
    allocated_ += size;
    *id = b;
    return noErr;
}

void* BufferService::Lock(BufferID id) { return pool_.Lock(id); }
void BufferService::Unlock(BufferID id) { pool_.Unlock(id); }

void BufferService::Free(BufferID id) {
    BlockPool::Block* b = pool_.Find(id);
    if (!b) return;
    // Buffers are never resized, so this subtracts the same size Allocate added.
    allocated_ -= b->size;
    pool_.Delete(b);
}

BufferService::Activation::Activation(BufferService& service) : previous_(g_buffers) { g_buffers = &service; }
BufferService::Activation::~Activation() { g_buffers = previous_; }

// For example, 16 GiB of physical memory gives 8 GiB. 300 MiB gives the 256 MiB floor, since half
// of it is only 150 MiB.
int64_t DefaultMaxSpace() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const int64_t floor = int64_t{256} << 20;
    if (pages <= 0 || pageSize <= 0) return floor;
    return std::max(floor, static_cast<int64_t>(pages) * pageSize / 2);
}

} // namespace ondex
