// Every write of the `ondex` program fails once where it reaches the system: the n-th
// write, fsync, close or rename of a run (strace injects ENOSPC or EIO), for the calls a
// clean run of the same command makes. Whatever fails, each file is its old self or its
// whole new one and nothing temporary is left; a failure that could lose data ends the run
// with a message naming the file and the system's reason, and leaves every file as it was.
//
// ONDEX_WRITE_FAULTS=all fails every call of those kinds on the run's own files and
// standard output, with both errors; by default long runs of writes to one file are
// sampled and each call gets one of the two errors, which keeps the test quick enough for
// CI. Calls on files outside the run's folder (the libraries' and fonts' closes) are never
// failed: nothing of ours is lost there.
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>
#include <tuple>

#include "cli_harness.h"
#include "strace_harness.h"

namespace fs = std::filesystem;
using namespace cli_test;

namespace {

constexpr const char* kFaultCalls = "write,writev,pwrite64,fsync,fdatasync,close,rename,renameat,renameat2";

// The last calls of one kind on one file, always failed each in turn.
constexpr size_t kWholeEnd = 4;

bool Writes(const std::string& name) { return name == "write" || name == "writev" || name == "pwrite64"; }

// A call to fail in the run under test. `harmless`: losing it loses nothing (a close of a file
// only read, or of one whose bytes an fsync puts on disk anyway, or a call on a file outside
// the run's folder), so the run may go on; its files must then be whole.
struct Fault {
    TracedCall call;
    bool harmless = false;
    bool outside = false; // of the run's folder and its standard output
};

// The calls of a clean run worth failing, from its log (openat, flock and fcntl traced as
// well). Calls of one kind on one file beyond `most` are sampled evenly, the first and the
// last kWholeEnd kept. The close of a descriptor that holds a lock is left out: strace fails a call by not
// making it, so the descriptor would stay open and its lock held, which no real close does.
std::vector<Fault> FaultsOf(const std::vector<TracedCall>& calls, const std::string& folder, size_t most) {
    std::map<std::string, size_t> lastSync; // file -> index of its last fsync
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].name == "fsync" || calls[i].name == "fdatasync") lastSync[calls[i].path] = i;
    std::map<std::string, bool> dirty; // a file with bytes not yet synced
    std::map<int, bool> writable;      // descriptors opened for writing
    std::set<int> locked;
    std::map<std::string, std::vector<Fault>> groups; // by kind and file, in order
    std::vector<std::string> order;
    for (size_t i = 0; i < calls.size(); ++i) {
        const TracedCall& c = calls[i];
        if (c.name == "flock" || c.name == "fcntl") {
            if (c.line.find("LOCK_EX") != std::string::npos || c.line.find("LOCK_SH") != std::string::npos ||
                c.line.find("SETLK") != std::string::npos)
                locked.insert(c.fd);
            continue;
        }
        if (c.name == "openat") {
            const size_t eq = c.line.rfind(") = ");
            if (eq != std::string::npos && std::isdigit(static_cast<unsigned char>(c.line[eq + 4])))
                writable[std::stoi(c.line.substr(eq + 4))] =
                    c.line.find("O_WRONLY") != std::string::npos || c.line.find("O_RDWR") != std::string::npos;
            continue;
        }
        Fault f{c};
        const bool standard = c.fd == 1 || c.fd == 2;
        f.outside = !standard && c.path.rfind(folder + "/", 0) != 0 && c.name.rfind("rename", 0) != 0;
        if (Writes(c.name)) dirty[c.path] = true;
        if (c.name == "fsync" || c.name == "fdatasync") dirty[c.path] = false;
        if (c.name == "close") {
            const bool wrote = (!writable.count(c.fd) || writable[c.fd]) && dirty[c.path];
            const bool synced = lastSync.count(c.path) && lastSync[c.path] > i;
            f.harmless = !standard && (!wrote || synced);
            writable.erase(c.fd);
            if (locked.erase(c.fd)) continue;
        }
        f.harmless = f.harmless || f.outside;
        const std::string key = c.name + " " + c.path;
        if (!groups.count(key)) order.push_back(key);
        groups[key].push_back(f);
    }
    std::vector<Fault> faults;
    for (const std::string& key : order) {
        const std::vector<Fault>& g = groups[key];
        const size_t take = std::min(g.size(), most);
        std::set<size_t> picks;
        for (size_t i = 0; i < take; ++i) picks.insert(take == 1 ? 0 : i * (g.size() - 1) / (take - 1));
        // A file's end, where formats write their tables and directories, is taken whole.
        for (size_t k = 1; k <= std::min<size_t>(kWholeEnd, g.size()); ++k) picks.insert(g.size() - k);
        for (const size_t i : picks) faults.push_back(g[i]);
    }
    std::sort(faults.begin(), faults.end(), [](const Fault& a, const Fault& b) {
        return std::tie(a.call.name, a.call.nth) < std::tie(b.call.name, b.call.nth);
    });
    // A call numbered alike in two threads is failed once for both.
    faults.erase(std::unique(faults.begin(), faults.end(),
                             [](const Fault& a, const Fault& b) {
                                 return a.call.name == b.call.name && a.call.nth == b.call.nth;
                             }),
                 faults.end());
    return faults;
}

