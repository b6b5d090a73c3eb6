// The `ondex` program end to end, driving the real Ondex.8bf: listings, record and replay,
// every depth and mode, errors that leave no output file, and Ctrl-C.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "app/action_file.h"
#include "app/demo_scene.h"
#include "app/image_io.h"
#include "cli_harness.h"
#include "strace_harness.h"

using namespace ondex;
using namespace cli_test;

namespace {

// Test fixture for the `ondex` command line; the Run, Path, Slurp, Exists, Entries and WriteScene
// helpers it uses all come from CliTest.
class HostCli : public CliTest {
protected:
    // Parses a recorded action file. It uses EXPECT rather than ASSERT, so a parse failure is
    // reported and a default-constructed action is returned; the caller's own checks on it then
    // fail instead of the test stopping here.
    static RecordedAction ReadAction(const std::string& path) {
        RecordedAction a;
        std::string error;
        EXPECT_TRUE(ActionFromJson(Slurp(path), &a, &error)) << path << ": " << error;
        return a;
    }
};

// Counts newline characters. The tests use it to require that an error is exactly one line, with
// no extra lines from a library before or after it.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

} // namespace

// `make install`'s layout: the installed program finds its plug-in and library with no options.
TEST_F(HostCli, InstalledProgramFindsItsPlugin) {
    // Installs into a fresh prefix inside the test's directory, so the installed layout is checked
    // alone, away from the build tree.
    const std::string prefix = Path("prefix");
    // Runs `cmake --install` through the shell with both streams sent to install.log, so the log
    // can be shown if the install fails.
    const std::string command = std::string("\"") + ONDEX_CMAKE_COMMAND + "\" --install \"" + ONDEX_BUILD_DIR +
                                "\" --prefix \"" + prefix + "\" > \"" + Path("install.log") + "\" 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << Slurp(Path("install.log"));
    for (const char* file : {"bin/ondex", "lib/ondex/Ondex.8bf"}) EXPECT_TRUE(Exists(prefix + "/" + file)) << file;

    const std::string installed = prefix + "/bin/ondex";
    // ONDEX_PLUGIN_PATH is set empty, so the installed binary must locate Ondex.8bf on its own,
    // relative to where it was installed.
    Outcome o = Run({"params"}, {"ONDEX_PLUGIN_PATH="}, installed);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("ripple undulation"), std::string::npos) << o.out;
    // `--version` must report the plug-in under the prefix, which shows it loaded the installed
    // copy rather than the one in the build tree.
    o = Run({"--version"}, {"ONDEX_PLUGIN_PATH="}, installed);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(prefix + "/lib/ondex/Ondex.8bf"), std::string::npos) << o.out;
}

TEST_F(HostCli, ListsTheFilterAndItsParameters) {
    // Strips the file name from the plug-in path, leaving its directory, so `--plugins` can search
    // that directory.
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
    // Each parameter with its plain type, range and factory value, in the order a user
    // thinks of them.
    const char* const rows[] = {"water red           whole number    0..255   ",
                                "water blue          whole number    0..255   ",
                                "horizon             whole number    0..100   ",
                                "offset              whole number    0..100   ",
                                "perspective         ",
                                "altitude            ",
                                "waviness            ",
                                "complexity          ",
                                "brilliance          ",
                                "blur                ",
                                "ripple size         ",
                                "ripple height       ",
                                "ripple undulation   whole number    0..100   ",
                                "glue                name or number  1..62    1 normal",
                                "random seed         whole number    any      21",
                                "X center            number          any      ",
                                "Y center            number          any      "};
    // Each row is searched for as the start of a line ("\n" + row), beginning just after the
    // previous match. So the rows must appear in this exact order, and a row cannot be matched
    // inside a longer line.
    size_t at = 0;
    for (const char* row : rows) {
        const size_t found = o.out.find(std::string("\n") + row, at);
        ASSERT_NE(found, std::string::npos) << row << "\n" << o.out;
        at = found + 1;
    }
    // Every glue mode a user may choose, those the terminology leaves out too.
    for (const char* mode : {" 12 overlay", " 60 anterior", " 61 posterior", " 62 screendim"})
        EXPECT_NE(o.out.find(mode), std::string::npos) << mode << "\n" << o.out;
    // The listing shows glue modes by number and name only; no four-character enumeration code
    // such as GL12 may leak into it.
    EXPECT_EQ(o.out.find("GL"), std::string::npos) << o.out;
}

