#include "app/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace ondex {

namespace {

// The temporary files open now, where a signal handler can reach them: fixed slots, a
// path each, marked in use only once the path is complete. The module writes a file of
// ours through a temporary file of its own beside it, named from ours ("." + our name +
// kTempMarker + 6 characters); the slot keeps that prefix and its folder open to find it.
constexpr int kTempSlots = 16;
struct TempSlot {
    char path[4096];
    char derivedPrefix[512];
    int folder;
    volatile sig_atomic_t used;
};
TempSlot g_temps[kTempSlots];

void Register(const std::string& path) {
    if (path.size() >= sizeof g_temps[0].path) return;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string prefix = "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + kTempMarker;
    for (TempSlot& slot : g_temps) {
        if (slot.used) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.derivedPrefix[0] = '\0';
        if (prefix.size() < sizeof slot.derivedPrefix)
            std::memcpy(slot.derivedPrefix, prefix.c_str(), prefix.size() + 1);
        slot.folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        slot.used = 1;
        return;
    }
}

void Unregister(const std::string& path) {
    for (TempSlot& slot : g_temps)
        if (slot.used && path == slot.path) {
            slot.used = 0;
            if (slot.folder >= 0) close(slot.folder);
        }
}

bool StartsWith(const char* name, const char* prefix) {
    while (*prefix)
        if (*name++ != *prefix++) return false;
    return true;
}

// Async-signal-safe: reads the folder with the raw system call, no allocation.
void RemoveDerivedFiles(const TempSlot& slot) {
    if (slot.folder < 0 || slot.derivedPrefix[0] == '\0' || lseek(slot.folder, 0, SEEK_SET) != 0) return;
    struct Entry {
        uint64_t inode;
        int64_t offset;
        unsigned short length;
        unsigned char type;
        char name[1];
    };
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, slot.folder, buffer, sizeof buffer);
        if (n <= 0) return;
        for (long at = 0; at < n;) {
            const Entry* e = reinterpret_cast<const Entry*>(buffer + at);
            if (StartsWith(e->name, slot.derivedPrefix)) unlinkat(slot.folder, e->name, 0);
            at += e->length;
        }
    }
}

std::string CannotWrite(const std::string& target, int err) {
    return "cannot write " + target + ": " + (err == EISDIR ? "it is a folder" : std::strerror(err));
}

} // namespace

void RemoveOpenTemporaryFiles() {
    for (TempSlot& slot : g_temps)
        if (slot.used) {
            unlink(slot.path);
            RemoveDerivedFiles(slot);
        }
}

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Begin(const std::string& target, std::string* error) {
    Abandon();
    target_ = target;
    if (AtomicFileOpen(&file_, target.c_str(), true)) {
        Register(file_.tempPath);
        return true;
    }
    if (file_.error != EISDIR && (target.empty() || target.back() == '/')) {
        *error = "cannot write " + target + ": no file name";
    } else {
        *error = CannotWrite(target, file_.error);
    }
    return false;
}

bool AtomicFile::Write(const void* data, size_t size, std::string* error) {
    if (!file_.file) {
        *error = "cannot write " + target_ + ": no temporary file";
        return false;
    }
    if (std::fwrite(data, 1, size, file_.file) != size) {
        *error = CannotWrite(target_, errno);
        return false;
    }
    return true;
}

bool AtomicFile::Commit(std::string* error) {
    if (file_.tempPath.empty()) {
        *error = "cannot write " + target_ + ": no temporary file";
        return false;
    }
    const std::string temp = file_.tempPath;
    const bool committed = AtomicFileCommit(&file_);
    Unregister(temp);
    if (!committed) {
        *error = CannotWrite(target_, file_.error);
        return false;
    }
    return true;
}

void AtomicFile::Abandon() {
    const std::string temp = file_.tempPath;
    AtomicFileAbort(&file_);
    if (!temp.empty()) Unregister(temp);
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    AtomicFile file;
    return file.Begin(path, error) && file.Write(bytes.data(), bytes.size(), error) && file.Commit(error);
}

} // namespace ondex
