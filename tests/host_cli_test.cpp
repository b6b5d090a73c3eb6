// The `ondex` program end to end, driving the real Ondex.8bf: listings, record and replay,
// every depth and mode, errors that leave no output file, and Ctrl-C.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/action_file.h"
#include "app/demo_scene.h"
#include "app/image_io.h"

// The POSIX process environment; ChildEnvironment copies each entry it keeps from this list.
extern char** environ;

using namespace ondex;

namespace {

// One finished child run: the status as Wait decodes it, and whatever the child wrote to stdout
// and stderr, read back from the capture files. Status stays -1 when the spawn failed or waitpid
// did not return that child.
struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which the
// Ctrl-C test relies on once the child's /proc entry has gone.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Children run without a display, so that nothing can open a window and wait. In the
// sanitizer build the module's own fallback blocks for its globals and parameters stay
// until the process ends, as a plug-in's globals do; only they are exempt from leak checks.
std::vector<std::string> ChildEnvironment(const std::string& suppressions) {
    // The suppression option goes first. Any inherited LSAN_OPTIONS is dropped in the loop, so
    // this one is the only one the child sees.
    std::vector<std::string> env{"LSAN_OPTIONS=print_suppressions=0:suppressions=" + suppressions};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // rfind with position 0 matches only a prefix, so a variable that merely contains one of
        // these names is still passed on.
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("ONDEX_DESKTOP=", 0) == 0 || entry.rfind("LSAN_OPTIONS=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    return env;
}

class HostCli : public ::testing::Test {
  protected:
    // The scratch base comes from ONDEX_SCRATCH, or /tmp when it is unset. mkdir's result is
    // ignored because the base may already exist. A failing mkdtemp stops the test through
    // ASSERT_NE.
    void SetUp() override {
        const char* scratch = std::getenv("ONDEX_SCRATCH");
        const std::string base = scratch ? scratch : "/tmp";
        mkdir(base.c_str(), 0700);
        std::string pattern = base + "/host-cli-XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable NUL-terminated
        // buffer rather than the string's own storage.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
    }
    void TearDown() override {
        // Only files directly in the directory are removed, which is all the tests create; rmdir
        // succeeds only once the directory is empty.
        for (const std::string& name : Entries()) unlink(Path(name).c_str());
        rmdir(dir_.c_str());
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Sorted, so tests can compare it against a fixed list. The capture and suppression files
    // never show up here because Wait deletes them before any test looks.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir_.c_str())) {
            while (const dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs the program with the scratch directory as its working directory, so relative names such
    // as "a.png" are read and written there. Its output goes to .stdout and .stderr, and it gets a
    // fresh leak-suppression file. Returns -1 when posix_spawn fails.
    pid_t Spawn(const std::vector<std::string>& args) {
        std::vector<std::string> argv{ONDEX_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargs;
        // cargs points into argv's strings, which live until posix_spawn has copied them.
        for (std::string& a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        std::ofstream(dir_ + "/.lsan") << "leak:MovableNew\n";
        // Kept in a member, so the strings that cenv points into outlive the spawn call.
        env_ = ChildEnvironment(dir_ + "/.lsan");
        std::vector<char*> cenv;
        for (std::string& e : env_) cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The capture paths are absolute, so it does not matter that these opens are listed before
        // the chdir.
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, ONDEX_BINARY, &actions, nullptr, cargs.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    // A death by signal becomes 128 plus the signal number, as in a shell: SIGINT (2) gives 130. A
    // program that catches Ctrl-C and exits with 130 itself reads the same. The capture and
    // suppression files are removed afterwards.
    Outcome Wait(pid_t pid) {
        Outcome o;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid)
            o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        o.out = Slurp(dir_ + "/.stdout");
        o.err = Slurp(dir_ + "/.stderr");
        for (const char* name : {"/.stdout", "/.stderr", "/.lsan"}) unlink((dir_ + name).c_str());
        return o;
    }

    Outcome Run(const std::vector<std::string>& args) { return Wait(Spawn(args)); }

    // A small landscape as the test's input image.
    std::string WriteScene(const std::string& name, int32_t w = 97, int32_t h = 61) {
        ImageWriter writer;
        std::string error;
        EXPECT_TRUE(writer.Begin(Path(name), &error)) << error;
        EXPECT_TRUE(writer.Finish(MakeDemoScene(w, h), &error)) << error;
        return Path(name);
    }

    // On a parse failure the test is marked failed and a default RecordedAction is returned.
    static RecordedAction ReadAction(const std::string& path) {
        RecordedAction a;
        std::string error;
        EXPECT_TRUE(ActionFromJson(Slurp(path), &a, &error)) << path << ": " << error;
        return a;
    }

    std::string dir_;
    std::vector<std::string> env_;
};

// Counts newline characters, so a single message ending in '\n' counts as one line.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

TEST_F(HostCli, ListsTheFilterAndItsParameters) {
    // Cuts the path at its last '/', leaving the directory: "/a/b/Ondex.8bf" becomes "/a/b".
    std::string moduleDir = ONDEX_PLUGIN_FILE;
    moduleDir.erase(moduleDir.rfind('/'));
    Outcome o = Run({"plugins", "--plugins", moduleDir});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("category:    Varnholt"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("menu name:   Ondex..."), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("entry point: ENTRYPOINT"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("modes:       Grayscale, RGB"), std::string::npos) << o.out;

    o = Run({"params"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Each expected line is a key, a type and a name as the params listing prints them; GL60 must
    // not be listed at all.
    for (const char* line : {"0005   long   horizon", "GLUE   GLty   glue", "0017   doub   X center", "GL62    62  screendim"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
    EXPECT_EQ(o.out.find("GL60"), std::string::npos);
}

TEST_F(HostCli, RecordThenReplayGivesTheSameDescriptor) {
    const std::string in = WriteScene("in.png");
    // Options may come before the file names too.
    Outcome o = Run({"apply", "--set", "horizon=55", "--set", "glue=overlay", in, "a.png", "--set", "X_center=0.3",
                     "--record", "a.json"});
    ASSERT_EQ(o.status, 0) << o.err;
    const RecordedAction a = ReadAction(Path("a.json"));
    EXPECT_EQ(a.filter, "Ondex...");
    // The recorded descriptor holds 18 items, including those left at their defaults.
    ASSERT_EQ(a.descriptor.Items().size(), 18u);
    EXPECT_EQ(*a.descriptor.Find(FOURCC('0', '0', '0', '5')), DescriptorValue::Integer(55));
    EXPECT_EQ(*a.descriptor.Find(FOURCC('G', 'L', 'U', 'E')),
              DescriptorValue::Enumerated(FOURCC('G', 'L', 't', 'y'), FOURCC('G', 'L', '1', '2')));
    // The filter keeps the centre as a single float.
    EXPECT_EQ(*a.descriptor.Find(FOURCC('0', '0', '1', '7')), DescriptorValue::Float(static_cast<double>(0.3f)));

    // Replaying a.json and recording again must reproduce both the descriptor and every pixel.
    o = Run({"apply", in, "b.png", "--action", "a.json", "--record", "b.json"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadAction(Path("b.json")).descriptor, a.descriptor);
    Document first, second;
    std::string error;
    ASSERT_TRUE(ReadDocument(Path("a.png"), &first, &error)) << error;
    ASSERT_TRUE(ReadDocument(Path("b.png"), &second, &error)) << error;
    EXPECT_EQ(first.pixels, second.pixels);

    // The same settings again, from the command line over the action, change the picture.
    o = Run({"apply", in, "c.png", "--action", "a.json", "--set", "horizon=30"});
    ASSERT_EQ(o.status, 0) << o.err;
    Document third;
    ASSERT_TRUE(ReadDocument(Path("c.png"), &third, &error)) << error;
    EXPECT_NE(third.pixels, first.pixels);
}

TEST_F(HostCli, EveryDepthAndModeRuns) {
    const std::string in = WriteScene("in.png");
    {
        // The loop indexes three bytes per pixel in rgba and four in withAlpha. It copies the
        // colour and sets alpha to p % 251, so alpha varies across the image rather than being
        // constant.
        Document rgba = MakeDemoScene(97, 61);
        Document withAlpha = rgba;
        withAlpha.alpha = true;
        withAlpha.Allocate();
        for (size_t p = 0; p < 97 * 61; ++p) {
            std::memcpy(&withAlpha.pixels[p * 4], &rgba.pixels[p * 3], 3);
            withAlpha.pixels[p * 4 + 3] = static_cast<uint8_t>(p % 251);
        }
        ImageWriter w;
        std::string error;
        ASSERT_TRUE(w.Begin(Path("rgba.png"), &error) && w.Finish(withAlpha, &error)) << error;
    }
    struct Case {
        std::vector<std::string> args;
        int planes, depth;
    } cases[] = {
        {{in, "o8.png"}, 3, 8},
        {{in, "o16.tif", "--depth", "16"}, 3, 16},
        {{in, "o32.exr", "--depth", "32"}, 3, 32},
        {{in, "og.png", "--mode", "gray"}, 1, 8},
        {{in, "og16.png", "--mode", "gray", "--depth", "16"}, 1, 16},
        {{in, "og32.tif", "--mode", "gray", "--depth", "32"}, 1, 32},
        {{Path("rgba.png"), "oa.png"}, 4, 8},
        {{Path("rgba.png"), "oa16.tif", "--depth", "16", "--mask", "og.png"}, 4, 16},
    };
    // The cases run in order, and the last one uses og.png as its mask, which is the grey output
    // of an earlier case. Reordering them breaks it.
    for (const Case& c : cases) {
        std::vector<std::string> args{"apply"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = Run(args);
        ASSERT_EQ(o.status, 0) << c.args[1] << ": " << o.err;
        Document out;
        std::string error;
        ASSERT_TRUE(ReadDocument(Path(c.args[1]), &out, &error)) << error;
        EXPECT_EQ(out.Planes(), c.planes) << c.args[1];
        EXPECT_EQ(out.depth, c.depth) << c.args[1];
        // Every output keeps the input width of 97, whatever its depth or mode.
        EXPECT_EQ(out.width, 97) << c.args[1];
    }
}

TEST_F(HostCli, FailuresSayWhyInOneLineAndWriteNothing) {
    const std::string in = WriteScene("in.png");
    WriteScene("small.png", 10, 10);
    {
        Document grey = MakeDemoScene(10, 10);
        ConvertMode(grey, ColorMode::Gray);
        ImageWriter w;
        std::string error;
        ASSERT_TRUE(w.Begin(Path("smallmask.png"), &error) && w.Finish(grey, &error));
    }
    // keep.png already exists and is named as an output in one failing case, to show that a failed
    // run leaves an existing file as it was.
    std::ofstream(Path("notimage.png")) << "plain text";
    std::ofstream(Path("keep.png")) << "old contents";
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"nothere.png", "out.png"}, "cannot read nothere.png: No such file"},
        {{"notimage.png", "out.png"}, "cannot read notimage.png"},
        {{in, "out.png", "--mask", "smallmask.png"}, "it is 10 x 10, the image is 97 x 61"},
        {{in, "out.png", "--mask", "small.png"}, "a mask is one grey channel"},
        {{in, "out.png", "--set", "tide=3"}, "no parameter \"tide\""},
        {{in, "out.png", "--set", "glue=sparkle"}, "glue has no value \"sparkle\""},
        {{in, "out.png", "--set", "horizon=high"}, "not a whole number"},
        {{in, "nofolder/out.png"}, "cannot write nofolder/out.png"},
        {{in, "out.unknownformat"}, "cannot write out.unknownformat"},
        {{in, "out.png", "--action", "nothere.json"}, "cannot read nothere.json"},
        {{in, "keep.png", "--set", "glue=61"}, "glue has no value \"61\""},
        {{in, "out.png", "--mode", "multichannel"}, "Ondex:"},
        {{in, "out.png", "--dialog"}, "Ondex:"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"apply"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = Run(args);
        EXPECT_NE(o.status, 0) << c.reason;
        EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
        // Exactly one newline in stderr: the reason must be a single line.
        EXPECT_EQ(Lines(o.err), 1) << o.err;
        EXPECT_FALSE(Exists(Path("out.png"))) << c.reason;
        EXPECT_FALSE(Exists(Path("out.unknownformat"))) << c.reason;
    }
    EXPECT_EQ(Slurp(Path("keep.png")), "old contents");
    // Nothing beyond the inputs may remain, so a failure must not leave partial or temporary files
    // either.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "keep.png", "notimage.png", "small.png", "smallmask.png"}));
}

TEST_F(HostCli, CtrlCCancelsWithoutOutput) {
    // A large image keeps the filter busy long enough for the signal to arrive mid-run.
    const std::string in = WriteScene("big.tif", 2400, 1600);
    const pid_t pid = Spawn({"apply", in, "out.png"});
    ASSERT_GT(pid, 0);
    // Wait until the program has taken over Ctrl-C, then press it.
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    bool caught = false;
    // Polls at most 500 times, 10 ms apart, about five seconds. Sending SIGINT before the handler
    // is installed would kill the child by default action: the status would also be 130, but no
    // "cancelled" message would appear.
    for (int i = 0; i < 500 && !caught; ++i) {
        std::istringstream lines(Slurp(status));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("SigCgt:", 0) == 0) caught = std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1));
        if (!caught) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(caught);
    kill(pid, SIGINT);
    const Outcome o = Wait(pid);
    EXPECT_EQ(o.status, 130) << o.err;
    EXPECT_NE(o.err.find("cancelled"), std::string::npos) << o.err;
    // Only the input remains, so a cancelled run leaves no out.png and no temporary file.
    EXPECT_EQ(Entries(), std::vector<std::string>{"big.tif"});
}

TEST_F(HostCli, DemoRendersTheBuiltInScene) {
    // Given no file names, demo writes ondex-demo.png into its working directory, the scratch
    // directory.
    const Outcome o = Run({"demo"});
    ASSERT_EQ(o.status, 0) << o.err;
    Document demo;
    std::string error;
    ASSERT_TRUE(ReadDocument(Path("ondex-demo.png"), &demo, &error)) << error;
    EXPECT_EQ(demo.width, 1200);
    EXPECT_EQ(demo.height, 800);
    EXPECT_EQ(demo.Planes(), 3);
    // Water has replaced the meadow at the bottom: the filter ran on the scene.
    EXPECT_NE(demo.pixels, MakeDemoScene().pixels);
}
