#include "app/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ondex {

namespace {

std::string CannotWrite(const std::string& target, int err) {
    return "cannot write " + target + ": " + (err == EISDIR ? "it is a folder" : std::strerror(err));
}

} // namespace

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Begin(const std::string& target, std::string* error) {
    Abandon();
    target_ = target;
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

bool AtomicFile::Commit(std::string* error) {
    if (file_.tempPath.empty()) {
        *error = "cannot write " + target_ + ": no temporary file";
        return false;
    }
    if (!AtomicFileCommit(&file_)) {
        *error = CannotWrite(target_, file_.error);
        return false;
    }
    return true;
}

void AtomicFile::Abandon() { AtomicFileAbort(&file_); }

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    AtomicFile file;
    return file.Begin(path, error) && file.Write(bytes.data(), bytes.size(), error) && file.Commit(error);
}

} // namespace ondex
