// `ondex sheet` end to end with the real Ondex.8bf: the grid's geometry, cells that match
// `ondex apply` in the same mode, drawn labels, failures and Ctrl-C that leave no file.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/contact_sheet.h"
#include "app/image_io.h"
#include "app/plugin_module.h"
#include "cli_harness.h"

using namespace ondex;
using namespace cli_test;

namespace {

using SheetCli = CliTest;

// The w x h block of an 8-bit RGB document at (x, y), as bytes.
std::vector<uint8_t> Block(const Document& d, int x, int y, int w, int h) {
    std::vector<uint8_t> out;
    for (int row = y; row < y + h; ++row) {
        const uint8_t* p = &d.pixels[(static_cast<size_t>(row) * d.width + x) * 3];
        out.insert(out.end(), p, p + static_cast<size_t>(w) * 3);
    }
    return out;
}

// A 160 x 90 input is below the default picture size, so cells are the image itself, and
// wider than any label, so a cell is exactly 160 wide.
constexpr int kW = 160, kH = 90, kColumns = 8;
int CellLeft(int mode) { return kSheetMargin + (mode - 1) % kColumns * (kW + kSheetGap); }
int CellTop(int mode) { return kSheetMargin + (mode - 1) / kColumns * (kH + kSheetLabelBand + kSheetGap); }

} // namespace

TEST_F(SheetCli, CellsAreTheFilterInEachModeWithTheSettings) {
    const std::string in = WriteScene("in.png", kW, kH);
    Outcome o = Run({"sheet", in, "sheet.png", "--set", "horizon=30", "--set", "X_center=0.3"});
    ASSERT_EQ(o.status, 0) << o.err;
    const Document sheet = Read("sheet.png");
    EXPECT_EQ(sheet.width, 2 * 12 + 8 * kW + 7 * 12);
    EXPECT_EQ(sheet.height, 2 * 12 + 8 * (kH + 20) + 7 * 12);
    ASSERT_EQ(sheet.Planes(), 3);
    ASSERT_EQ(sheet.depth, 8);

    // Each cell is what `apply` makes of the image with the same settings and that mode.
    for (int mode : {1, 4, 12, 62}) {
        o = Run({"apply", in, "one.png", "--set", "horizon=30", "--set", "X_center=0.3", "--set",
                 "glue=" + std::to_string(mode)});
        ASSERT_EQ(o.status, 0) << o.err;
        const Document one = Read("one.png");
        EXPECT_EQ(Block(sheet, CellLeft(mode), CellTop(mode), kW, kH), one.pixels) << "mode " << mode;
    }
    const std::vector<uint8_t> normal = Block(sheet, CellLeft(1), CellTop(1), kW, kH);
    EXPECT_NE(Block(sheet, CellLeft(4), CellTop(4), kW, kH), normal);
    // Modes the enumeration does not list still reach the filter as themselves, not as "no mode".
    EXPECT_NE(Block(sheet, CellLeft(60), CellTop(60), kW, kH), normal);
    EXPECT_NE(Block(sheet, CellLeft(61), CellTop(61), kW, kH), normal);

    // Dark label text under the cells, light background in the empty grid places and margins.
    for (int mode : {1, 38, 62}) {
        int dark = 0;
        for (int y = CellTop(mode) + kH; y < CellTop(mode) + kH + kSheetLabelBand; ++y)
            for (int x = CellLeft(mode); x < CellLeft(mode) + kW; ++x) dark += Block(sheet, x, y, 1, 1)[1] < 100;
        EXPECT_GT(dark, 10) << "label of mode " << mode;
    }
    const std::vector<uint8_t> empty = Block(sheet, CellLeft(64), CellTop(64), kW, kH);
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](uint8_t v) { return v == 240; }));
    EXPECT_EQ(Block(sheet, 0, 0, 1, 1), (std::vector<uint8_t>{240, 240, 240}));
}

TEST_F(SheetCli, LargeImagesShrinkAndColumnsFollowTheOption) {
    const std::string in = WriteScene("big.png", 601, 300);
    const Outcome o = Run({"sheet", in, "sheet.tif", "--size", "100", "--columns", "31"});
    ASSERT_EQ(o.status, 0) << o.err;
    const Document sheet = Read("sheet.tif");
    // 601 x 300 becomes 100 x 50; two rows of 31.
    EXPECT_EQ(sheet.width, 2 * 12 + 31 * 100 + 30 * 12);
    EXPECT_EQ(sheet.height, 2 * 12 + 2 * (50 + 20) + 12);
}