TEST_F(HostCli, ACutShortModuleIsSkippedWithItsName) {
    // Sorted before the real module, so it is met first.
    const std::string dir = Path("modules");
    // Only the first 5000 bytes of the real module are copied, so the loader meets a file that
    // starts correctly but ends early.
    std::filesystem::create_directories(dir);
    std::ifstream whole(ONDEX_PLUGIN_FILE, std::ios::binary);
    std::string head(5000, '\0');
    whole.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(dir + "/A-cut.8bf", std::ios::binary) << head;
    std::string moduleDir = ONDEX_PLUGIN_FILE;
    moduleDir.erase(moduleDir.rfind('/'));
    // The damaged module's directory comes first in the search path, ahead of the real module's
    // directory.
    const std::string env = "ONDEX_PLUGIN_PATH=" + dir + ":" + moduleDir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"plugins"}, std::vector<std::string>{"params"}}) {
        // Both `plugins` and `params` must succeed despite the bad module: one line on stderr
        // names it and its size, and the real filter is still listed on stdout.
        const Outcome o = Run(args, {env});
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.err.find("A-cut.8bf: cannot load: the file is damaged or cut short (5000 bytes)"),
                  std::string::npos)
            << o.err;
        EXPECT_NE(o.out.find(args[0] == "plugins" ? "menu name:   Ondex..." : "horizon"), std::string::npos) << o.out;
    }
}

TEST_F(HostCli, OutputsThatAreAnInputOrEachOtherAreRefused) {
    const std::string in = WriteScene("in.png", 33, 21);
    const std::string original = Slurp(in);
    // A symlink to the input is a second name for the same file, so refusing it needs a check of
    // file identity, not of the name as written.
    std::filesystem::create_symlink(in, Path("link.png"));
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"apply", in, "out.png", "--save-settings", in}, "is the input"},
        {{"apply", in, Path("link.png")}, "is the input"}, // another name for the same file
        {{"apply", in, "out.png", "--record", "out.png"}, "two outputs cannot share a file"},
        {{"apply", in, "out.png", "--record", "./sub/../out.png"}, "two outputs cannot share a file"},
        {{"export-psd", in, in}, "is the input"},
        {{"sheet", in, in}, "is the input"},
    };
    // Created before any case runs, because "./sub/../out.png" only resolves to out.png if sub
    // exists.
    std::filesystem::create_directories(Path("sub"));
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        EXPECT_NE(o.status, 0) << c.reason;
        EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
        // After each refusal, the input must be byte-for-byte unchanged and no out.png may exist,
        // so each check is made before any file is written.
        EXPECT_EQ(Slurp(in), original) << c.reason;
        EXPECT_FALSE(Exists(Path("out.png"))) << c.reason;
    }
}

