#include "app/atomic_file.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ondex {

namespace {

// The temporary files open now, where a signal handler can reach them: fixed slots, a
// path each, marked in use only once the path is complete.
constexpr int kTempSlots = 16;
struct TempSlot {
    char path[4096];
    volatile sig_atomic_t used;
};
TempSlot g_temps[kTempSlots];

void Register(const std::string& path) {
    if (path.size() >= sizeof g_temps[0].path) return;
    for (TempSlot& slot : g_temps) {
        if (slot.used) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.used = 1;
        return;
    }
}

void Unregister(const std::string& path) {
    for (TempSlot& slot : g_temps)
        if (slot.used && path == slot.path) slot.used = 0;
}

std::string CannotWrite(const std::string& target, int err) {
    return "cannot write " + target + ": " + (err == EISDIR ? "it is a folder" : std::strerror(err));
}

} // namespace

void RemoveOpenTemporaryFiles() {
    for (TempSlot& slot : g_temps)
        if (slot.used) unlink(slot.path);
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
