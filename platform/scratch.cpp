// scratch.cpp - locating and creating the scratch folder.
#include "platform/scratch.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// Uses stat, not lstat, so a symlink to a directory counts as a directory; any stat failure, a
// missing path included, gives false.
bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir -p, each missing component with mode 0700.
bool MakeFolders(const std::string& path) {
    // An empty path fails, and a path that is already a directory succeeds without any mkdir,
    // which also ends the recursion.
    if (path.empty() || IsDirectory(path)) return !path.empty();
    // The search starts one character before the end so a trailing slash is skipped: for "/a/b/"
    // it starts at the 'b', finds the '/' at index 2, and the parent is "/a".
    size_t cut = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
    // Parents are made first so mkdir below finds them. A cut at 0 (parent "/") or no slash at all
    // (a single relative component) needs no parent created.
    if (cut != std::string::npos && cut > 0 && !MakeFolders(path.substr(0, cut))) return false;
    if (mkdir(path.c_str(), 0700) == 0) return true;
    // EEXIST means another process made the path between the check and mkdir; that is accepted
    // only if what now exists is a directory.
    return errno == EEXIST && IsDirectory(path);
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // An empty HOME is treated as unset, so the password database is tried next; an empty result
    // means no home is known.
    if (home && *home) return home;
    const passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return {};
}

// Why the folder must not be used: it is not a folder, not ours, or others could plant
// files in it. A symlink of our own to a folder of ours is fine.
std::string FolderProblem(const std::string& folder) {
    struct stat link, st;
    // lstat sees the link itself and stat its target, so both owners are checked: our link to
    // another user's folder is refused, and so is another user's link to our folder.
    if (lstat(folder.c_str(), &link) != 0 || stat(folder.c_str(), &st) != 0) return "cannot be read";
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    const uid_t me = geteuid();
    if (link.st_uid != me || st.st_uid != me) return "belongs to another user";
    // Only the target's mode bits are checked, since a symlink's own permissions are not used.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "is writable by group or others";
    return {};
}

std::string ChosenFolder() {
    std::string folder;
    const char* explicitFolder = std::getenv("ONDEX_SCRATCH");
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    // Precedence is ONDEX_SCRATCH, then an absolute XDG_STATE_HOME, then the home folder. The
    // explicit value is taken as given, even when relative.
    if (explicitFolder && *explicitFolder) {
        folder = explicitFolder;
    } else if (stateHome && *stateHome == '/') { // relative values are invalid by the XDG rules
        folder = stateHome;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        folder += "/ondex";
    } else {
        std::string home = HomeFolder();
        if (home.empty()) return {};
        folder = home + "/.local/state/ondex";
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

} // namespace

std::string ScratchFolderProblem() {
    const std::string folder = ChosenFolder();
    if (folder.empty()) return "no scratch folder: neither ONDEX_SCRATCH, XDG_STATE_HOME nor a home folder is set";
    if (!MakeFolders(folder)) {
        struct stat st;
        // Tells an existing non-folder apart from a failed mkdir, for the message.
        const bool file = stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
        return folder + (file ? ": is not a folder" : ": cannot be created");
    }
    const std::string problem = FolderProblem(folder);
    // An empty problem means the folder is usable; otherwise the folder's path is prefixed to the
    // problem.
    return problem.empty() ? problem : folder + ": " + problem;
}

std::string ScratchFolder() {
    // Each call checks again, creating missing folders as a side effect, and reads the environment
    // again through ChosenFolder.
    if (!ScratchFolderProblem().empty()) return {};
    return ChosenFolder() + '/';
}

int LockScratchFolder() {
    const std::string folder = ScratchFolder();
    if (folder.empty()) return -1;
    // If open fails, its -1 is returned as is. LOCK_EX blocks until every other holder has
    // released the lock.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void UnlockScratchFolder(int lock) {
    // A negative value, as returned on failure, is ignored.
    if (lock >= 0) close(lock); // closing releases the lock
}

std::string ScratchPath(const char* name) {
    std::string folder = ScratchFolder();
    if (folder.empty()) return {};
    // The folder already ends in '/', so name is appended with no separator.
    return folder + name;
}