TEST_F(SheetCli, FailuresSayWhyInOneLineAndWriteNothing) {
    const std::string in = WriteScene("in.png", 40, 30);
    std::ofstream(Path("notimage.png")) << "plain text";
    std::ofstream(Path("keep.png")) << "old contents";
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"nothere.png", "out.png"}, "cannot read nothere.png"},
        {{"notimage.png", "out.png"}, "cannot read notimage.png"},
        {{in, "out.png", "--set", "tide=3"}, "no parameter \"tide\""},
        {{in, "out.png", "--set", "horizon=high"}, "\"high\" is not a whole number"},
        {{in, "keep.png", "--set", "glue=sparkle"}, "glue has no value \"sparkle\""},
        {{in, "nofolder/out.png"}, "cannot write nofolder/out.png"},
        {{in, "out.unknownformat"}, "cannot write out.unknownformat"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"sheet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = Run(args);
        EXPECT_NE(o.status, 0) << c.reason;
        EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
    // Out-of-range options are usage errors, caught by the command line parser.
    for (const char* option : {"--size=5", "--size=1001", "--columns=0", "--columns=63"}) {
        const Outcome o = Run({"sheet", in, "out.png", option});
        EXPECT_EQ(o.status, 2) << option;
        EXPECT_NE(o.err.find(std::string(option).substr(0, std::string(option).find('='))), std::string::npos) << o.err;
    }
    EXPECT_EQ(Slurp(Path("keep.png")), "old contents");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.png", "keep.png", "notimage.png"}));
}

TEST_F(SheetCli, CtrlCCancelsWithoutOutput) {
    const std::string in = WriteScene("in.png", 900, 600);
    const pid_t pid = Spawn({"sheet", in, "out.png", "--size", "400"});
    ASSERT_GT(pid, 0);
    // Wait until the program has taken over Ctrl-C, then press it.
    ASSERT_TRUE(WaitForHandler(pid, SIGINT));
    kill(pid, SIGINT);
    const Outcome o = Wait(pid);
    EXPECT_EQ(o.status, 130) << o.err;
    EXPECT_NE(o.err.find("nothing written"), std::string::npos) << o.err;
    EXPECT_EQ(Entries(), std::vector<std::string>{"in.png"});
}

// Box filter: each output pixel averages the block it covers, alpha flattened onto the
// background first. A 4 x 2 RGBA image to longest side 2 gives 2 x 1, blocks of 2 x 2.
TEST(ShrinkForSheet, AveragesBlocksAndFlattensAlpha) {
    Document d;
    d.width = 4;
    d.height = 2;
    d.alpha = true;
    d.Allocate();
    const uint8_t px[8][4] = {{200, 10, 0, 255}, {100, 30, 4, 255}, {0, 0, 255, 0}, {0, 0, 0, 255},
                              {50, 90, 8, 255},  {250, 70, 0, 255}, {0, 0, 255, 0}, {60, 120, 30, 255}};
    std::memcpy(d.pixels.data(), px, sizeof px);
    const Document s = ShrinkForSheet(d, 2);
    ASSERT_EQ(s.width, 2);
    ASSERT_EQ(s.height, 1);
    EXPECT_FALSE(s.alpha);
    // Left block: (200+100+50+250)/4, (10+30+90+70)/4, (0+4+8+0)/4. Right block: two clear
    // pixels become the background (240) and join (0,0,0) and (60,120,30).
    EXPECT_EQ(s.pixels, (std::vector<uint8_t>{150, 50, 3, 135, 150, 128}));

    // Already small enough: the same pixels, as RGB.
    const Document same = ShrinkForSheet(d, 4);
    EXPECT_EQ(same.width, 4);
    EXPECT_EQ(same.height, 2);
    EXPECT_EQ(same.pixels[0], 200);
    EXPECT_EQ(same.pixels[6], 240);
}

// Labels come from the module: the terminology's names, and for the modes it leaves out
// (60 and 61) the names the module gives through its services.
TEST(GlueModeLabels, TerminologyNamesAndTheModesItLeavesOut) {
    std::string error;
    std::unique_ptr<PluginModule> module = PluginModule::Open(ONDEX_PLUGIN_FILE, &error);
    ASSERT_TRUE(module) << error;
    const std::vector<std::string> labels = GlueModeLabels(*module, &error);
    ASSERT_EQ(labels.size(), 62u) << error;
    const struct {
        int mode;
        const char* label;
    } cases[] = {{1, "1 normal"},     {12, "12 overlay"},   {59, "59 sinister"},
                 {60, "60 anterior"}, {61, "61 posterior"}, {62, "62 screendim"}};
    for (const auto& c : cases) EXPECT_EQ(labels[c.mode - 1], c.label);
}