struct Case {
    const char* what;
    std::vector<std::string> before; // leaves the old files
    std::vector<std::string> after;  // the run under test: the same files, other bytes
    bool sample = false;             // fails the calls every command makes alike (see below)
};

using Files = std::map<std::string, std::string>; // relative path -> bytes

Files All(const std::string& folder) {
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = Slurp(e.path().string());
    return files;
}

ino_t Inode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Whether a gallery's pictures are among `files`: a failed first gallery must not leave
// its pictures' folder behind, even empty.
bool HasPictures(const Files& files) {
    return std::any_of(files.begin(), files.end(), [](const auto& f) { return f.first.rfind("web_images/", 0) == 0; });
}

// Back to `files`: others removed, changed ones rewritten.
void Restore(const std::string& folder, const Files& files) {
    if (!HasPictures(files)) fs::remove_all(folder + "/web_images");
    for (const auto& [name, bytes] : All(folder))
        if (!files.count(name)) fs::remove(folder + "/" + name);
    for (const auto& [name, bytes] : files) {
        const std::string path = folder + "/" + name;
        if (Exists(path) && Slurp(path) == bytes) continue;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
}

// Whether `bytes` are the file `name` as `want` has it. TIFF and EXR stamp the time of
// writing: for them the same size and the same pixels will do.
bool Same(const std::string& folder, const std::string& name, const std::string& bytes, const std::string& want) {
    if (bytes == want) return true;
    const std::string ext = fs::path(name).extension().string();
    if (bytes.size() != want.size() || (ext != ".tif" && ext != ".exr")) return false;
    const std::string a = folder + ".a" + ext, b = folder + ".b" + ext;
    std::ofstream(a, std::ios::binary) << bytes;
    std::ofstream(b, std::ios::binary) << want;
    ondex::Document da, db;
    std::string error;
    const bool same = ondex::ReadDocument(a, &da, &error) && ondex::ReadDocument(b, &db, &error) &&
                      da.width == db.width && da.height == db.height && da.Planes() == db.Planes() &&
                      da.depth == db.depth && da.pixels == db.pixels;
    unlink(a.c_str());
    unlink(b.c_str());
    return same;
}

// argv in `folder`, with its scratch folder inside and its output kept beside it: each case
// has a folder of its own, so that cases run side by side.
Outcome RunIn(const std::string& folder, std::vector<std::string> argv) {
    return WaitIn(folder, SpawnIn(folder, std::move(argv), {"ONDEX_SCRATCH=" + folder + "/state"}));
}

class HostWriteFaults : public CliTest {
protected:
    // `args` of the program under strace, in `folder`.
    Outcome Traced(const std::string& folder, const std::string& calls, const std::string& log,
                   const std::string& inject, std::vector<std::string> args) {
        args.insert(args.begin(), ONDEX_BINARY);
        std::vector<std::string> argv = StraceArgs(calls, log, inject, args);
        argv.insert(argv.begin(), strace_);
        return RunIn(folder, argv);
    }

    // A case's old files, and the new ones of a clean run of `after` (argv after the
    // program); `changed`: the names of the files that differ, which a failure may give.
    void Prepare(const Case& c, const std::string& folder, const std::vector<std::string>& after, Files* old,
                 Files* fresh, std::set<std::string>* changed) {
        fs::create_directories(folder);
        std::vector<std::string> before{ONDEX_BINARY};
        before.insert(before.end(), c.before.begin(), c.before.end());
        Outcome o = RunIn(folder, before);
        ASSERT_EQ(o.status, 0) << o.err;
        *old = All(folder);
        std::map<std::string, ino_t> inodes; // a file written anew, even with the same bytes, has a new one
        for (const auto& [name, bytes] : *old) inodes[name] = Inode(folder + "/" + name);
        o = RunIn(folder, after);
        ASSERT_EQ(o.status, 0) << o.err;
        *fresh = All(folder);
        for (const auto& [name, bytes] : *fresh)
            if (!old->count(name) || old->at(name) != bytes || inodes[name] != Inode(folder + "/" + name))
                changed->insert(fs::path(name).filename().string());
        ASSERT_FALSE(changed->empty());
    }

    // The files after run `o` that failed one call with `error`: each old or whole new; a
    // run that went on (only allowed when `mayPass`) has them all new, one that failed has
    // them all old, unless only the listing failed, and says why, naming the file.
    void Judge(const std::string& folder, const Files& old, const Files& fresh, const std::set<std::string>& changed,
               const Outcome& o, int error, bool mayPass) {
        const Files now = All(folder);
        bool allNew = now.size() == fresh.size(), allOld = now.size() == old.size();
        for (const auto& [name, bytes] : now) {
            const bool isOld = old.count(name) && old.at(name) == bytes;
            const bool isNew = fresh.count(name) && Same(folder, name, bytes, fresh.at(name));
            allNew = allNew && isNew;
            allOld = allOld && isOld;
            EXPECT_TRUE(isOld || isNew) << name << (fresh.count(name) || old.count(name) ? " is damaged" : " was left");
        }
        if (o.status == 0) {
            EXPECT_TRUE(mayPass) << "the failure went unnoticed; " << o.err;
            EXPECT_TRUE(allNew) << "the run succeeded without all its files";
            return;
        }
        EXPECT_EQ(o.status, 1) << o.err;
        // A run's files go in place together: a failure before the listing keeps them all.
        if (o.err.find("standard output") == std::string::npos) {
            EXPECT_TRUE(allOld) << "a failed run changed some of its files: " << o.err;
            if (!HasPictures(old)) {
                EXPECT_FALSE(fs::exists(folder + "/web_images")) << "the pictures' folder was left";
            }
        }
        EXPECT_NE(o.err.find(std::strerror(error)), std::string::npos) << o.err;
        EXPECT_TRUE(std::any_of(changed.begin(), changed.end(),
                                [&](const std::string& name) { return o.err.find(name) != std::string::npos; }) ||
                    o.err.find("standard output") != std::string::npos)
            << "no file named: " << o.err;
        // A temporary name means nothing to a user.
        EXPECT_EQ(o.err.find(".ondex-"), std::string::npos) << o.err;
    }

    // One case in its own folder: its old files, a clean run, then one run for each call to fail.
    void Try(const Case& c, const std::string& folder, bool all) {
        SCOPED_TRACE(c.what);
        const std::string log = folder + ".strace";
        std::vector<std::string> traced{strace_};
        std::vector<std::string> command{ONDEX_BINARY};
        command.insert(command.end(), c.after.begin(), c.after.end());
        for (const std::string& a : StraceArgs(std::string(kFaultCalls) + ",openat,flock,fcntl", log, "", command))
            traced.push_back(a);
        Files old, fresh;
        std::set<std::string> changed;
        Prepare(c, folder, traced, &old, &fresh, &changed);
        if (HasFatalFailure()) return;

        const std::vector<Fault> faults = FaultsOf(ReadStraceLog(log), folder, all ? SIZE_MAX : 6);
        unlink(log.c_str());
        size_t runs = 0;
        for (size_t i = 0; i < faults.size(); ++i) {
            const Fault& f = faults[i];
            // Calls whose failure loses nothing, and the listing on standard output, go the same
            // way in every command: by default only one command fails them.
            if (f.outside || (!all && (f.harmless || f.call.fd == 1) && !c.sample)) continue;
            for (const int error : {ENOSPC, EIO}) {
                if (!all && (error == EIO) != (i % 2 == 1)) continue;
                const std::string inject =
                    f.call.name + ":error=" + (error == EIO ? "EIO" : "ENOSPC") + ":when=" + std::to_string(f.call.nth);
                SCOPED_TRACE(inject + ", clean run's call: " + f.call.line);
                Restore(folder, old);
                ++runs;
                const Outcome o = Traced(folder, f.call.name, "/dev/null", inject, c.after);
                Judge(folder, old, fresh, changed, o, error, f.harmless);
            }
        }
        std::printf("%-26s %3zu calls failed in turn\n", c.what, runs);
    }

    // The cases, with the presets and the image they use.
    std::vector<Case> Cases() {
        const std::string in = WriteScene("in.png", 24, 16);
        fs::create_directories(Path("p"));
        for (const char* glue : {"screen", "multiply"})
            EXPECT_EQ(Run({"apply", in, "x.png", "--set", std::string("glue=") + glue, "--save-settings",
                           std::string("p/") + glue + ".z8e"},
                          {"ONDEX_SCRATCH=" + Path("state")})
                          .status,
                      0);
        fs::create_directories(Path("p1"));
        fs::copy_file(Path("p/screen.z8e"), Path("p1/screen.z8e"));

        // The longest first, so that the lanes end together.
        std::vector<Case> cases{
            {"gallery", {"gallery", Path("p1"), "page.html"}, {"gallery", Path("p"), "page.html"}},
            {"first gallery", {"--help"}, {"gallery", Path("p"), "page.html"}},
            {"png, settings and record",
             {"apply", in, "o.png", "--set", "horizon=70", "--save-settings", "s.z8e", "--record", "r.json"},
             {"apply", in, "o.png", "--save-settings", "s.z8e", "--record", "r.json"}},
            {"sheet",
             {"sheet", in, "sheet.png", "--size", "16", "--set", "horizon=70"},
             {"sheet", in, "sheet.png", "--size", "16"}},
            {"demo", {"apply", in, "d.png"}, {"demo", "d.png"}},
            {"psd", {"export-psd", in, "o.psd", "--set", "horizon=70"}, {"export-psd", in, "o.psd"}},
        };
        for (const char* format : {"tif", "exr", "jpg", "gif", "bmp"}) {
            const std::string out = std::string("o.") + format;
            cases.push_back(
                {format, {"apply", in, out, "--set", "horizon=70"}, {"apply", in, out}, format == std::string("jpg")});
        }
        return cases;
    }

    // Runs `each(case, folder)` for every case, side by side in lanes.
    template <typename Each>
    void InLanes(const std::vector<Case>& cases, Each each) {
        std::atomic<size_t> next{0};
        auto lane = [&] {
            for (size_t k; (k = next++) < cases.size();) each(cases[k], Path("case" + std::to_string(k)));
        };
        std::vector<std::thread> lanes;
        for (unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u); n > 0; --n) lanes.emplace_back(lane);
        for (std::thread& t : lanes) t.join();
    }

    const std::string strace_ = StracePath();
};

