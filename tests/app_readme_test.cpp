// The README's examples, run as typed on small pictures, with their file names mapped to
// files of the test's own: each must do what the README says it does.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/image_io.h"
#include "cli_harness.h"

using namespace ondex;
using namespace cli_test;
namespace fs = std::filesystem;

namespace {

// The command lines of the README's "Examples:" block.
std::vector<std::string> ExampleLines() {
    const std::string readme = Slurp(std::string(ONDEX_SOURCE_DIR) + "/README.md");
    const size_t start = readme.find("```\n", readme.find("Examples:"));
    const size_t end = readme.find("```", start + 4);
    std::vector<std::string> lines;
    std::istringstream block(readme.substr(start + 4, end - start - 4));
    for (std::string line; std::getline(block, line);)
        if (line.rfind("ondex ", 0) == 0) lines.push_back(line);
    return lines;
}

// Words as a shell splits them: blanks separate, double quotes group and go.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

bool IsFileName(const std::string& w) {
    return w[0] != '-' && w.find('=') == std::string::npos &&
           (w.find('.') != std::string::npos || w.rfind("~/", 0) == 0);
}

class ReadmeCli : public CliTest {};

TEST_F(ReadmeCli, EveryExampleDoesWhatItSays) {
    const std::vector<std::string> lines = ExampleLines();
    ASSERT_GE(lines.size(), 5u);
    // The pictures the examples read, and a folder of presets.
    for (const char* name : {"lake.jpg", "other.jpg", "lake.tif"}) WriteScene(name, 83, 57);
    {
        Document mask = MakeDemoScene(83, 57);
        ConvertMode(mask, ColorMode::Gray);
        ImageWriter w;
        std::string error;
        ASSERT_TRUE(w.Begin(Path("selection.png"), &error) && w.Finish(mask, &error)) << error;
    }
    // A viewer for --open that only notes what it was given.
    fs::create_directories(Path("bin"));
    std::ofstream(Path("bin/xdg-open")) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << Path("opened.txt") << "'\n";
    fs::permissions(Path("bin/xdg-open"), fs::perms::owner_all);
    const std::vector<std::string> env{"DISPLAY=:99", "PATH=" + Path("bin") + ":/usr/bin:/bin"};
    std::map<std::string, std::string> recordedBy; // action file -> the result of the run that recorded it

    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::vector<std::string> args = Words(line);
        args.erase(args.begin());
        std::vector<std::string> made; // files the example is to write
        for (std::string& a : args) {
            if (!IsFileName(a)) continue;
            if (a.rfind("~/", 0) == 0) {
                a = a.substr(2);
                fs::create_directories(Path(a));
                const Outcome o = Run({"apply", Path("lake.jpg"), Path("unused.png"), "--set", "glue=7",
                                       "--save-settings", Path(a + "/one.z8e")});
                ASSERT_EQ(o.status, 0) << o.err;
            } else if (!Exists(Path(a))) {
                made.push_back(a);
            }
        }
        ASSERT_FALSE(made.empty()) << "the example writes nothing";
        Outcome o = Run(args, env);
        ASSERT_EQ(o.status, 0) << o.err;
        for (const std::string& f : made) EXPECT_TRUE(Exists(Path(f))) << f;

        if (args[0] != "apply") continue;
        // The result is not the picture read, and each --set it gives changes it; a replayed
        // action gives what its recording run gave, the pictures being alike.
        const Document result = Read(args[2]);
        EXPECT_NE(result.pixels, Read(args[1]).pixels);
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "--record") recordedBy[args[i + 1]] = args[2];
            if (args[i] == "--action" && recordedBy.count(args[i + 1])) {
                EXPECT_EQ(result.pixels, Read(recordedBy[args[i + 1]]).pixels) << "the replay differs";
            }
        }
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] != "--set") continue;
            std::vector<std::string> without{"apply", args[1], "without.png"};
            for (size_t k = 3; k < args.size(); ++k) {
                if (k == i || k == i + 1) continue;
                if (args[k] == "--record" || args[k] == "--save-settings") {
                    ++k;
                    continue;
                }
                without.push_back(args[k]);
            }
            const std::string ext = args[2].substr(args[2].rfind('.'));
            without[2] = "without" + ext;
            o = Run(without);
            ASSERT_EQ(o.status, 0) << o.err;
            EXPECT_NE(Read(without[2]).pixels, result.pixels) << args[i + 1] << " changes nothing";
            fs::remove(Path(without[2]));
        }
    }
    // The viewer runs detached: wait for its note.
    for (int i = 0; i < 500 && Slurp(Path("opened.txt")).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Slurp(Path("opened.txt")), "presets.html") << "the gallery was not opened";
}

} // namespace
