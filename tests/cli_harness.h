// cli_harness.h - what the tests of the `ondex` program and of the host's files share: a
// private scratch folder per test, file helpers, and runs of the program with its output
// captured.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/demo_scene.h"
#include "app/image_io.h"

extern char** environ;

namespace cli_test {

struct Outcome {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The standard output of a shell command; *status gets its exit status.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int rc = pclose(p);
        if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

inline bool Have(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Sorted, hidden names included: a temporary file left behind must show.
inline std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A new folder under $ONDEX_SCRATCH, which ctest makes private to each test program; "" on failure.
inline std::string MakeScratchDir(const std::string& prefix) {
    const char* scratch = std::getenv("ONDEX_SCRATCH");
    const std::string base = scratch ? scratch : "/tmp";
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : "";
}

inline void RemoveScratchDir(const std::string& dir) {
    if (dir.empty()) return;
    chmod(dir.c_str(), 0700); // a test may have taken write permission away
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Children run without a display, so that nothing can open a window and wait. In the
// sanitizer build the module's own fallback blocks for its globals and parameters stay
// until the process ends, as a plug-in's globals do; only they are exempt from leak checks.
// `extra` entries ("NAME=value") replace inherited ones of the same name.
inline std::vector<std::string> ChildEnvironment(const std::string& suppressions,
                                                 const std::vector<std::string>& extra) {
    std::vector<std::string> dropped{"DISPLAY=", "WAYLAND_DISPLAY=", "ONDEX_DESKTOP=", "LSAN_OPTIONS="};
    for (const std::string& e : extra) dropped.push_back(e.substr(0, e.find('=') + 1));
    std::vector<std::string> env{"LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (std::none_of(dropped.begin(), dropped.end(), [&](const std::string& d) { return entry.rfind(d, 0) == 0; }))
            env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Pressing Ctrl-C before the program handles it would only kill it and test nothing, so
// watch the process's caught signals for up to five seconds first.
inline bool WaitForHandler(pid_t pid, int signal) {
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    for (int i = 0; i < 500; ++i) {
        std::istringstream lines(Slurp(status));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Each test gets its own folder, named after its suite, removed with all it holds.
// Starts argv in `folder`; its output and suppressions file sit beside the folder.
inline pid_t SpawnIn(const std::string& folder, std::vector<std::string> argv,
                     const std::vector<std::string>& extraEnv) {
    std::vector<char*> cargs;
    for (std::string& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    std::ofstream(folder + ".lsan") << "leak:MovableNew\n";
    std::vector<std::string> env = ChildEnvironment(folder + ".lsan", extraEnv);
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder + ".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder + ".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for a run started by SpawnIn and takes its output.
inline Outcome WaitIn(const std::string& folder, pid_t pid) {
    Outcome o;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = Slurp(folder + ".stdout");
    o.err = Slurp(folder + ".stderr");
    for (const char* name : {".stdout", ".stderr", ".lsan"}) unlink((folder + name).c_str());
    return o;
}

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name());
        ASSERT_FALSE(dir_.empty()) << std::strerror(errno);
    }
    void TearDown() override { RemoveScratchDir(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<std::string> Entries() const { return cli_test::Entries(dir_); }
    static std::vector<std::string> Entries(const std::string& folder) { return cli_test::Entries(folder); }

    std::string dir_;
};

// Runs ONDEX_BINARY inside the scratch folder. Its output and suppressions file sit beside
// the folder, not in it, so that a test can watch the folder while the program runs.
class CliTest : public ScratchTest {
protected:
    // `program` is the built ondex unless a test runs another copy of it.
    pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                const std::string& program = ONDEX_BINARY) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return SpawnIn(dir_, argv, extraEnv);
    }

    Outcome Wait(pid_t pid) { return WaitIn(dir_, pid); }

    Outcome Run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                const std::string& program = ONDEX_BINARY) {
        return Wait(Spawn(args, extraEnv, program));
    }

    // A small landscape as the test's input image.
    std::string WriteScene(const std::string& name, int32_t w = 97, int32_t h = 61) {
        ondex::ImageWriter writer;
        std::string error;
        EXPECT_TRUE(writer.Begin(Path(name), &error)) << error;
        EXPECT_TRUE(writer.Finish(ondex::MakeDemoScene(w, h), &error)) << error;
        return Path(name);
    }

    ondex::Document Read(const std::string& name) {
        ondex::Document doc;
        std::string error;
        EXPECT_TRUE(ondex::ReadDocument(Path(name), &doc, &error)) << error;
        return doc;
    }
};

} // namespace cli_test
