// strace_harness.h - runs of a program under strace, for tests that make one system call
// fail or bring a signal: the calls of a clean run, numbered as strace's `when=` counts
// them (per call name and per thread), and the command line of a run that injects at one.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace cli_test {

// Why runs under strace cannot be made here, for GTEST_SKIP; "" when they can.
inline std::string StraceMissing() {
    if (!Have("strace")) return "strace (Debian package strace) is not installed";
    int status = -1;
    const std::string said = Shell("strace -f -qq --seccomp-bpf -o /dev/null -e trace=write true 2>&1", &status);
    if (status != 0 || !said.empty())
        return "strace cannot trace here (is ptrace allowed? see /proc/sys/kernel/yama/ptrace_scope): " + said;
    return "";
}

// The program to run, for CliTest::Run.
inline std::string StracePath() {
    std::string path = Shell("command -v strace");
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

// One system call of a traced run.
struct TracedCall {
    int tid = 0;
    std::string name; // "write", "close", ...
    int nth = 0;      // among the calls of this name in its thread, from 1: strace's `when=`
    int fd = -1;      // the first argument when it is a descriptor, else -1
    std::string path; // the file that descriptor refers to (-y), "" when there is none
    std::string line; // as logged
};

// The arguments for strace (the program's path and arguments last) that trace `calls`
// ("write,close,..."), log them with descriptors' paths to `log` ("/dev/null" for none),
// and apply `inject`, such as "write:error=ENOSPC:when=3" or "read:signal=SIGINT:when=40"
// ("" for none). Only the traced calls stop the program, which keeps the runs quick; but
// strace 6.1 then delivers no injected signal, so a run that injects one stops at every call.
inline std::vector<std::string> StraceArgs(const std::string& calls, const std::string& log, const std::string& inject,
                                           const std::vector<std::string>& command) {
    std::vector<std::string> args{"-f", "-qq", "-y", "-o", log, "-e", "trace=" + calls};
    if (inject.find("signal=") == std::string::npos) args.insert(args.begin() + 3, "--seccomp-bpf");
    if (!inject.empty()) args.insert(args.end(), {"-e", "inject=" + inject});
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

// The calls of a log that StraceArgs wrote, in its order. A call that another thread
// interrupted counts where it started; its resumption is not a call.
inline std::vector<TracedCall> ReadStraceLog(const std::string& log) {
    static const std::regex call(R"(^(\d+) +(\w+)\((?:(\d+)<([^>]*)>)?)");
    std::vector<TracedCall> calls;
    std::map<std::pair<int, std::string>, int> counts;
    std::istringstream lines(Slurp(log));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, call)) continue; // resumptions, signals, exits
        TracedCall c;
        c.tid = std::stoi(m[1]);
        c.name = m[2];
        c.nth = ++counts[{c.tid, c.name}];
        if (m[3].matched) {
            c.fd = std::stoi(m[3]);
            c.path = m[4];
        }
        c.line = line;
        calls.push_back(std::move(c));
    }
    return calls;
}

} // namespace cli_test
