// Settings files through `ondex`: apply --settings / --save-settings and `settings show`,
// driving the real Ondex.8bf in child processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/image_io.h"
#include "cli_harness.h"

using namespace ondex;
using namespace cli_test;

namespace {

class SettingsCli : public CliTest {
protected:
    void WriteWords(const std::string& name, const std::vector<int32_t>& words) {
        std::string bytes;
        for (int32_t w : words) {
            const uint32_t u = static_cast<uint32_t>(w);
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(u >> shift));
        }
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
};

// The value printed for a field of `settings show`, "" when the field is missing. Fields
// under a heading are indented.
std::string Field(const std::string& listing, const std::string& name) {
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind(name, 0) == 0 && line.size() > name.size() && line[name.size()] == ' ') {
            const size_t at = line.find_first_not_of(' ', name.size());
            return at == std::string::npos ? "" : line.substr(at);
        }
    }
    return "";
}

// Mean of each colour over the centred square of an 8-bit RGB document's level 0, the
// bytes as the thumbnail takes them: 16-bit (v + 1) >> 7, floats 255 sqrt(v), truncated.
std::vector<double> CentreMeans(const Document& d) {
    const int side = std::min(d.width, d.height);
    const int left = (d.width - side) / 2, top = (d.height - side) / 2;
    std::vector<double> sum(3, 0.0);
    for (int y = top; y < top + side; ++y) {
        for (int x = left; x < left + side; ++x) {
            const size_t at = static_cast<size_t>(y) * d.RowBytes() + static_cast<size_t>(x) * d.PixelBytes();
            for (int c = 0; c < 3; ++c) {
                const uint8_t* s = d.pixels.data() + at + static_cast<size_t>(c) * d.BytesPerSample();
                double byte;
                if (d.depth == 8) {
                    byte = *s;
                } else if (d.depth == 16) {
                    uint16_t v;
                    std::memcpy(&v, s, 2);
                    byte = std::min(255, (v + 1) >> 7);
                } else {
                    float v;
                    std::memcpy(&v, s, 4);
                    byte = std::min(255.0, std::floor(255.0 * std::sqrt(std::max(0.0f, v))));
                }
                sum[c] += byte;
            }
        }
    }
    for (double& s : sum) s /= static_cast<double>(side) * side;
    return sum;
}

std::vector<double> Means(const Document& d) {
    std::vector<double> sum(3, 0.0);
    for (size_t i = 0; i < d.pixels.size(); ++i) sum[i % 3] += d.pixels[i];
    for (double& s : sum) s /= static_cast<double>(d.width) * d.height;
    return sum;
}

} // namespace