TEST_F(HostCli, RecordThenReplayGivesTheSameDescriptor) {
    const std::string in = WriteScene("in.png");
    // Options may come before the file names too.
    Outcome o = Run({"apply", "--set", "horizon=55", "--set", "glue=overlay", in, "a.png", "--set", "X_center=0.3",
                     "--record", "a.json"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The recorded descriptor keeps the parameters under four-character keys; '0005' is horizon
    // and '0017' is X center, as the action errors later in this file name them.
    const RecordedAction a = ReadAction(Path("a.json"));
    EXPECT_EQ(a.filter, "Ondex...");
    // The recorded descriptor holds 18 items.
    ASSERT_EQ(a.descriptor.Items().size(), 18u);
    EXPECT_EQ(*a.descriptor.Find(FOURCC('0', '0', '0', '5')), DescriptorValue::Integer(55));
    EXPECT_EQ(*a.descriptor.Find(FOURCC('G', 'L', 'U', 'E')),
              DescriptorValue::Enumerated(FOURCC('G', 'L', 't', 'y'), FOURCC('G', 'L', '1', '2')));
    // The filter keeps the centre as a single float.
    EXPECT_EQ(*a.descriptor.Find(FOURCC('0', '0', '1', '7')), DescriptorValue::Float(static_cast<double>(0.3f)));

    // Replaying a.json with no `--set` must record an identical descriptor and draw identical
    // pixels, so an action is enough to reproduce a run.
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

// Modes the terminology leaves out are still every user's to choose, by number or by name,
// and the centre may lie beside the picture.
TEST_F(HostCli, UnlistedGlueModesAndOutlyingCentresAreAccepted) {
    const std::string in = WriteScene("in.png");
    struct Case {
        const char* glue;
        uint32_t code;
    } cases[] = {{"60", FOURCC('G', 'L', '6', '0')},
                 {"anterior", FOURCC('G', 'L', '6', '0')},
                 {"Posterior", FOURCC('G', 'L', '6', '1')},
                 {"061", FOURCC('G', 'L', '6', '1')},
                 {"59", FOURCC('G', 'L', '5', '9')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glue);
        // X center -0.5 and Y center 1.5 lie outside 0..1, so the centre sits beside the picture.
        const Outcome o = Run({"apply", in, "out.png", "--set", std::string("glue=") + c.glue, "--set", "X center=-0.5",
                               "--set", "Y center=1.5", "--record", "out.json"});
        ASSERT_EQ(o.status, 0) << o.err;
        const RecordedAction a = ReadAction(Path("out.json"));
        EXPECT_EQ(*a.descriptor.Find(FOURCC('G', 'L', 'U', 'E')),
                  DescriptorValue::Enumerated(FOURCC('G', 'L', 't', 'y'), c.code));
        // -0.5 is exact in a float, so it compares equal to the double -0.5 with no cast, unlike
        // the 0.3 in the earlier test.
        EXPECT_EQ(*a.descriptor.Find(FOURCC('0', '0', '1', '7')), DescriptorValue::Float(-0.5));
    }
    // 60 and 61 draw differently from their neighbours.
    Outcome o = Run({"apply", in, "59.png", "--set", "glue=59"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = Run({"apply", in, "60.png", "--set", "glue=60"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = Run({"apply", in, "61.png", "--set", "glue=61"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Different pixels show that 60 and 61 are applied as modes of their own, not treated the same
    // as 59.
    EXPECT_NE(Read("60.png").pixels, Read("59.png").pixels);
    EXPECT_NE(Read("61.png").pixels, Read("60.png").pixels);
}

TEST_F(HostCli, EveryDepthAndModeRuns) {
    const std::string in = WriteScene("in.png");
    {
        Document rgba = MakeDemoScene(97, 61);
        // Copies the demo scene into a 4-plane layout. Each pixel's 3 RGB bytes move into a 4-byte
        // slot, and alpha cycles through 0..250 from pixel to pixel, so the alpha channel is not
        // uniform.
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
        // WriteScene's default size is 97 x 61, the size named in the mask-size error later in
        // this file.
        EXPECT_EQ(out.width, 97) << c.args[1];
    }
}

// Many tools write a grey PNG with an alpha channel that covers everything: its grey is the mask.
TEST_F(HostCli, MaskWithOpaqueAlphaIsItsGrey) {
    const std::string in = WriteScene("in.png", 41, 23);
    Document grey = MakeDemoScene(41, 23);
    ConvertMode(grey, ColorMode::Gray);
    Document greyAlpha = grey;
    greyAlpha.alpha = true;
    greyAlpha.Allocate();
    // For a one-plane 8-bit image, the pixel buffer has one byte per pixel. Each grey byte goes to
    // an even index, followed by an alpha of 255.
    for (size_t p = 0; p < grey.pixels.size(); ++p) {
        greyAlpha.pixels[p * 2] = grey.pixels[p];
        greyAlpha.pixels[p * 2 + 1] = 255;
    }
    Document translucent = greyAlpha;
    // Sets pixel 100's alpha, at byte 2 * 100 + 1 = 201, to 254, so a single sample short of
    // opaque is enough to refuse the mask.
    translucent.pixels[2 * 100 + 1] = 254;
    for (const auto& [name, doc] : {std::pair<const char*, const Document*>{"grey.png", &grey},
                                    {"greyalpha.png", &greyAlpha},
                                    {"translucent.png", &translucent}}) {
        ImageWriter w;
        std::string error;
        ASSERT_TRUE(w.Begin(Path(name), &error) && w.Finish(*doc, &error)) << error;
    }
    Outcome o = Run({"apply", in, "a.png", "--mask", "grey.png"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = Run({"apply", in, "b.png", "--mask", "greyalpha.png"});
    ASSERT_EQ(o.status, 0) << o.err;
    // A grey mask with fully opaque alpha must act exactly like the plain grey mask.
    EXPECT_EQ(Read("a.png").pixels, Read("b.png").pixels);

    o = Run({"apply", in, "c.png", "--mask", "translucent.png"});
    // Exit status 1, with the reason on stderr, and no c.png is written.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("translucent.png: its alpha channel is not fully opaque"), std::string::npos) << o.err;
    EXPECT_FALSE(Exists(Path("c.png")));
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
    std::ofstream(Path("notimage.png")) << "plain text";
    // keep.png is the output of the range-error cases. Its old contents must survive every
    // refusal, which the check after the loop confirms.
    std::ofstream(Path("keep.png")) << "old contents";
    {
        // Cut inside its pixel data, where the PNG library prints its own line unless caught.
        const std::string whole = Slurp(in);
        // The first half of a valid PNG: the header reads correctly and the pixel data stops
        // partway.
        std::ofstream(Path("cut.png"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    }
    {
        // A multichannel image: more channels than grey or RGB with alpha.
        auto out = OIIO::ImageOutput::create(Path("five.tif"));
        ASSERT_TRUE(out);
        // A 4 x 3 image with 5 channels, every sample 90.
        const std::vector<uint8_t> pixels(4 * 3 * 5, 90);
        ASSERT_TRUE(out->open(Path("five.tif"), OIIO::ImageSpec(4, 3, 5, OIIO::TypeDesc::UINT8)) &&
                    out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) && out->close());
    }
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"nothere.png", "out.png"}, "cannot read nothere.png: No such file"},
        {{"notimage.png", "out.png"}, "cannot read notimage.png"},
        {{"cut.png", "out.png"}, "cannot read cut.png"},
        {{"five.tif", "out.png"}, "Ondex:"}, // the filter refuses a multichannel image
        {{in, "out.png", "--mask", "smallmask.png"}, "it is 10 x 10, the image is 97 x 61"},
        {{in, "out.png", "--mask", "small.png"}, "a mask is one grey channel"},
        {{in, "out.png", "--set", "tide=3"}, "no parameter \"tide\""},
        {{in, "out.png", "--set", "glue=sparkle"}, "glue has no value \"sparkle\""},
        {{in, "out.png", "--set", "horizon=high"}, "not a whole number"},
        {{in, "nofolder/out.png"}, "cannot write nofolder/out.png"},
        {{in, "out.unknownformat"}, "cannot write out.unknownformat"},
        {{in, "out.png", "--action", "nothere.json"}, "cannot read nothere.json"},
        {{in, "keep.png", "--set", "glue=63"}, "glue takes 1..62, not 63"},
        {{in, "keep.png", "--set", "glue=0"}, "glue takes 1..62, not 0"},
        {{in, "keep.png", "--set", "horizon=150"}, "horizon takes 0..100, not 150"},
        {{in, "keep.png", "--set", "horizon=-5"}, "horizon takes 0..100, not -5"},
        {{in, "keep.png", "--set", "water red=300"}, "water red takes 0..255, not 300"},
        {{in, "keep.png", "--set", "ripple_undulation=101"}, "ripple undulation takes 0..100, not 101"},
        {{in, "keep.png", "--set", "X center=nan"}, "\"nan\" is not a finite number"},
        {{in, "keep.png", "--set", "Y center=-inf"}, "\"-inf\" is not a finite number"},
        {{in, "out.png", "--dialog"}, "ondex: cannot show the filter's dialog: no display available"},
        {{"edit", in, "out.png"}, "ondex: cannot show the filter's dialog: no display available"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        // "edit" is a command of its own; every other case is run as `apply`.
        if (c.args[0] != "edit") args.push_back("apply");
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = Run(args);
        EXPECT_NE(o.status, 0) << c.reason;
        EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
        // Exactly one line on stderr, so messages from image libraries (the cut PNG above) must be
        // absorbed into the program's own single line.
        EXPECT_EQ(Lines(o.err), 1) << o.err;
        EXPECT_FALSE(Exists(Path("out.png"))) << c.reason;
        EXPECT_FALSE(Exists(Path("out.unknownformat"))) << c.reason;
    }
    EXPECT_EQ(Slurp(Path("keep.png")), "old contents");
    // Nothing but the inputs this test wrote is left: no output and no temporary file from any
    // failed case.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"cut.png", "five.tif", "in.png", "keep.png", "notimage.png",
                                                   "small.png", "smallmask.png"}));
}

// INT, TERM and HUP alike end the run at once by the signal, while the filter runs or
// during the final encode: the old output stays and no temporary file remains.
TEST_F(HostCli, StopSignalsCancelAlikeAndLeaveNoTemporaryFile) {
    // A 3000 x 2000 input, so the filter and the encode last long enough to be interrupted.
    const std::string in = WriteScene("big.tif", 3000, 2000);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::ofstream(Path("out.png")) << "old";
        const pid_t pid = Spawn({"apply", in, "out.png"});
        ASSERT_GT(pid, 0);
        // Wait until the program has taken over the signal, then send it.
        ASSERT_TRUE(WaitForHandler(pid, signal));
        kill(pid, signal);
        const Outcome o = Wait(pid);
        // The exit status is 128 plus the signal number, the usual shell convention for a run
        // ended by a signal.
        EXPECT_EQ(o.status, 128 + signal) << o.err;
        EXPECT_NE(o.err.find("out.png: stopped, nothing written"), std::string::npos) << o.err;
        // The message names the output that was not written, never the input.
        EXPECT_EQ(o.err.find("big.tif"), std::string::npos) << o.err;
        EXPECT_EQ(Slurp(Path("out.png")), "old");
        // Only the input and the old out.png remain.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"big.tif", "out.png"})) << signal;
    }
    // TIFF is written by name: its temporary file grows while it encodes.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::ofstream(Path("out.tif")) << "old";
        const pid_t pid = Spawn({"apply", in, "out.tif"});
        ASSERT_GT(pid, 0);
        bool encoding = false;
        // Polls once a millisecond, up to 60000 times, for a directory entry starting ".out." with
        // a nonzero size. This is the temporary file being encoded, and the signal is sent as soon
        // as it has content, so the stop lands mid-encode.
        for (int i = 0; i < 60000 && !encoding; ++i) {
            for (const std::string& name : Entries()) {
                struct stat st;
                if (name.rfind(".out.", 0) == 0 && stat(Path(name).c_str(), &st) == 0 && st.st_size > 0)
                    encoding = true;
            }
            if (!encoding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(encoding);
        kill(pid, signal);
        const Outcome o = Wait(pid);
        EXPECT_EQ(o.status, 128 + signal) << o.err;
        // A run that was stopped names no file on stdout, unlike a finished one.
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(Slurp(Path("out.tif")), "old");
        // out.png from the loop above is still listed; the old out.tif is unchanged and the
        // temporary file is gone.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"big.tif", "out.png", "out.tif"})) << signal;
    }
}

// An action the filter cannot apply as written is refused whole, naming the key, rather
// than run with the filter's defaults in place of what it says.
TEST_F(HostCli, ActionsTheFilterCannotApplyAreRefused) {
    const std::string in = WriteScene("in.png", 33, 21);
    // Prefix of a GLUE item up to its enumeration value; each case below supplies the value and
    // the closing of the item.
    const std::string glue = R"({"key": "GLUE", "type": "enum", "enumType": "GLty", "value": ")";
    const struct {
        std::string item;
        const char* reason; // nullptr: accepted
    } cases[] = {
        {R"({"key": "0005", "type": "TEXT", "value": "55"})",
         "'0005' (horizon): text where the filter takes a whole number"},
        {R"({"key": "0005", "type": "bool", "value": true})", "'0005' (horizon): true or false where"},
        {R"({"key": "0005", "type": "doub", "value": 55.5})", "'0005' (horizon): a number where"},
        {R"({"key": "0005", "type": "long", "value": 150})", "'0005' (horizon): 150 is outside 0..100"},
        {R"({"key": "0017", "type": "long", "value": 1})",
         "'0017' (X center): a whole number where the filter takes a number"},
        {R"({"key": "QQQQ", "type": "long", "value": 1})", "'QQQQ': the filter has no parameter with this key"},
        {glue + R"(GL99"})", "'GLUE' (glue): no value 'GL99'"},
        {glue + R"(GL00"})", "'GLUE' (glue): no value 'GL00'"},
        {glue + R"(ZZZZ"})", "'GLUE' (glue): no value 'ZZZZ'"},
        {R"({"key": "GLUE", "type": "enum", "enumType": "XXty", "value": "GL12"})", "enumeration 'XXty' where"},
        {glue + R"(GL60"})", nullptr}, // a mode the terminology leaves out
        {glue + R"(GL12"}, {"key": "0005", "type": "long", "value": 40})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        // Writes a one-item action in the ondexAction format, reusing the same file name for every
        // case.
        std::ofstream(Path("look.json")) << R"({"ondexAction": 1, "descriptor": [)" << c.item << "]}";
        const Outcome o = Run({"apply", in, "out.png", "--action", "look.json"});
        if (!c.reason) {
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_TRUE(Exists(Path("out.png")));
            // Removes the accepted case's output, so the later cases' directory check still
            // expects only in.png and look.json.
            unlink(Path("out.png").c_str());
            continue;
        }
        EXPECT_EQ(o.status, 1);
        // Every refusal starts with this exact prefix, naming the action file, then gives the
        // key-specific reason.
        EXPECT_EQ(o.err.rfind("ondex: cannot use action look.json: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
        EXPECT_EQ(Lines(o.err), 1) << o.err;
        // A refused action writes no output at all, not a run with the filter's defaults.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "look.json"}));
    }
}

// NaN and infinite samples of a float input are read as 0, with one line saying how many,
// and so cannot spread through the filter's neighbourhoods into the result.
TEST_F(HostCli, NonFiniteInputSamplesBecomeZero) {
    Document d = MakeDemoScene(40, 16);
    // At 32 bits, each RGB pixel is 3 floats, or 12 bytes.
    ConvertDepth(d, 32);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    // Puts NaN and infinity in the first sample of row 8, columns 20 and 21. For i = 0 the byte
    // offset is (8 * 40 + 20) * 12 = 4320.
    for (size_t i = 0; i < 2; ++i) std::memcpy(&d.pixels[(8 * 40 + 20 + i) * 12], &bad[i], 4);
    for (const char* name : {"in.exr", "in.tif"}) {
        SCOPED_TRACE(name);
        ImageWriter w;
        std::string error;
        ASSERT_TRUE(w.Begin(Path(name), &error) && w.Finish(d, &error)) << error;
        const Outcome o = Run({"apply", name, "out.tif"});
        ASSERT_EQ(o.status, 0) << o.err;
        // Exactly one warning line, giving the count of 2. The run still succeeds.
        EXPECT_EQ(o.err, std::string("ondex: warning: ") + name + ": 2 samples were NaN or infinite, read as 0\n");
        // Read raw: the host's reader would hide what the file holds.
        auto out = OIIO::ImageInput::open(Path("out.tif"));
        ASSERT_TRUE(out);
        // One float for every channel of every pixel, read directly with OpenImageIO.
        std::vector<float> samples(out->spec().image_pixels() * out->spec().nchannels);
        ASSERT_TRUE(out->read_image(0, 0, 0, out->spec().nchannels, OIIO::TypeDesc::FLOAT, samples.data()));
        const auto nonFinite = std::count_if(samples.begin(), samples.end(), [](float v) { return !std::isfinite(v); });
        EXPECT_EQ(nonFinite, 0);
    }
}

namespace {

// A PNG of a few dozen bytes whose header claims width x height RGB pixels of `bits`.
std::string ClaimingPng(uint32_t width, uint32_t height, int bits) {
    // Writes a 32-bit value as 4 bytes, most significant first, the byte order of PNG fields.
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        // Computes the check value over type and data, bit by bit; the complement of the result
        // follows each chunk, as PNG expects.
        uint32_t crc = 0xFFFFFFFFu;
        for (unsigned char c : type + data) {
            crc ^= c;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return be32(static_cast<uint32_t>(data.size())) + type + data + be32(~crc);
    };
    // Width and height, then the bit depth, then four fixed bytes. The whole header is 13 bytes.
    const std::string header = be32(width) + be32(height) + std::string{static_cast<char>(bits), 2, 0, 0, 0};
    // A fixed 11-byte IDAT payload, so the file stays a few dozen bytes whatever size the header
    // claims.
    const std::string emptyStream("\x78\x01\x01\x00\x00\xff\xff\x00\x00\x00\x01", 11);
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", emptyStream) + chunk("IEND", "");
}

} // namespace

// A header that promises more than the machine can hold is refused before anything of
// that size is allocated, naming the size. A plain run holds only the filter's own copy
// (four samples a pixel and its smaller levels); one that converts the image holds it whole.
TEST_F(HostCli, ImagesBeyondMemoryAreRefusedBeforeAllocating) {
    const struct {
        uint32_t width, height;
        int bits;
        std::vector<std::string> options, env;
        const char* reason;
    } cases[] = {
        {40000,
         40000,
         8,
         {},
         {"ONDEX_MEMORY_LIMIT=8000000000"},
         "a 40000 x 40000 image of 3 channels needs about 9.60 GB to filter, more than the 8.00 GB"},
        {40000,
         40000,
         8,
         {"--mode", "rgb"},
         {"ONDEX_MEMORY_LIMIT=16000000000"},
         "a 40000 x 40000 image of 3 channels needs about 19.2 GB to filter, more than the 16.0 GB"},
        {100000, 100000, 16, {}, {}, "a 100000 x 100000 image of 3 channels needs about 120 GB to filter"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::ofstream(Path("claims.png"), std::ios::binary) << ClaimingPng(c.width, c.height, c.bits);
        std::vector<std::string> args{"apply", "claims.png", "out.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome o = Run(args, c.env);
        EXPECT_EQ(o.status, 1);
        // The whole reason must begin stderr, be one line, and leave only claims.png behind, so
        // nothing was allocated or written.
        EXPECT_EQ(o.err.rfind("ondex: cannot read claims.png: " + std::string(c.reason), 0), 0u) << o.err;
        EXPECT_EQ(Lines(o.err), 1) << o.err;
        EXPECT_EQ(Entries(), std::vector<std::string>{"claims.png"});
    }
}

// A stop signal at each step that finishes a file of `apply --save-settings` (strace sends it
// as the n-th chmod of a temporary file returns): the settings file is the old one or the
// new one whole, and no temporary file remains, the module's own included.
TEST_F(HostCli, StopSignalsDuringTheSettingsWriteLeaveNoTemporaryFile) {
    // Skips the test with the harness's reason when strace cannot be used.
    if (const std::string why = StraceMissing(); !why.empty()) GTEST_SKIP() << why;
    const std::string in = WriteScene("in.png", 33, 21);
    int signalled = 0, finished = 0;
    // Each run sends SIGTERM at a later chmod than the last. The loop ends at the first n where
    // the run finishes before the n-th chmod, so at most one run finishes.
    for (int n = 1; n <= 8 && finished == 0; ++n) {
        SCOPED_TRACE(n);
        // Restores the old settings file before each run, so a signalled run must leave exactly
        // "old".
        std::ofstream(Path("keep.z8e")) << "old";
        // strace runs the program and sends SIGTERM as the n-th chmod returns.
        const Outcome o = Run(StraceArgs("chmod", "/dev/null", "chmod:signal=SIGTERM:when=" + std::to_string(n),
                                         {ONDEX_BINARY, "apply", in, "out.png", "--save-settings", "keep.z8e"}),
                              {}, StracePath());
        const std::vector<std::string> entries = Entries();
        // The check uses a set of allowed names rather than an exact list, because out.png may
        // already be finished when a later signal arrives. Any temporary file fails it.
        EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](const std::string& e) {
            return e == "in.png" || e == "out.png" || e == "keep.z8e";
        })) << testing::PrintToString(entries);
        if (o.status == 0) {
            ++finished;
            // A finished run leaves a new settings file, more than 100 bytes long, in place of
            // "old".
            EXPECT_GT(Slurp(Path("keep.z8e")).size(), 100u);
        } else {
            ++signalled;
            EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
            EXPECT_EQ(Slurp(Path("keep.z8e")), "old");
        }
    }
    EXPECT_GE(signalled, 3); // the image's, the module's and the settings file's
    EXPECT_EQ(finished, 1);
}

TEST_F(HostCli, EndlessOrHugeActionFilesAreRefused) {
    const std::string in = WriteScene("in.png", 33, 21);
    // /dev/zero never ends, so the reader has to stop at its size limit rather than reading to the
    // end of the file.
    const Outcome o = Run({"apply", in, "out.png", "--action", "/dev/zero"});
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find("/dev/zero: larger than 16 MiB"), std::string::npos) << o.err;
    EXPECT_FALSE(Exists(Path("out.png")));
}

// Every command that makes files names them on stdout; a format that cannot hold the depth
// asked for says so.
TEST_F(HostCli, CommandsNameWhatTheyWrite) {
    const std::string in = WriteScene("in.png", 31, 19);
    const struct {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"apply", in, "a.png"}, "a.png\n"},
        {{"apply", in, "b.png", "--record", "b.json", "--save-settings", "b.z8e"}, "b.png\nb.z8e\nb.json\n"},
        {{"export-psd", in, "c.psd"}, "c.psd\n"},
        {{"demo", "d.png"}, "d.png\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = Run(c.args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.out);
        // A run that succeeds prints nothing on stderr.
        EXPECT_EQ(o.err, "");
    }
    Outcome o = Run({"apply", in, "deep.jpg", "--depth", "16"});
    ASSERT_EQ(o.status, 0) << o.err;
    // JPEG cannot hold 16 bits, so the result is narrowed with a one-line note. The status stays
    // 0.
    EXPECT_EQ(o.err, "ondex: deep.jpg: jpeg keeps 8 bits per channel; the 16-bit result was narrowed to 8\n");
    o = Run({"apply", in, "deep.tif", "--depth", "16"});
    ASSERT_EQ(o.status, 0) << o.err;
    // TIFF holds 16 bits, so no note is printed.
    EXPECT_EQ(o.err, "");
}

