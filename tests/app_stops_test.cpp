// The `ondex` program stopped at every step: SIGINT delivered under strace as a chosen
// system call begins, from the first call of the run to its last renames. Each time the
// run ends with 130, leaves no temporary file, and either keeps every old output or (once
// the outputs began to go in place) has the whole new set; what it says is true, up to
// the listing of the files written.
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "cli_harness.h"
#include "strace_harness.h"

namespace fs = std::filesystem;
using namespace cli_test;

namespace {

// The calls that mark the steps: loading and reading (openat, read), encoding (write,
// pwrite64), putting files in place (fsync, rename*), and the handler's arrival
// (rt_sigaction). Only calls made the same number of times in every run: a thread's
// futex and mmap counts follow the scheduling, so the n-th of them may never come.
constexpr const char* kCalls = "openat,read,write,pwrite64,fsync,rename,renameat2,rt_sigaction";
// Stops spread evenly over the calls after the handler's arrival, besides one at the very
// first call and one at each of the last renames: the outputs' and the one before them.
constexpr size_t kSpread = 6;

using Files = std::map<std::string, std::optional<std::string>>;

class HostStops : public CliTest {
protected:
    std::vector<std::string> State() const { return {"ONDEX_SCRATCH=" + Path("state")}; }
    Files Keep(const std::vector<std::string>& names) const {
        Files kept;
        for (const std::string& f : names) kept[f] = Exists(Path(f)) ? std::optional(Slurp(Path(f))) : std::nullopt;
        return kept;
    }
    void Put(const Files& kept) const {
        if (kept.count("web_images/overlay.jpg") && !kept.at("web_images/overlay.jpg"))
            fs::remove_all(Path("web_images")); // a first gallery's: made by the run under test
        for (const auto& [f, bytes] : kept) {
            if (bytes)
                std::ofstream(Path(f), std::ios::binary | std::ios::trunc) << *bytes;
            else
                fs::remove(Path(f));
        }
    }
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> found;
        for (const char* sub : {"", "state/", "web_images/"})
            for (const std::string& name : Entries(Path(sub)))
                if (name[0] == '.' && name.find(".ondex-") != std::string::npos) found.push_back(sub + name);
        return found;
    }
};

TEST_F(HostStops, EveryStepEndsWith130AndTheOldOutputsOrTheWholeNewSet) {
    if (const std::string why = StraceMissing(); !why.empty()) GTEST_SKIP() << why;
    const std::string in = WriteScene("in.png", 48, 32);
    fs::create_directories(Path("p"));
    for (const char* glue : {"screen", "overlay"})
        ASSERT_EQ(Run({"apply", in, "x.png", "--set", std::string("glue=") + glue, "--save-settings",
                       std::string("p/") + glue + ".z8e"},
                      State())
                      .status,
                  0);
    fs::create_directories(Path("p1"));
    fs::copy_file(Path("p/screen.z8e"), Path("p1/screen.z8e"));
    const struct {
        const char* what;
        std::vector<std::string> before, after; // complete runs with different results
        std::vector<std::string> outputs;       // put in place together
    } commands[] = {
        {"apply",
         {"apply", in, "out.png", "--set", "horizon=70", "--save-settings", "s.z8e", "--record", "r.json"},
         {"apply", in, "out.png", "--set", "horizon=30", "--save-settings", "s.z8e", "--record", "r.json"},
         {"out.png", "s.z8e", "r.json"}},
        {"export-psd",
         {"export-psd", in, "out.psd", "--set", "horizon=70"},
         {"export-psd", in, "out.psd", "--set", "horizon=30"},
         {"out.psd"}},
        {"sheet",
         {"sheet", in, "sheet.png", "--size", "16"},
         {"sheet", in, "sheet.png", "--size", "20"},
         {"sheet.png"}},
        {"demo", {"demo", "demo.png"}, {"demo", "demo.png"}, {"demo.png"}},
        {"first gallery", {"--help"}, {"gallery", "p", "page.html"}, {"page.html", "web_images/overlay.jpg"}},
        {"gallery",
         {"gallery", "p1", "page.html"},
         {"gallery", "p", "page.html"},
         {"page.html", "web_images/overlay.jpg"}},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.what);
        fs::remove(Path("demo.png")); // demo's old output: none
        if (c.what != std::string("demo")) {
            ASSERT_EQ(Run(c.before, State()).status, 0);
        }
        const Files old = Keep(c.outputs);
        std::vector<std::string> command{ONDEX_BINARY};
        command.insert(command.end(), c.after.begin(), c.after.end());
        const Outcome clean = Run(StraceArgs(kCalls, Path("calls.log"), "", command), State(), StracePath());
        ASSERT_EQ(clean.status, 0) << clean.err;
        const Files fresh = Keep(c.outputs);
        ASSERT_NE(fresh, old);
        const std::vector<TracedCall> calls = ReadStraceLog(Path("calls.log"));
        ASSERT_GT(calls.size(), size_t{kSpread});
        size_t handled = 0;
        while (handled < calls.size() && calls[handled].line.find("(SIGINT, {sa_handler=0x") == std::string::npos)
            ++handled;
        ASSERT_LT(handled, calls.size()) << "no handler for SIGINT";
        std::set<size_t> stops{0, calls.size() - 1};
        for (size_t i = 0; i < kSpread; ++i) stops.insert(handled + i * (calls.size() - handled) / kSpread);
        // Every rename, the module's and ours, and the listing of the files written.
        std::set<size_t> listing;
        for (size_t i = handled; i < calls.size(); ++i) {
            if (calls[i].name.rfind("rename", 0) == 0) stops.insert(i);
            if (calls[i].name == "write" && calls[i].fd == 1) stops.insert(i), listing.insert(i);
        }
        ASSERT_FALSE(listing.empty());
        int whole = 0; // stops that found the new set in place
        for (size_t i : stops) {
            const TracedCall& at = calls[i];
            SCOPED_TRACE("stopped at " + at.name + " #" + std::to_string(at.nth) + ": " + at.line);
            Put(old);
            const Outcome o =
                Run(StraceArgs(kCalls, "/dev/null", at.name + ":signal=SIGINT:when=" + std::to_string(at.nth), command),
                    State(), StracePath());
            EXPECT_EQ(o.status, 130) << o.err;
            EXPECT_EQ(Temporaries(), std::vector<std::string>{});
            const Files now = Keep(c.outputs);
            EXPECT_TRUE(now == old || now == fresh);
            // Silent when the stop came before the handler or after the command's end.
            if (now != old) {
                EXPECT_EQ(o.err.find("nothing written"), std::string::npos) << o.err;
            }
            if (now != fresh) {
                EXPECT_EQ(o.err.find("stopped after"), std::string::npos) << o.err;
                if (c.what == std::string("first gallery")) {
                    EXPECT_FALSE(fs::exists(Path("web_images"))) << "its folder was left";
                }
            }
            if (listing.count(i)) {
                EXPECT_EQ(now, fresh);
                EXPECT_NE(o.err.find("stopped after " + c.outputs[0]), std::string::npos) << o.err;
            }
            whole += now == fresh;
        }
        // The renames were reached, and a stop during them let them finish.
        EXPECT_GT(whole, 0);
        Put(fresh);
    }
}

} // namespace