TEST_F(HostWriteFaults, EveryWriteFailsOnceAndNothingIsLost) {
    if (const std::string why = StraceMissing(); !why.empty()) GTEST_SKIP() << why;
    const bool all = std::getenv("ONDEX_WRITE_FAULTS") && std::string(std::getenv("ONDEX_WRITE_FAULTS")) == "all";
    InLanes(Cases(), [&](const Case& c, const std::string& folder) { Try(c, folder, all); });
}

// A close of a descriptor that holds a lock (every temporary output, the scratch folder's
// lock) fails after the system has freed it, one at a time through the preloaded shim.
TEST_F(HostWriteFaults, LockedClosesFailAfterClosing) {
    InLanes(Cases(), [&](const Case& c, const std::string& folder) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> shim{"LD_PRELOAD=" CLOSE_FAULT_SHIM, "ONDEX_SCRATCH=" + folder + "/state"};
        const std::string count = folder + ".closes";
        std::vector<std::string> argv{"/usr/bin/env", "ONDEX_CLOSE_FAULT=0", "ONDEX_CLOSE_COUNT=" + count,
                                      "LD_PRELOAD=" CLOSE_FAULT_SHIM, ONDEX_BINARY};
        argv.insert(argv.end(), c.after.begin(), c.after.end());
        Files old, fresh;
        std::set<std::string> changed;
        Prepare(c, folder, argv, &old, &fresh, &changed);
        if (HasFatalFailure()) return;
        const int closes = std::stoi(Slurp(count));
        unlink(count.c_str());
        EXPECT_GT(closes, 0) << "no locked descriptor was closed";
        for (int n = 1; n <= closes; ++n) {
            SCOPED_TRACE("locked close " + std::to_string(n) + " of " + std::to_string(closes));
            Restore(folder, old);
            std::vector<std::string> run{ONDEX_BINARY};
            run.insert(run.end(), c.after.begin(), c.after.end());
            std::vector<std::string> env = shim;
            env.push_back("ONDEX_CLOSE_FAULT=" + std::to_string(n));
            const Outcome o = WaitIn(folder, SpawnIn(folder, run, env));
            // Whether the bytes were already on disk is for the program to know: either way
            // the files must be whole and the run's word true.
            Judge(folder, old, fresh, changed, o, EIO, true);
        }
        std::printf("%-26s %3d locked closes failed in turn\n", c.what, closes);
    });
}

} // namespace
