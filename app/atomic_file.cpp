#include "app/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ondex {

namespace {

std::string Reason(int err) { return std::strerror(err); }

mode_t DefaultMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Begin(const std::string& target, std::string* error) {
    Abandon();
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "cannot write " + target + ": it is a folder";
        return false;
    }
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        *error = "cannot write " + target + ": no file name";
        return false;
    }
    // Keep the extension last: some writers look at it.
    const size_t dot = base.rfind('.');
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    const std::string stem = base.substr(0, base.size() - ext.size());
    std::string pattern = (dir == "/" ? "" : dir) + "/." + stem + ".ondex-XXXXXX" + ext;
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = mkstemps(buf.data(), static_cast<int>(ext.size()));
    if (fd < 0) {
        *error = "cannot write " + target + ": " + Reason(errno);
        return false;
    }
    target_ = target;
    temp_ = buf.data();
    fd_ = fd;
    return true;
}

bool AtomicFile::Write(const void* data, size_t size, std::string* error) {
    if (fd_ < 0) {
        *error = "cannot write " + target_ + ": no temporary file";
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = "cannot write " + target_ + ": " + Reason(errno);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFile::Commit(std::string* error) {
    if (temp_.empty()) {
        *error = "cannot write " + target_ + ": no temporary file";
        return false;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Writers may have replaced the file by name: flush what is there now.
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        *error = "cannot write " + target_ + ": " + Reason(err);
        Abandon();
        return false;
    }
    ::close(fd);
    struct stat st;
    const mode_t mode = stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : DefaultMode();
    if (chmod(temp_.c_str(), mode) != 0 || rename(temp_.c_str(), target_.c_str()) != 0) {
        *error = "cannot write " + target_ + ": " + Reason(errno);
        Abandon();
        return false;
    }
    temp_.clear();
    return true;
}

void AtomicFile::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    AtomicFile file;
    return file.Begin(path, error) && file.Write(bytes.data(), bytes.size(), error) && file.Commit(error);
}

}  // namespace ondex
