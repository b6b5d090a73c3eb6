#include "app/terminal_progress.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "app/atomic_file.h"

namespace ondex {

namespace {

constexpr int kBarWidth = 30;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_signal = 0;      // the first stop signal received
volatile sig_atomic_t g_signals = 0;     // how many arrived
volatile sig_atomic_t g_cooperative = 0; // a filter run polls Requested()
struct sigaction g_previous[std::size(kStopSignals)];

void OnStopSignal(int signal) {
    if (g_signal == 0) g_signal = signal;
    g_signals = g_signals + 1;
    if (g_cooperative && g_signals == 1) return; // the filter stops at its next poll
    // Nothing polls, or the filter did not stop: end now, by this signal, leaving no
    // temporary file. The signal is blocked in here and kills us once the handler returns.
    RemoveOpenTemporaryFiles();
    static const char kNote[] = "ondex: stopped, nothing written\n";
    if (write(2, kNote, sizeof kNote - 1) < 0) {}
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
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
    g_signal = 0;
    g_signals = 0;
    g_cooperative = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kStopSignals) sigaddset(&action.sa_mask, s);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
        sigaction(kStopSignals[i], nullptr, &g_previous[i]);
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (g_previous[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &action, nullptr);
    }
}

InterruptGuard::~InterruptGuard() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &g_previous[i], nullptr);
}

bool InterruptGuard::Requested() { return g_signal != 0; }

int InterruptGuard::CancelledStatus() { return g_signal != 0 ? 128 + g_signal : 130; }

InterruptGuard::Held::Held() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : kStopSignals) sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, &previous_);
}

InterruptGuard::Held::~Held() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

InterruptGuard::Cooperative::Cooperative() { g_cooperative = 1; }

InterruptGuard::Cooperative::~Cooperative() { g_cooperative = 0; }

} // namespace ondex
