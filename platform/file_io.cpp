// file_io.cpp - byte sinks and sources, big-endian words, atomic file replacement.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/byte_order.h"

namespace {

bool FileWrite(void* context, const void* data, size_t size) {
    return std::fwrite(data, 1, size, static_cast<FILE*>(context)) == size;
}

size_t FileRead(void* context, void* data, size_t size) { return std::fread(data, 1, size, static_cast<FILE*>(context)); }

bool FileSkip(void* context, uint64_t n) {
    auto* file = static_cast<FILE*>(context);
    // Seeking past the end succeeds on a regular file, so measure against its size.
    long here = std::ftell(file);
    if (here >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
        long end = std::ftell(file);
        if (end >= here && n <= static_cast<uint64_t>(end - here)) {
            return std::fseek(file, here + static_cast<long>(n), SEEK_SET) == 0;
        }
        return false; // left at the end: nothing more to read either way
    }
    uint8_t scratch[4096];
    while (n > 0) {
        size_t chunk = n < sizeof scratch ? static_cast<size_t>(n) : sizeof scratch;
        if (std::fread(scratch, 1, chunk, file) != chunk) return false;
        n -= chunk;
    }
    return true;
}

bool VectorWrite(void* context, const void* data, size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return true;
}

size_t MemoryRead(void* context, void* data, size_t size) {
    auto* m = static_cast<MemoryReader*>(context);
    size_t left = m->size - m->position;
    size_t n = size < left ? size : left;
    if (n > 0) std::memcpy(data, m->data + m->position, n);
    m->position += n;
    return n;
}

bool MemorySkip(void* context, uint64_t n) {
    auto* m = static_cast<MemoryReader*>(context);
    size_t left = m->size - m->position;
    if (n > left) {
        m->position = m->size;
        return false;
    }
    m->position += static_cast<size_t>(n);
    return true;
}

} // namespace

ByteSink FileSink(FILE* file) { return ByteSink{file, FileWrite}; }
ByteSource FileSource(FILE* file) { return ByteSource{file, FileRead, FileSkip}; }
ByteSink VectorSink(std::vector<uint8_t>* out) { return ByteSink{out, VectorWrite}; }
ByteSource MemorySource(MemoryReader* state) { return ByteSource{state, MemoryRead, MemorySkip}; }

bool WriteWordBE(ByteSink* sink, uint32_t value) {
    uint8_t bytes[4];
    PutBE32(bytes, value);
    return SinkWrite(sink, bytes, 4);
}

bool ReadWordBE(ByteSource* source, uint32_t* value) {
    uint8_t bytes[4];
    if (source->read(source->context, bytes, 4) != 4) return false;
    *value = GetBE32(bytes);
    return true;
}

bool AtomicFileOpen(AtomicFile* f, const char* path) {
    f->file = nullptr;
    f->finalPath = path;
    f->tempPath = f->finalPath + ".XXXXXX";
    int fd = mkstemp(f->tempPath.data());
    if (fd < 0) {
        f->tempPath.clear();
        return false;
    }
    // mkstemp gives 0600; keep the mode a replaced file had, else what a plain create would give.
    mode_t mode;
    struct stat old;
    if (stat(path, &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    f->file = fdopen(fd, "wb");
    if (!f->file) {
        close(fd);
        unlink(f->tempPath.c_str());
        f->tempPath.clear();
        return false;
    }
    return true;
}

bool AtomicFileCommit(AtomicFile* f) {
    if (!f->file) return false;
    bool ok = std::fflush(f->file) == 0;
    ok = ok && fsync(fileno(f->file)) == 0;
    ok = (std::fclose(f->file) == 0) && ok;
    f->file = nullptr;
    ok = ok && std::rename(f->tempPath.c_str(), f->finalPath.c_str()) == 0;
    if (!ok) unlink(f->tempPath.c_str());
    f->tempPath.clear();
    return ok;
}

void AtomicFileAbort(AtomicFile* f) {
    if (f->file) std::fclose(f->file);
    f->file = nullptr;
    if (!f->tempPath.empty()) unlink(f->tempPath.c_str());
    f->tempPath.clear();
}
