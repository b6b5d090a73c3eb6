// file_io.cpp - byte sinks and sources, big-endian words, atomic file replacement.
#include "platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/byte_order.h"

namespace {

bool FileWrite(void* context, const void* data, size_t size) {
    return std::fwrite(data, 1, size, static_cast<FILE*>(context)) == size;
}

size_t FileRead(void* context, void* data, size_t size) {
    return std::fread(data, 1, size, static_cast<FILE*>(context));
}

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

ByteSink AtomicFileSink(AtomicFile* f) {
    constexpr uint64_t kStep = 4 << 20;
    auto write = [](void* context, const void* data, size_t size) {
        AtomicFile* f = static_cast<AtomicFile*>(context);
        if (std::fwrite(data, 1, size, f->file) != size) return false;
        f->written += size;
        if (f->written - f->flushing >= kStep) {
            if (std::fflush(f->file) != 0) return false;
            // The step before is waited for, so no more than two are ever on their way.
            const int fd = fileno(f->file);
            sync_file_range(fd, 0, static_cast<off64_t>(f->flushing),
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            sync_file_range(fd, static_cast<off64_t>(f->flushing), 0, SYNC_FILE_RANGE_WRITE);
            f->flushing = f->written;
        }
        return true;
    };
    return ByteSink{f, write};
}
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

namespace {

mode_t DefaultMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A hidden ".name.ondex-XXXXXX" beside the path, the extension last when it is kept, so a
// leftover of a killed run never passes for a real file; *suffix is the length after the X's.
std::string TempPattern(const std::string& path, bool keepExtension, int* suffix) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = path.substr(dir.size());
    const size_t dot = base.rfind('.');
    const std::string ext = !keepExtension || dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    *suffix = static_cast<int>(ext.size());
    return dir + "." + base.substr(0, base.size() - ext.size()) + kTempMarker + "XXXXXX" + ext;
}

} // namespace

bool AtomicFileOpen(AtomicFile* f, const char* path, bool keepExtension) {
    f->file = nullptr;
    f->error = 0;
    f->written = f->flushing = 0;
    f->tempPath.clear();
    f->finalPath = path;
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
        f->error = EISDIR;
        return false;
    }
    if (f->finalPath.empty() || f->finalPath.back() == '/') { // no file name
        f->error = ENOENT;
        return false;
    }
    int suffix;
    std::string temp = TempPattern(f->finalPath, keepExtension, &suffix);
    int fd = mkstemps(temp.data(), suffix);
    if (fd < 0) {
        f->error = errno;
        return false;
    }
    flock(fd, LOCK_EX); // released by the system however the run ends
    f->file = fdopen(fd, "wb");
    if (!f->file) {
        f->error = errno;
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    f->tempPath = temp;
    return true;
}

bool AtomicFileSeal(AtomicFile* f) {
    if (!f->file) {
        AtomicFileAbort(f);
        f->error = EBADF;
        return false;
    }
    int err = 0;
    auto fail = [&err](int e) {
        if (err == 0) err = e != 0 ? e : EIO;
    };
    if (std::fflush(f->file) != 0) fail(errno);
    if (std::ferror(f->file)) fail(EIO);
    if (err == 0) {
        // By name, for writers that replaced the file rather than writing into ours.
        const int fd = open(f->tempPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || fsync(fd) != 0) fail(errno);
        if (fd >= 0) close(fd);
    }
    if (err == 0) {
        // mkstemp gives 0600; keep the mode a replaced file had, else what a plain create would give.
        struct stat old;
        const mode_t mode = f->mode != 0                                                    ? f->mode
                            : stat(f->finalPath.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777)
                                                                                            : DefaultMode();
        if (chmod(f->tempPath.c_str(), mode) != 0) fail(errno);
    }
    if (err != 0) {
        AtomicFileAbort(f);
        f->error = err;
        return false;
    }
    return true;
}

void AtomicFileClose(AtomicFile* f) {
    // Closed only now, so the lock covers the file until it has its final name. The data
    // is already on disk; a late close error changes nothing.
    if (f->file) std::fclose(f->file);
    f->file = nullptr;
    f->tempPath.clear();
}

bool AtomicFileCommit(AtomicFile* f) {
    if (!AtomicFileSeal(f)) return false;
    f->error = std::rename(f->tempPath.c_str(), f->finalPath.c_str()) == 0 ? 0 : errno;
    if (f->error != 0) unlink(f->tempPath.c_str());
    AtomicFileClose(f);
    return f->error == 0;
}

void AtomicFileAbort(AtomicFile* f) {
    // Unlinked while still locked, so no cleaner takes it for a leftover meanwhile.
    if (!f->tempPath.empty()) unlink(f->tempPath.c_str());
    if (f->file) std::fclose(f->file);
    f->file = nullptr;
    f->tempPath.clear();
}

int RemoveStaleTemporaryFiles(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    const time_t cutoff = time(nullptr) - 60;
    int removed = 0;
    while (const dirent* e = readdir(dir)) {
        if (!IsTemporaryFileName(e->d_name)) continue;
        struct stat st;
        if (fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_mtime > cutoff)
            continue;
        const int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && unlinkat(dirfd(dir), e->d_name, 0) == 0) ++removed;
        close(fd);
    }
    closedir(dir);
    return removed;
}
