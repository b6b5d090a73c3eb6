// host_memory.h - the handle and buffer services the host offers a filter.
//
// Both hand out zero-filled blocks. The C procedure tables in the filter record carry no
// context argument, so each service routes its procedures to the instance made active
// with an Activation for the duration of a call into the filter.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "platform/plugin_api.h"

namespace ondex {

// The zero-filled blocks behind both services, freed with the pool. A block's address is the
// handle or buffer id the filter holds, so ids not in the pool are recognised and ignored.
class BlockPool {
public:
    struct Block {
        uint8_t* data;
        int64_t size;
        int locks;
    };

    BlockPool() = default;
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    Block* New(int64_t size); // null for a negative size or no memory
    void Delete(Block* b);    // b is live
    Block* Find(void* id) const;
    void* Lock(void* id);
    void Unlock(void* id);
    size_t LiveCount() const { return live_.size(); }

private:
    std::unordered_set<Block*> live_;
};

// Movable blocks that survive between filter calls (globals, parameters, descriptors).
class HandleService {
public:
    HandleService();
    ~HandleService();
    HandleService(const HandleService&) = delete;
    HandleService& operator=(const HandleService&) = delete;

    Handle New(int64_t size);                 // zero-filled; null for a negative size or no memory
    void Dispose(Handle h);                   // ignores null and handles not ours
    int64_t Size(Handle h) const;             // 0 for null or unknown handles
    OSErr SetSize(Handle h, int64_t newSize); // keeps contents, zero-fills growth
    void* Lock(Handle h);                     // pointer valid until the matching Unlock
    void Unlock(Handle h);
    bool IsLive(Handle h) const;
    size_t LiveCount() const { return pool_.LiveCount(); }

    Handle FromBytes(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Bytes(Handle h) const;

    HandleProcs* Procs() { return &procs_; }

    // Routes the procedure table to this service while alive; the innermost one wins.
    class Activation {
    public:
        explicit Activation(HandleService& service);
        ~Activation();
        Activation(const Activation&) = delete;
        Activation& operator=(const Activation&) = delete;

    private:
        HandleService* previous_;
    };

private:
    BlockPool pool_;
    HandleProcs procs_;
};

// Working buffers of a pass, limited to a space budget.
class BufferService {
public:
    explicit BufferService(int64_t maxSpace);
    ~BufferService();
    BufferService(const BufferService&) = delete;
    BufferService& operator=(const BufferService&) = delete;

    OSErr Allocate(int64_t size, BufferID* id); // memFullErr beyond the budget
    void* Lock(BufferID id);
    void Unlock(BufferID id);
    void Free(BufferID id); // ignores null and buffers not ours
    int64_t Space() const { return maxSpace_ - allocated_; }
    size_t LiveCount() const { return pool_.LiveCount(); }

    BufferProcs* Procs() { return &procs_; }

    class Activation {
    public:
        explicit Activation(BufferService& service);
        ~Activation();
        Activation(const Activation&) = delete;
        Activation& operator=(const Activation&) = delete;

    private:
        BufferService* previous_;
    };

private:
    BlockPool pool_;
    int64_t maxSpace_;
    int64_t allocated_ = 0;
    BufferProcs procs_;
};

// Half the physical memory, at least 256 MiB: what the host lets one filter use.
int64_t DefaultMaxSpace();

} // namespace ondex
