// "Open with the default viewer": xdg-open with the path as its one argument, started
// directly (never through a shell) and detached so that the caller does not wait.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/desktop/common_dialogs.h"

namespace desk {

namespace {

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate =
            (end == start ? std::string(".") : dirs.substr(start, end - start)) + "/" + program;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

bool OpenWithDefaultViewer(const std::string& path) {
    if (path.empty() || !OnPath("xdg-open")) return false;
    // A name starting with '-' would read as an option.
    const std::string arg = path[0] == '-' ? "./" + path : path;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // The grandchild runs the viewer; the child exits at once so that nobody waits
        // for the viewer and no zombie is left behind.
        setsid();
        if (fork() == 0) {
            char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(arg.c_str()), nullptr};
            execvp("xdg-open", argv);
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {}
    // Any other error (ECHILD when SIGCHLD is ignored) leaves the child's status unknown.
    return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace desk
