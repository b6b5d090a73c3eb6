// descriptor_procs.h - the read (18) and write (16) descriptor procedures over Descriptor.
//
// Reading walks every item of the descriptor in order; closing reports errMissingParameter
// when a key of the filter's key list never came up. Long, double, enumeration, boolean and
// text are stored; every other kind answers errNotImplemented.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/descriptor_store.h"
#include "app/host_memory.h"

namespace ondex {

class DescriptorService {
public:
    explicit DescriptorService(HandleService& handles);
    ~DescriptorService();
    DescriptorService(const DescriptorService&) = delete;
    DescriptorService& operator=(const DescriptorService&) = delete;

    ReadDescriptorProcs* ReadProcs() { return &readProcs_; }
    WriteDescriptorProcs* WriteProcs() { return &writeProcs_; }

    // A descriptor in a new handle of the handle service, and back.
    Handle ToHandle(const Descriptor& d);
    std::optional<Descriptor> FromHandle(Handle h) const;

    size_t OpenTokens() const { return readers_.size() + writers_.size(); }

    class Activation {
    public:
        explicit Activation(DescriptorService& service);
        ~Activation();
        Activation(const Activation&) = delete;
        Activation& operator=(const Activation&) = delete;

    private:
        DescriptorService* previous_;
    };

    // ---- what the procedures do, on this instance ----
    struct ReadToken;
    struct WriteToken;
    PIReadDescriptor OpenRead(Handle descriptor, const uint32_t* keyArray);
    OSErr CloseRead(PIReadDescriptor token);
    bool NextKey(PIReadDescriptor token, uint32_t* key, uint32_t* type, int32_t* flags);
    const DescriptorValue* Current(PIReadDescriptor token) const;
    PIWriteDescriptor OpenWrite();
    OSErr CloseWrite(PIWriteDescriptor token, Handle* newDescriptor);
    OSErr Put(PIWriteDescriptor token, uint32_t key, DescriptorValue value);
    HandleService& Handles() { return handles_; }

private:
    HandleService& handles_;
    std::unordered_map<ReadToken*, std::unique_ptr<ReadToken>> readers_;
    std::unordered_map<WriteToken*, std::unique_ptr<WriteToken>> writers_;
    ReadDescriptorProcs readProcs_;
    WriteDescriptorProcs writeProcs_;
};

} // namespace ondex
