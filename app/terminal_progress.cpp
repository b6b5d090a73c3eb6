#include "app/terminal_progress.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "app/atomic_file.h"

namespace ondex {

namespace {

constexpr int kBarWidth = 30;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Lock-free atomics: read and written from handlers on any thread.
std::atomic<int> g_pending{0}; // the first stop signal
// How many hold stop signals off, or kStopping once a handler ends the program: one word,
// so that a holder and a handler on two threads never both go ahead.
constexpr int kStopping = -1;
std::atomic<int> g_holds{0};
struct sigaction g_previous[std::size(kStopSignals)];
char g_note[512] = "ondex: stopped, nothing written\n";
size_t g_noteLength = std::strlen(g_note);
int g_noteFd = 2; // stderr as it was, even while a reader's messages are kept aside
char g_madeFolder[4096] = "";

// Removes the run's temporary files and ends the program by `signal`. Async-signal-safe.
[[noreturn]] void StopNow(int signal) {
    RemoveOpenTemporaryFiles();
    if (g_madeFolder[0] != 0) rmdir(g_madeFolder); // fails, as it should, once a file is in it
    if (write(g_noteFd, g_note, g_noteLength) < 0) {}
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // Blocked in its own handler: unblocked, it ends the process before this returns.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// Another thread is ending the program.
[[noreturn]] void AwaitTheEnd() {
    for (;;) pause();
}

void OnStopSignal(int signal) {
    int none = 0;
    g_pending.compare_exchange_strong(none, signal);
    int holds = 0;
    if (g_holds.compare_exchange_strong(holds, kStopping)) StopNow(g_pending.load());
    if (holds == kStopping) AwaitTheEnd();
    // Held: the last holder acts when it lets go.
}

void SetNote(const std::string& note) {
    g_noteLength = std::min(note.size(), sizeof g_note);
    std::memcpy(g_note, note.data(), g_noteLength);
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

InterruptGuard::InterruptGuard(const std::string& output) {
    g_pending = 0;
    g_holds = 0;
    SetNote("ondex: " + (output.empty() ? "" : output + ": ") + "stopped, nothing written\n");
    if (g_noteFd == 2) g_noteFd = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (g_noteFd < 0) g_noteFd = 2;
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
    g_madeFolder[0] = 0;
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &g_previous[i], nullptr);
}

InterruptGuard::Held::Held() {
    int holds = g_holds.load();
    do {
        if (holds == kStopping) AwaitTheEnd();
    } while (!g_holds.compare_exchange_weak(holds, holds + 1));
}

InterruptGuard::Held::~Held() {
    if (g_holds.fetch_sub(1) != 1 || g_pending.load() == 0) return;
    int none = 0;
    if (g_holds.compare_exchange_strong(none, kStopping)) StopNow(g_pending.load());
    if (none == kStopping) AwaitTheEnd();
}

void InterruptGuard::RemoveFolderOnStop(const std::string& folder) {
    Held held; // never half a path to a handler
    const size_t n = folder.size() < sizeof g_madeFolder ? folder.size() : 0;
    std::memcpy(g_madeFolder, folder.data(), n);
    g_madeFolder[n] = 0;
}

void InterruptGuard::Held::SayOnStop(const std::string& text) { SetNote("ondex: " + text + "\n"); }

bool InterruptGuard::CommitOutputs(const std::vector<AtomicFile*>& files, std::string* error,
                                   const std::string& written) {
    std::vector<std::string> names;
    for (AtomicFile* f : files) {
        if (!f->Seal(error)) {
            for (AtomicFile* g : files) g->Abandon();
            return false;
        }
        names.push_back(f->Target());
    }
    Held held;
    if (!CommitTogether(files, error)) return false;
    std::string list = written;
    for (size_t i = 0; written.empty() && i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    held.SayOnStop("stopped after " + list + (names.size() == 1 ? " was" : " were") + " written");
    return true;
}

} // namespace ondex
