// terminal_progress.h - a progress bar on stderr while a filter runs, and Ctrl-C handling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ondex {

class AtomicFile;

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

// While alive, Ctrl-C, SIGTERM and SIGHUP alike end the command at once, whatever step
// they interrupt (reading, the filter's work in the module, encoding): the temporary files
// of the run go, existing outputs stay, and the program ends by that signal, so a shell
// sees 128 + the signal. The module is not asked to stop: some of its steps never poll,
// and a cancelled export would still write its whole document first.
class InterruptGuard {
public:
    // `output` names the run's result in the one line said on stopping.
    explicit InterruptGuard(const std::string& output = "");
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // While alive, a stop signal waits: for short work that must end whole (the module's
    // write of a file no handler could clean up), which then ends before the signal acts.
    // A flag, not a signal mask, so it holds whichever thread the signal is delivered to.
    class Held {
    public:
        Held();
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        // What a stop says from now on, after "ondex: ".
        void SayOnStop(const std::string& text);
    };

    // Puts the run's outputs in place as one: each is first written whole to disk under
    // its temporary name (a stop meanwhile: nothing written), then the renames go together
    // with stop signals held (CommitTogether; microseconds). A stop that came during them
    // ends the program after them, saying which files were written, as any later stop does:
    // every target, or `written` ("page.html and its pictures") when given.
    bool CommitOutputs(const std::vector<AtomicFile*>& files, std::string* error, const std::string& written = "");

    // A folder this run made for its outputs, removed by a stop if nothing was put in it;
    // "" forgets it.
    void RemoveFolderOnStop(const std::string& folder);
};

} // namespace ondex