TEST_F(SettingsCli, SavedSettingsReplayOnAnotherImageAsTheSameSetValues) {
    const std::string first = WriteScene("first.png", 97, 61);
    const std::vector<std::string> set{"--set",         "horizon=44", "--set",         "glue=7", "--set",
                                       "random seed=5", "--set",      "water red=200", "--set",  "offset=12"};
    std::vector<std::string> args{"apply", first, "a.png", "--save-settings", "look.z8e"};
    args.insert(args.end(), set.begin(), set.end());
    Outcome o = Run(args);
    ASSERT_EQ(o.status, 0) << o.err;

    o = Run({"settings", "show", "look.z8e"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Field(o.out, "version"), "40");
    EXPECT_EQ(Field(o.out, "horizon"), "44");
    EXPECT_EQ(Field(o.out, "glue"), "7 (GL07)");
    EXPECT_EQ(Field(o.out, "random seed"), "5");
    EXPECT_EQ(Field(o.out, "offset"), "12");
    // The filter keeps the water colour as 0..255 x 256; untouched channels keep the factory's.
    EXPECT_EQ(Field(o.out, "water colour"), "200 2 3 (16-bit: 51200 512 768)");
    EXPECT_EQ(Field(o.out, "colour 7"), "28835 24903 13107");
    EXPECT_EQ(Field(o.out, "setting 18"), "100");
    EXPECT_EQ(Field(o.out, "thumbnail"), "88 x 88");
    // What a user can set comes first; what only the filter's dialog uses, under one heading.
    const size_t heading = o.out.find("\nstored for the filter's dialog");
    ASSERT_NE(heading, std::string::npos) << o.out;
    EXPECT_LT(o.out.find("\nY center "), heading);
    EXPECT_LT(o.out.find("\nthumbnail "), heading);
    for (const char* other : {"\n  setting 1 ", "\n  light direction ", "\n  further floats ", "\n  colour 2 "})
        EXPECT_GT(o.out.find(other), heading) << other;

    // A second image of another shape: the file gives the same picture as the values.
    const std::string second = WriteScene("second.png", 64, 90);
    o = Run({"apply", second, "b.png", "--settings", "look.z8e"});
    ASSERT_EQ(o.status, 0) << o.err;
    args = {"apply", second, "c.png"};
    args.insert(args.end(), set.begin(), set.end());
    o = Run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    const Document fromFile = Read("b.png"), fromSet = Read("c.png");
    EXPECT_EQ(fromFile.pixels, fromSet.pixels);

    // --set wins over the file.
    o = Run({"apply", second, "d.png", "--settings", "look.z8e", "--set", "horizon=70"});
    ASSERT_EQ(o.status, 0) << o.err;
    args = {"apply", second, "e.png"};
    args.insert(args.end(), set.begin(), set.end());
    args.insert(args.end(), {"--set", "horizon=70"});
    ASSERT_EQ(Run(args).status, 0);
    EXPECT_EQ(Read("d.png").pixels, Read("e.png").pixels);
    EXPECT_NE(Read("d.png").pixels, fromFile.pixels);
}

// The stored thumbnail is the centred square of the result, at every depth: its colours
// average like the square's (a swapped channel or a wrong depth scale shows).
TEST_F(SettingsCli, ThumbnailIsTheCentredSquareOfTheResult) {
    const std::string in = WriteScene("in.png", 150, 70);
    for (int depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        const std::string d = std::to_string(depth);
        Outcome o = Run({"apply", in, "out" + d + ".tif", "--depth", d, "--set", "horizon=45", "--set",
                         "water blue=250", "--save-settings", "t" + d + ".z8e"});
        ASSERT_EQ(o.status, 0) << o.err;
        o = Run({"settings", "show", "t" + d + ".z8e", "--thumbnail", "t" + d + ".png"});
        ASSERT_EQ(o.status, 0) << o.err;
        const Document thumb = Read("t" + d + ".png");
        ASSERT_EQ(thumb.width, 88);
        ASSERT_EQ(thumb.height, 88);
        ASSERT_EQ(thumb.colorPlanes, 3);
        const Document result = Read("out" + d + ".tif");
        ASSERT_EQ(result.depth, depth);
        const std::vector<double> want = CentreMeans(result), got = Means(thumb);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 4.0) << "channel " << c;
    }
}

