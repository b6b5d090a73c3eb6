#include "app/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

namespace ondex {

namespace {

bool EndsWith(const char* text, size_t length, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return length >= n && std::memcmp(text + length - n, suffix, n) == 0;
}

// True when the process holds `fd` open for writing (the "flags:" line of its fdinfo, in octal).
bool OpenForWriting(int fdinfo, const char* fd) {
    const int info = openat(fdinfo, fd, O_RDONLY | O_CLOEXEC);
    if (info < 0) return false;
    char text[256];
    const ssize_t n = read(info, text, sizeof text - 1);
    close(info);
    if (n <= 0) return false;
    text[n] = '\0';
    const char* flags = std::strstr(text, "flags:");
    if (!flags) return false;
    flags += 6;
    while (*flags == ' ' || *flags == '\t') ++flags;
    unsigned value = 0;
    while (*flags >= '0' && *flags <= '7') value = value * 8 + static_cast<unsigned>(*flags++ - '0');
    return (value & O_ACCMODE) != O_RDONLY;
}

// Leftovers of killed runs beside our outputs go once they are old and unlocked, once per
// folder and run.
void ClearLeftoversBeside(const std::string& target) {
    static std::set<std::string> cleared;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    if (cleared.insert(folder).second) RemoveStaleTemporaryFiles(folder);
}

std::string CannotWrite(const std::string& target, int err) {
    return "cannot write " + target + ": " + (err == EISDIR ? "it is a folder" : std::strerror(err));
}

} // namespace

// Every temporary file of a write under way is open for writing in this process, ours
// and the module's alike (its files beside ours, its pages and pictures), until renamed.
// A file the module renamed over our temporary name shows as our descriptor's "(deleted)"
// name: that name is still ours to remove. Files open only for reading (a leftover of
// another run being checked) are not touched.
void RemoveOpenTemporaryFiles() {
    const int fds = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fdinfo = open("/proc/self/fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds >= 0 && fdinfo >= 0) {
        struct Entry {
            uint64_t inode;
            int64_t offset;
            unsigned short length;
            unsigned char type;
            char name[1];
        };
        alignas(8) char buffer[4096];
        long n;
        while ((n = syscall(SYS_getdents64, fds, buffer, sizeof buffer)) > 0) {
            for (long at = 0; at < n;) {
                const Entry* e = reinterpret_cast<const Entry*>(buffer + at);
                at += e->length;
                char path[4096];
                const ssize_t length = readlinkat(fds, e->name, path, sizeof path - 1);
                if (length <= 0) continue;
                size_t end = static_cast<size_t>(length);
                if (EndsWith(path, end, " (deleted)")) end -= std::strlen(" (deleted)");
                path[end] = '\0';
                const char* slash = std::strrchr(path, '/');
                if (path[0] == '/' && IsTemporaryFileName(slash + 1) && OpenForWriting(fdinfo, e->name)) unlink(path);
            }
        }
    }
    if (fds >= 0) close(fds);
    if (fdinfo >= 0) close(fdinfo);
}

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Begin(const std::string& target, std::string* error) {
    Abandon();
    target_ = target;
    ClearLeftoversBeside(target);
    if (AtomicFileOpen(&file_, target.c_str(), true)) return true;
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

bool AtomicFile::Seal(std::string* error) {
    if (file_.tempPath.empty()) {
        *error = "cannot write " + target_ + ": no temporary file";
        return false;
    }
    if (!AtomicFileSeal(&file_)) {
        *error = CannotWrite(target_, file_.error);
        return false;
    }
    sealed_ = true;
    return true;
}

bool AtomicFile::Commit(std::string* error) { return CommitTogether({this}, error); }

void AtomicFile::Abandon() {
    AtomicFileAbort(&file_);
    sealed_ = false;
}

bool CommitTogether(const std::vector<AtomicFile*>& files, std::string* error) {
    for (AtomicFile* f : files) {
        if (!f->sealed_ && !f->Seal(error)) {
            for (AtomicFile* g : files) g->Abandon();
            return false;
        }
    }
    // How each target got its new file, for taking it back.
    enum class Put { kSwapped, kCreated, kReplaced };
    std::vector<Put> done;
    int err = 0;
    for (AtomicFile* f : files) {
        const char* temp = f->file_.tempPath.c_str();
        const char* target = f->target_.c_str();
        struct stat st;
        if (lstat(target, &st) != 0) {
            if (std::rename(temp, target) != 0)
                err = errno;
            else
                done.push_back(Put::kCreated);
        } else if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
            done.push_back(Put::kSwapped); // the old file now has the temporary name
        } else if (errno != EINVAL && errno != ENOSYS) {
            err = errno;
        } else if (std::rename(temp, target) != 0) { // a file system that cannot swap
            err = errno;
        } else {
            done.push_back(Put::kReplaced);
        }
        if (err != 0) {
            *error = CannotWrite(f->target_, err);
            break;
        }
    }
    if (err == 0) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (done[i] == Put::kSwapped) unlink(files[i]->file_.tempPath.c_str());
            AtomicFileClose(&files[i]->file_);
            files[i]->sealed_ = false;
        }
        return true;
    }
    std::vector<std::string> kept; // new files that could not be taken back
    for (size_t i = done.size(); i-- > 0;) {
        const char* temp = files[i]->file_.tempPath.c_str();
        const char* target = files[i]->target_.c_str();
        const bool back = done[i] == Put::kSwapped   ? renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) == 0
                          : done[i] == Put::kCreated ? std::rename(target, temp) == 0
                                                     : false;
        if (!back) {
            kept.insert(kept.begin(), files[i]->target_);
            AtomicFileClose(&files[i]->file_); // its temporary name is gone or is the old file's
        }
    }
    for (AtomicFile* f : files) f->Abandon();
    for (size_t i = 0; i < kept.size(); ++i) *error += (i == 0 ? "; already replaced: " : ", ") + kept[i];
    return false;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    AtomicFile file;
    return file.Begin(path, error) && file.Write(bytes.data(), bytes.size(), error) && file.Commit(error);
}

} // namespace ondex
