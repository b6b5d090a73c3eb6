// Every kind of save of the `ondex` program under the worst that can happen to it: killed
// with SIGKILL at any moment, a full disk at any byte, two runs sharing one scratch folder,
// a scratch folder that is not safe to use.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "cli_harness.h"
#include "settings/settings_file.h"
#include "settings_fixture.h"

namespace fs = std::filesystem;
using namespace cli_test;

namespace {

constexpr const char* kMap = "state/Ondex memdot map 2";
constexpr const char* kCached = "state/Ondex cached settings C";

// Relative path -> its size and a hash of its bytes; nullopt for a file that is not there.
using Snapshot = std::map<std::string, std::optional<std::string>>;

struct Save {
    const char* what;
    std::vector<std::string> before, after; // two complete runs with different results
    std::vector<std::string> env;
    std::vector<std::string> files; // what they write
};

class HostSaves : public CliTest {
protected:
    std::vector<std::string> State() const { return {"ONDEX_SCRATCH=" + Path("state")}; }
    std::vector<std::string> Headless(const std::string& script) const {
        return {"ONDEX_SCRATCH=" + Path("state"), "ONDEX_DESKTOP=headless", "ONDEX_DESKTOP_SCRIPT=" + script};
    }
    Snapshot Take(const std::vector<std::string>& files) const {
        Snapshot s;
        for (const std::string& f : files) {
            if (!Exists(Path(f))) {
                s[f] = std::nullopt;
                continue;
            }
            const std::string bytes = Slurp(Path(f));
            s[f] = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
        }
        return s;
    }
    // The files' bytes, to put back with Put.
    std::map<std::string, std::optional<std::string>> Keep(const std::vector<std::string>& files) const {
        std::map<std::string, std::optional<std::string>> kept;
        for (const std::string& f : files) kept[f] = Exists(Path(f)) ? std::optional(Slurp(Path(f))) : std::nullopt;
        return kept;
    }
    void Put(const std::map<std::string, std::optional<std::string>>& kept) const {
        for (const auto& [f, bytes] : kept) {
            if (bytes)
                std::ofstream(Path(f), std::ios::binary | std::ios::trunc) << *bytes;
            else
                fs::remove(Path(f));
        }
    }
    // Names in the folders that hold outputs which are neither expected nor hidden
    // temporaries of ours; hidden ones are listed apart in *temporaries.
    std::vector<std::string> Strays(const std::set<std::string>& expected,
                                    std::vector<std::string>* temporaries) const {
        std::vector<std::string> strays;
        for (const char* sub : {"", "state/", "web_images/"}) {
            for (const std::string& name : Entries(Path(sub))) {
                const std::string rel = sub + name;
                if (name[0] == '.' && name.find(".ondex-") != std::string::npos)
                    temporaries->push_back(rel);
                else if (!expected.count(rel) && rel != "state" && rel != "web_images")
                    strays.push_back(rel);
            }
        }
        return strays;
    }
    // A preset folder of three settings files.
    void MakePresets(const std::string& in) {
        fs::create_directories(Path("p"));
        for (const char* glue : {"screen", "multiply", "overlay"})
            ASSERT_EQ(Run({"apply", in, "x.png", "--set", std::string("glue=") + glue, "--save-settings",
                           std::string("p/") + glue + ".z8e"})
                          .status,
                      0);
        fs::remove(Path("x.png"));
    }
};

TEST_F(HostSaves, KilledAtAnyMomentLeavesTheOldFileOrTheWholeNewOne) {
    const std::string in = WriteScene("in.png", 480, 320);
    MakePresets(in);
    const std::vector<std::string> pictures{
        "web_images/multiply.jpg", "web_images/overlay.jpg", "web_images/screen.jpg", "web_images/top.gif",
        "web_images/bottom.gif",   "web_images/left.gif",    "web_images/right.gif"};
    std::vector<std::string> galleryFiles{"page.html"};
    galleryFiles.insert(galleryFiles.end(), pictures.begin(), pictures.end());
    const std::vector<Save> saves{
        {"apply",
         {"apply", in, "out.png", "--set", "horizon=70", "--save-settings", "s.z8e", "--record", "r.json"},
         {"apply", in, "out.png", "--set", "horizon=30", "--save-settings", "s.z8e", "--record", "r.json"},
         State(),
         {"out.png", "s.z8e", "r.json", kMap}},
        {"edit",
         {"edit", in, "e.jpg", "--set", "horizon=70"},
         {"edit", in, "e.jpg", "--set", "horizon=30"},
         Headless("key Return"),
         {"e.jpg", kCached, "state/Ondex undo 1", "state/Ondex memory dot 0.z8e", kMap}},
        {"export-psd",
         {"export-psd", in, "out.psd", "--set", "horizon=70"},
         {"export-psd", in, "out.psd", "--set", "horizon=30"},
         State(),
         {"out.psd"}},
        {"gallery", {"gallery", "p", "page.html"}, {"gallery", "p", "page.html"}, State(), galleryFiles},
    };
    std::set<std::string> expected{"in.png", "p"};
    for (const Save& s : saves) expected.insert(s.files.begin(), s.files.end());
    std::mt19937 random(15);
    for (const Save& s : saves) {
        SCOPED_TRACE(s.what);
        Outcome o = Run(s.before, s.env);
        ASSERT_EQ(o.status, 0) << o.err;
        if (s.what == std::string("gallery")) fs::remove(Path("web_images/overlay.jpg")); // one picture is new
        const Snapshot before = Take(s.files);
        const auto kept = Keep(s.files);
        const auto start = std::chrono::steady_clock::now();
        o = Run(s.after, s.env);
        ASSERT_EQ(o.status, 0) << o.err;
        const auto took = std::chrono::steady_clock::now() - start;
        const Snapshot after = Take(s.files);
        for (int kill = 0; kill < 6; ++kill) {
            Put(kept);
            const pid_t pid = Spawn(s.after, s.env);
            ASSERT_GT(pid, 0);
            // Starting the program takes much of a run; the saves come at its end.
            std::this_thread::sleep_for(took * std::uniform_real_distribution<double>(0.3, 1.05)(random));
            ::kill(pid, SIGKILL);
            Wait(pid);
            const Snapshot now = Take(s.files);
            for (const std::string& f : s.files)
                EXPECT_TRUE(now.at(f) == before.at(f) || now.at(f) == after.at(f)) << f << " after kill " << kill;
            std::vector<std::string> temporaries;
            EXPECT_EQ(Strays(expected, &temporaries), std::vector<std::string>{}) << "after kill " << kill;
        }
        // Nothing reads a leftover; the next run clears the scratch folder's once they are old.
        std::vector<std::string> temporaries;
        Strays(expected, &temporaries);
        for (const std::string& t : temporaries)
            if (t.rfind("state/", 0) == 0) Shell("touch -d '2 minutes ago' '" + Path(t) + "'");
        o = Run(s.after, s.env);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(Take(s.files), after);
        for (const std::string& name : Entries(Path("state")))
            EXPECT_EQ(name.find(".ondex-"), std::string::npos) << name;
    }
}

// Hidden leftovers of killed runs beside the outputs go with the next run that writes
// there, once they are over a minute old and no run holds their lock; others stay.
TEST_F(HostSaves, OldLeftoversBesideOutputsAreCleared) {
    const std::string in = WriteScene("in.png", 64, 40);
    MakePresets(in);
    fs::create_directories(Path("web_images"));
    const struct {
        std::vector<std::string> args;
        std::string folder;
    } cases[] = {
        {{"apply", in, "out.png"}, ""},
        {{"export-psd", in, "out.psd"}, ""},
        {{"gallery", "p", "page.html"}, "web_images/"}, // the module's pictures
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::string old = c.folder + ".out.ondex-Ab12Cd.png", fresh = c.folder + ".out.ondex-Ef34Gh.png",
                          held = c.folder + ".page.ondex-Ij56Kl.html", other = c.folder + ".notes.ondex.txt";
        for (const std::string& name : {old, fresh, held, other}) std::ofstream(Path(name)) << "left";
        for (const std::string& name : {old, held, other}) Shell("touch -d '2 minutes ago' '" + Path(name) + "'");
        const int lock = open(Path(held).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        const Outcome o = Run(c.args, State());
        close(lock);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_FALSE(Exists(Path(old)));
        for (const std::string& name : {fresh, held, other}) EXPECT_TRUE(Exists(Path(name))) << name;
        for (const std::string& name : {fresh, held, other}) fs::remove(Path(name));
    }
}

// Twenty pairs on one scratch folder, five pairs at a time: one of each pair accepts its
// dialog (cached settings, undo files, slot file, map), the other renders without one (reads
// the cached settings, writes the map). The slots marked in the map stay marked throughout.
TEST_F(HostSaves, RunsAtOnceNeverLeaveADamagedScratchFile) {
    WriteScene("in.png", 64, 40);
    fs::create_directories(Path("state"));
    fs::permissions(Path("state"), fs::perms::owner_all);
    std::string map{'\0', '\0', '\0', '\x28'};
    for (int n = 0; n < 25; ++n) map += std::string{'\0', '\0', '\0', char(n == 0 || n == 2 || n == 17)};
    std::ofstream(Path(kMap), std::ios::binary) << map;
    for (int wave = 0; wave < 4; ++wave) {
        std::string script = "cd '" + dir_ + "'; O='" ONDEX_BINARY "'; ";
        std::set<int32_t> horizons;
        for (int pair = 5 * wave; pair < 5 * wave + 5; ++pair) {
            const std::string n = std::to_string(pair), h = std::to_string(20 + pair);
            horizons.insert(20 + pair);
            script += "ONDEX_DESKTOP=headless ONDEX_DESKTOP_SCRIPT='key Return' \"$O\" edit in.png e" + n +
                      ".png --set horizon=" + h + " --save-settings e" + n + ".z8e >/dev/null & " +
                      "\"$O\" apply in.png a" + n + ".png --save-settings a" + n + ".z8e >/dev/null & ";
        }
        script += "s=0; for p in $(jobs -p); do wait $p || s=1; done; exit $s";
        const Outcome o = Run({"-c", script}, State(), "/bin/bash");
        ASSERT_EQ(o.status, 0) << "wave " << wave << ": " << o.err;
        EXPECT_EQ(Slurp(Path(kMap)), map) << "wave " << wave;
        fixture::Globals read;
        ASSERT_EQ(ReadSettings(&read.g, Path(kCached).c_str(), kReadSettingsAll, nullptr), noErr) << "wave " << wave;
        EXPECT_TRUE(horizons.count(read.s().water.horizon)) << read.s().water.horizon;
    }
    for (const std::string& name : Entries(Path("state"))) EXPECT_EQ(name.find(".ondex-"), std::string::npos) << name;
}

// A folder others could write to, or that is not the user's own, is not used at all: the
// run goes on without kept settings, says so once, and reads nor writes anything there.
TEST_F(HostSaves, AnUnsafeScratchFolderIsNotUsed) {
    const std::string in = WriteScene("in.png", 97, 61);
    // What a run without cached settings gives, and a cached file that would change it.
    ASSERT_EQ(Run({"apply", in, "plain.png"}, {"ONDEX_SCRATCH=" + Path("clean")}).status, 0);
    ASSERT_EQ(Run({"apply", in, "x.png", "--set", "horizon=80", "--save-settings", "planted.z8e"}).status, 0);
    struct Case {
        const char* name;
        fs::perms perms;
        bool foreign;
    };
    const Case cases[] = {{"open", fs::perms::all, false},
                          {"group", fs::perms::owner_all | fs::perms::group_all, false},
                          {"theirs", fs::perms::owner_all, true}};
    for (const Case& c : cases) {
        if (c.foreign && geteuid() != 0) continue; // only root can give a folder away
        const std::string folder = Path(c.name);
        fs::create_directories(folder);
        fs::copy_file(Path("planted.z8e"), folder + "/Ondex cached settings C");
        fs::permissions(folder, c.perms);
        if (c.foreign) {
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }
        const std::vector<std::string> held = Entries(folder);
        const Outcome o = Run({"apply", in, "out.png"}, {"ONDEX_SCRATCH=" + folder});
        EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
        EXPECT_EQ(o.err.rfind("ondex: warning: scratch folder " + folder + ": ", 0), 0u) << o.err;
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
        EXPECT_EQ(Slurp(Path("out.png")), Slurp(Path("plain.png"))) << c.name << ": the planted file was read";
        EXPECT_EQ(Entries(folder), held) << c.name;
    }
    // A file where the folder should be.
    const Outcome o = Run({"apply", in, "out.png"}, {"ONDEX_SCRATCH=" + Path("plain.png")});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "ondex: warning: scratch folder " + Path("plain.png") +
                         ": is not a folder; cached settings, undo and memory slots are not kept\n");

    // Our own link to our own folder is fine, and what goes there is ours alone.
    fs::create_directories(Path("mine"));
    fs::permissions(Path("mine"), fs::perms::owner_all);
    fs::create_symlink(Path("mine"), Path("link"));
    const Outcome ok = Run({"-c", "umask 0; exec '" ONDEX_BINARY "' apply in.png out.png"},
                           {"ONDEX_SCRATCH=" + Path("link")}, "/bin/bash");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.err, "");
    struct stat st;
    ASSERT_EQ(stat(Path("mine/Ondex memdot map 2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A full disk at any byte of the exports and the settings file the program writes: the old
// file stays whole, nothing else is left, and the message names the file.
TEST_F(HostSaves, ExportsThatFailAtAnyByteKeepTheOldFile) {
    const std::string in = WriteScene("in.png", 160, 100);
    const std::string tiny = WriteScene("tiny.png", 12, 8); // its image fits below every limit
    MakePresets(in);
    // Only the program is limited; its messages reach the harness's files through pipes.
    auto limited = [this](size_t bytes, const std::vector<std::string>& args) {
        std::string command = "trap '' XFSZ; set -o pipefail; cd '" + dir_ +
                              "'; (prlimit --fsize=" + std::to_string(bytes) + " '" ONDEX_BINARY "'";
        for (const std::string& a : args) command += " '" + a + "'";
        return Run({"-c", command + " 2>&1 1>&3 | cat >&2) 3>&1 | cat"}, State(), "/bin/bash");
    };
    struct Case {
        std::string file; // the one the message names
        std::vector<std::string> before, after;
        size_t from = 0;    // limits below this would stop an earlier file
        bool reason = true; // the message gives the system's reason
    };
    fs::create_directories(Path("p2"));
    fs::copy_file(Path("p/screen.z8e"), Path("p2/screen.z8e"));
    const Case cases[] = {
        {"s.z8e",
         {"apply", tiny, "x.png", "--set", "horizon=70", "--save-settings", "s.z8e"},
         {"apply", tiny, "y.png", "--set", "horizon=30", "--save-settings", "s.z8e"},
         1000},
        {"out.psd", {"export-psd", in, "out.psd", "--set", "horizon=70"}, {"export-psd", in, "out.psd"}},
        {"page.html", {"gallery", "p2", "page.html"}, {"gallery", "p", "page.html"}, 0, false},
    };
    // Every file the runs could touch, with its bytes.
    auto everything = [this] {
        std::vector<std::string> files;
        for (const char* sub : {"", "web_images/"})
            for (const std::string& name : Entries(Path(sub)))
                if (fs::is_regular_file(Path(sub + name)) && name != "y.png") files.push_back(sub + name);
        return Take(files);
    };
    for (const Case& c : cases) {
        const Snapshot was = everything();
        ASSERT_EQ(Run(c.after, State()).status, 0) << c.file;
        size_t size = 0; // of the largest file it writes
        const Snapshot complete = everything();
        for (const auto& [name, file] : complete)
            if (!was.count(name) || was.at(name) != file) size = std::max(size, fs::file_size(Path(name)));
        fs::remove_all(Path("web_images"));
        ASSERT_EQ(Run(c.before, State()).status, 0) << c.file;
        fs::remove(Path("y.png"));
        const Snapshot good = everything();
        for (size_t limit : {size_t{0}, size_t{1}, size / 7, size / 2, size - 1}) {
            if (limit < c.from) continue;
            const Outcome o = limited(limit, c.after);
            EXPECT_EQ(o.status, 1) << c.file << " at " << limit;
            EXPECT_NE(o.err.find(c.file), std::string::npos) << o.err;
            if (c.reason) {
                EXPECT_NE(o.err.find(std::strerror(EFBIG)), std::string::npos) << o.err;
            }
            EXPECT_EQ(o.err.find(".ondex-"), std::string::npos) << o.err; // no temporary name
            fs::remove(Path("y.png"));
            // The failing file keeps its old bytes; each other file is its old or its whole new self.
            const Snapshot now = everything();
            EXPECT_EQ(now.at(c.file), good.at(c.file)) << c.file << " at " << limit;
            for (const auto& [name, file] : now) {
                const bool old = good.count(name) && good.at(name) == file;
                EXPECT_TRUE(old || (complete.count(name) && complete.at(name) == file)) << name << " at " << limit;
            }
        }
    }
}

} // namespace