TEST_F(HostCli, DemoRendersTheBuiltInScene) {
    // With no file name, `demo` writes ondex-demo.png in the current directory.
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

TEST_F(HostCli, HelpAndVersion) {
    Outcome o = Run({"--version"});
    ASSERT_EQ(o.status, 0) << o.err;
    // stdout must start with the program name and version on a line of its own.
    EXPECT_EQ(o.out.rfind("ondex " ONDEX_VERSION "\n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("filter: Ondex... (Varnholt), plug-in interface "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(ONDEX_PLUGIN_FILE), std::string::npos) << o.out;

    const struct {
        std::vector<std::string> args;
        const char* shows;
    } cases[] = {
        {{"help"}, "export-psd"},
        {{"help", "apply"}, "--save-settings"},
        {{"help", "settings", "show"}, "--thumbnail"},
        {{"apply", "--help"}, "--save-settings"},
        {{"help", "edit"}, "3 when the dialog was cancelled"},
        {{"help", "edit"}, "--record"},
    };
    // Each help page, reached through `help` or `--help`, must exit 0 and contain the option or
    // text named in the case.
    for (const auto& c : cases) {
        o = Run(c.args);
        EXPECT_EQ(o.status, 0) << c.shows << ": " << o.err;
        EXPECT_NE(o.out.find(c.shows), std::string::npos) << o.out;
    }
    o = Run({"help", "paint"});
    EXPECT_EQ(o.status, 1);
    // An unknown help topic fails with status 1 and this exact one-line message.
    EXPECT_EQ(o.err, "ondex: help: no command \"paint\" (see `ondex help`)\n");
}
