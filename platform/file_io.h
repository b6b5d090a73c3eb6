// file_io.h - byte sinks and sources over files and memory, big-endian words on top
// of them, and replacing a file atomically.
// Writers take a ByteSink and return a status; readers take a ByteSource, so the same
// code serves files on disk, memory buffers in tests and the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Accepts bytes; write returns false when not all of them were taken.
struct ByteSink {
    void* context;
    bool (*write)(void* context, const void* data, size_t size);
};

// Yields bytes; read returns how many it delivered (fewer at the end), skip returns
// false when the source ended before n bytes were passed.
struct ByteSource {
    void* context;
    size_t (*read)(void* context, void* data, size_t size);
    bool (*skip)(void* context, uint64_t n);
};

ByteSink FileSink(FILE* file);
ByteSource FileSource(FILE* file);

// Appends to *out.
ByteSink VectorSink(std::vector<uint8_t>* out);

// Reads from a fixed span; the cursor lives in *state.
struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t position;
};
ByteSource MemorySource(MemoryReader* state);

inline bool SinkWrite(ByteSink* sink, const void* data, size_t size) {
    return size == 0 || sink->write(sink->context, data, size);
}
bool WriteWordBE(ByteSink* sink, uint32_t value);
// False (and *value untouched) unless all four bytes were read.
bool ReadWordBE(ByteSource* source, uint32_t* value);
inline bool SourceSkip(ByteSource* source, uint64_t n) { return n == 0 || source->skip(source->context, n); }

// A file written under a temporary name beside its final path and renamed over it
// only when complete, so a failed write never destroys the previous file. The temporary
// name is hidden and carries kTempMarker; the file is locked (flock) while it is open, so
// that a later run can tell the leftovers of a killed one from files still being written.
constexpr const char* kTempMarker = ".ondex-";
// A killed run's leftover carries the final name's extension: lists of files skip it.
inline bool IsTemporaryFileName(const char* name) { return name[0] == '.' && std::strstr(name, kTempMarker); }
struct AtomicFile {
    FILE* file = nullptr;
    std::string tempPath;
    std::string finalPath;
    int error = 0; // errno of the failure, for messages
    // The committed file's mode; 0: the replaced file's, or what a plain create would give.
    unsigned mode = 0;
    uint64_t written = 0, flushing = 0; // bytes through AtomicFileSink; of them, sent to disk
};
// Writes into the file, sending its bytes on to the disk every few megabytes as it goes:
// the sync before the rename, which no stop signal can cut short, then has little left to
// do. For large files; the file must stay where it is while the sink is used.
ByteSink AtomicFileSink(AtomicFile* f);
// False when the target is a folder or the temporary file cannot be created (no file is
// touched). keepExtension puts the target's extension last in the temporary name, for
// writers that choose the format by it.
bool AtomicFileOpen(AtomicFile* f, const char* path, bool keepExtension = false);
// Flushes, syncs, sets the mode and renames the file; false (and the temporary removed)
// on any failure, a stream write that failed included. Writers may have rewritten the
// temporary file by name in the meantime.
bool AtomicFileCommit(AtomicFile* f);
// The two halves of AtomicFileCommit, for several files renamed together: Seal does all
// but the rename (false, and the temporary removed, on a failure); after the caller's
// rename, Close lets the file go (and its lock) without touching either name.
bool AtomicFileSeal(AtomicFile* f);
void AtomicFileClose(AtomicFile* f);
// Closes and removes the temporary file; the final path is left as it was.
void AtomicFileAbort(AtomicFile* f);

// Removes from folder the temporary files of runs that ended before they could: no one
// holds their lock and they are older than a minute. Returns how many went.
int RemoveStaleTemporaryFiles(const std::string& folder);
