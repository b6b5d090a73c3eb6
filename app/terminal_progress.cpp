#include "app/terminal_progress.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

namespace ondex {

namespace {

constexpr int kBarWidth = 30;

volatile sig_atomic_t g_interrupted = 0;
struct sigaction g_previous;

void OnInterrupt(int) {
    if (g_interrupted) {
        // The filter did not stop: a second Ctrl-C ends us the usual way.
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
        return;
    }
    g_interrupted = 1;
}

void WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace

TerminalProgress::TerminalProgress(std::string label, int fd)
    : label_(std::move(label)), fd_(fd), enabled_(isatty(fd) == 1) {}

void TerminalProgress::Update(int32_t done, int32_t total) {
    if (!enabled_ || total <= 0) return;
    const int percent = static_cast<int>(std::clamp<int64_t>(int64_t{done} * 100 / total, 0, 100));
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    const int filled = percent * kBarWidth / 100;
    std::string line = "\r" + label_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarWidth - filled), ' ') + "] ";
    const std::string number = std::to_string(percent);
    line += std::string(3 - number.size(), ' ') + number + "%";
    WriteAll(fd_, line);
    drawn_ = true;
}

void TerminalProgress::Finish() {
    if (drawn_) WriteAll(fd_, "\n");
    drawn_ = false;
}

InterruptGuard::InterruptGuard() {
    g_interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_previous);
}

InterruptGuard::~InterruptGuard() { sigaction(SIGINT, &g_previous, nullptr); }

bool InterruptGuard::Requested() { return g_interrupted != 0; }

} // namespace ondex