// A version-14 file, word by word: its fields land in place and the old values are converted.
TEST_F(SettingsCli, OldVersionFileIsConverted) {
    WriteWords("old.z8e", {
                              14,                                    // version
                              0x1234, 0x5678, 0x9ABC,                // water colour
                              1000,   2000,   3000,                  // colour 2
                              4000,   5000,   6000,                  // colour 3
                              20,                                    // ripple height, / 0.3 below 24
                              61,     62,     63,                    // settings 1-3
                              45,                                    // horizon
                              90,                                    // perspective, 57 below 19
                              64,     65,     66,     67,            // settings 4-7
                              33,                                    // ripple undulation
                              68,     69,                            // settings 8, 9
                              7,                                     // ripple size
                              30,                                    // offset, 100 - offset below 15
                              80,                                    // waviness, 0 below 20
                              12,                                    // blur
                              60,                                    // complexity
                              70,     71,                            // settings 10, 11
                              100,    200,    300,    100, 200, 300, // colour 6 twice
                              7000,   8000,   9000,                  // colour 8
                              10,                                    // altitude, 50 below 21
                              72,     73,                            // settings 12, 13
                              4,                                     // glue
                              1,                                     // marker
                              74,     75,     76,                    // settings 14-16; 14 and 16 become 0
                              77,                                    // brilliance
                              78,                                    // setting 17
                              -50,    25,     81,                    // light direction x 100
                              10,     -100,   3,                     // further floats x 100
                              99,                                    // random seed
                              79,                                    // setting 18
                          });
    Outcome o = Run({"settings", "show", "old.z8e"});
    ASSERT_EQ(o.status, 0) << o.err;
    const struct {
        const char* field;
        const char* value;
    } expected[] = {
        {"version", "14"},
        {"water colour", "18 86 154 (16-bit: 4660 22136 39612)"},
        {"ripple height", "66"},
        {"horizon", "45"},
        {"perspective", "57"},
        {"ripple undulation", "33"},
        {"ripple size", "7"},
        {"offset", "70"},
        {"waviness", "0"},
        {"blur", "12"},
        {"complexity", "60"},
        {"altitude", "50"},
        {"glue", "4 (GL04)"},
        {"brilliance", "77"},
        {"random seed", "99"},
        {"setting 1", "61"},
        {"setting 13", "73"},
        {"setting 14", "0"},
        {"setting 15", "75"},
        {"setting 16", "0"},
        {"setting 17", "78"},
        {"setting 18", "79"},
        {"setting 19", "0"}, // from version 17: the factory value stays
        {"light direction", "-0.5 0.25 0.81"},
        {"further floats", "0.1 -1 0.03"},
        {"colour 2", "1000 2000 3000"},
        {"colour 6", "100 200 300"},
        {"colour 8", "7000 8000 9000"},
        {"colour 7", "28835 24903 13107"}, // from version 23
        {"X center", "0.5"},               // from version 26
        {"thumbnail", "none"},
    };
    for (const auto& e : expected) EXPECT_EQ(Field(o.out, e.field), e.value) << e.field << "\n" << o.out;

    // Applied, it renders as the converted values do.
    const std::string in = WriteScene("in.png", 73, 51);
    o = Run({"apply", in, "a.png", "--settings", "old.z8e"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = Run({"apply",
             in,
             "b.png",
             "--set",
             "water red=18",
             "--set",
             "water green=86",
             "--set",
             "water blue=154",
             "--set",
             "ripple height=66",
             "--set",
             "horizon=45",
             "--set",
             "ripple undulation=33",
             "--set",
             "ripple size=7",
             "--set",
             "offset=70",
             "--set",
             "waviness=0",
             "--set",
             "blur=12",
             "--set",
             "complexity=60",
             "--set",
             "glue=4",
             "--set",
             "brilliance=77",
             "--set",
             "random seed=99"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Read("a.png").pixels, Read("b.png").pixels);
}

TEST_F(SettingsCli, UnusableSettingsLeaveNoOutput) {
    const std::string in = WriteScene("in.png", 40, 30);
    WriteWords("short.z8e", {40, 257, 514});
    WriteWords("noversion.z8e", {});
    std::ofstream(Path("act.json")) << "{}";
    const struct {
        std::vector<std::string> args;
        int status;
        const char* named; // in the message
    } cases[] = {
        {{"apply", in, "out.png", "--settings", "missing.z8e"}, 1, "missing.z8e"},
        {{"apply", in, "out.png", "--settings", "short.z8e"}, 1, "short.z8e"},
        {{"apply", in, "out.png", "--settings", "noversion.z8e"}, 1, "noversion.z8e"},
        {{"apply", in, "out.png", "--settings", "short.z8e", "--action", "act.json"}, 2, "--action"},
        {{"settings", "show", "missing.z8e"}, 1, "missing.z8e"},
        {{"settings", "show", "short.z8e", "--thumbnail", "out.png"}, 1, "short.z8e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err;
        EXPECT_EQ(Entries(), (std::vector<std::string>{"act.json", "in.png", "noversion.z8e", "short.z8e"}));
    }

    // A settings file without a thumbnail has none to write.
    std::vector<int32_t> v1(36, 50); // a whole version-1 file: up to the second copy of colour 6
    v1[0] = 1;
    WriteWords("v1.z8e", v1);
    const Outcome o = Run({"settings", "show", "v1.z8e", "--thumbnail", "out.png"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("no thumbnail"), std::string::npos) << o.err;
}

// A run that fails at its end leaves none of its files: an image the format cannot hold
// (HDR takes three channels only) and a settings file in a missing folder.
TEST_F(SettingsCli, FailedRunLeavesNoSettingsImageOrRecord) {
    const std::string in = WriteScene("in.png", 40, 30);
    const struct {
        std::vector<std::string> args;
        const char* named; // in the message
    } cases[] = {
        {{"apply", in, "out.hdr", "--mode", "gray", "--save-settings", "s.z8e", "--record", "r.json"}, "out.hdr"},
        {{"apply", in, "out.png", "--save-settings", "missing/s.z8e", "--record", "r.json"}, "missing/s.z8e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err;
        EXPECT_EQ(Entries(), std::vector<std::string>{"in.png"});
    }
}
