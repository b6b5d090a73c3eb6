// terminal_progress.h - a progress bar on stderr while a filter runs, and Ctrl-C handling.
#pragma once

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

// While alive, the first Ctrl-C only sets Requested(); a second one ends the program as
// Ctrl-C normally does.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    static bool Requested();
};

} // namespace ondex
