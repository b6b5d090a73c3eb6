// xvfb_session.h - what the real-window tests share: a private Xvfb server, programs
// started with a changed environment, short commands run against the display.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace xvfb_test {

inline bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts argv with the environment changed by `set` ("NAME=value") and `unset` names.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& set,
                   const std::vector<std::string>& unset, int stdoutFd = -1, const std::string& stderrPath = "") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = std::find(unset.begin(), unset.end(), name) != unset.end();
        for (const std::string& s : set) drop |= s.substr(0, s.find('=')) == name;
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (stdoutFd >= 0) dup2(stdoutFd, 1);
    if (!stderrPath.empty()) {
        const int fd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, 2);
    }
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

// Output of a short command run through the shell with DISPLAY set.
inline std::string Capture(const std::string& display, const std::string& command) {
    std::string out;
    FILE* p = popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// Waits for a child up to `seconds`; its exit code, or -1 when it is still running.
inline int WaitFor(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// The first window whose title matches `pattern` (xdotool's --name), waiting up to 90 s,
// with its place on the screen; an empty id when none appeared.
struct FoundWindow {
    std::string id;
    int left = 0, top = 0, width = 0, height = 0;
};
inline FoundWindow FindWindow(const std::string& display, const std::string& pattern) {
    FoundWindow w;
    const std::string ids = Capture(display, "timeout 90 xdotool search --sync --name '" + pattern + "' | head -n 1");
    w.id = ids.substr(0, ids.find('\n'));
    if (w.id.empty()) return w;
    const std::string geometry = Capture(display, "xdotool getwindowgeometry " + w.id);
    const size_t pos = geometry.find("Position: "), size = geometry.find("Geometry: ");
    if (pos != std::string::npos) std::sscanf(geometry.c_str() + pos, "Position: %d,%d", &w.left, &w.top);
    if (size != std::string::npos) std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &w.width, &w.height);
    return w;
}

class XvfbSession {
public:
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                     {}, {});
        close(fds[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        char ch;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }
    ~XvfbSession() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace xvfb_test
