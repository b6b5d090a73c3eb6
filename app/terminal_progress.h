// terminal_progress.h - a progress bar on stderr while a filter runs, and Ctrl-C handling.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>

namespace ondex {

// Draws only when the stream is a terminal; Finish ends the line it drew.
class TerminalProgress {
public:
    explicit TerminalProgress(std::string label, int fd = 2);
    ~TerminalProgress() { Finish(); }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void Update(int32_t done, int32_t total);
    void Finish();

private:
    std::string label_;
    int fd_;
    bool enabled_;
    bool drawn_ = false;
    int lastPercent_ = -1;
};

// While alive, Ctrl-C, SIGTERM and SIGHUP alike stop the command. Inside a Cooperative
// scope (a filter run, which polls Requested()) the first one only sets Requested(); a
// second one, or any outside such a scope (reading, encoding), removes the temporary files
// and ends the program by that signal at once: a shell sees 128 + the signal.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    static bool Requested();
    // The exit status of a run the signal stopped: 128 + the signal, 130 before any.
    static int CancelledStatus();

    // While alive, stop signals wait: for work whose files no handler can clean up (the
    // module's own temporary file), which then ends as a whole before they act.
    class Held {
    public:
        Held();
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        sigset_t previous_;
    };

    class Cooperative {
    public:
        Cooperative();
        ~Cooperative();
        Cooperative(const Cooperative&) = delete;
        Cooperative& operator=(const Cooperative&) = delete;
    };
};

} // namespace ondex
