// The PSD export end to end: the current settings rendered over the source image
// (scaled to a chosen size when asked), written as a document, with its status codes,
// the size dialog's limits and the cancel rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "export/psd_export.h"
#include "host/band_driver.h"
#include "host/water_params.h"
#include "host/work_buffers.h"
#include "psd_fixture.h"
#include "render/glue.h"
#include "render/render_state.h"
#include "render/renderer.h"
#include "render/resample.h"
#include "tests/host_fixture.h"

namespace fs = std::filesystem;
using testhost::TestHost;

namespace {

// Runs ExportPsd on a test host, reads the written file back with the PSD fixture's reader and
// compares its planes with a picture rendered separately through the same band loop. Scratch gives
// each test its own folder under ONDEX_SCRATCH, or the system temp folder, and removes any
// leftover file of that name. Dialog sets up the host, parameters, work buffers and loaded source
// pyramid as an open dialog holds them, and its Expected method renders the reference picture. The
// tests cover the input size, chosen and reshaped sizes, 16- and 32-bit hosts, failures that must
// leave no new file, cancelling, the size clamp and the mapping from host depth to bytes per
// channel.
fs::path Scratch(const char* name) {
    const char* base = std::getenv("ONDEX_SCRATCH");
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) / (std::string("psd_export_") + test);
    fs::create_directories(dir);
    fs::path file = dir / name;
    fs::remove(file);
    return file;
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The dialog's state when an export runs: pass buffers, the source image loaded.
struct Dialog {
    TestHost host;
    FilterGlobals g{};
    ParamBlock p{};
    // The filter reports its outcome through g.result, which points here.
    int16_t result = noErr;

    Dialog(int w, int h, int16_t mode, int16_t depth, int16_t planes = 4) : host(w, h, mode, depth, planes) {
        host.Offer();
        ApplyFactoryDefaults(&p);
        // Fixed water settings give every export the same scene, and
        // InputSizeRendersTheSourceImage relies on the water changing the bottom row.
        p.s.water.horizon = 40;
        p.s.water.waviness = 70;
        // The dialog starts on the preview buffers; InputSizeRendersTheSourceImage checks that the
        // export restores this target.
        p.renderTarget = PreviewBuffers;
        g.record = &host.rec;
        g.params = &p;
        g.result = &result;
        g.savedFilterRect = host.rec.filterRect;
        g.filterWidth = w;
        g.filterHeight = h;
        // A 100 by 100 display area fixes the preview buffer sizes that ComputeBufferSizes derives
        // next.
        g.displayWidth = g.displayHeight = 100;
        ComputeBufferSizes(&g, w, h);
        EXPECT_TRUE(AllocWorkBuffers(&g));
        PyramidInit(&g.source, nullptr);
        EXPECT_TRUE(PyramidCreate(&g.source, w, h, SourcePyramidKindFor(&host.rec)));
        LoadSourcePyramid(&g, &g.source);
        // The in and out rectangles cover the whole filter area before Deliver hands the pixels
        // over.
        host.rec.inRect = host.rec.outRect = host.rec.filterRect;
        host.Deliver();
    }
    ~Dialog() { FreeWorkBuffers(&g); }

    // What the export should hold: the same start picture rendered by the same band loop.
    void Expected(ImagePyramid* image, int w, int h) {
        PyramidInit(image, nullptr);
        ASSERT_TRUE(PyramidCreate(image, w, h, SourceKindFor(&host.rec)));
        // When PyramidCopy returns false, as the chosen-size cases expect when sizes differ, the
        // source is resampled into the image with a freshly built kernel table.
        if (!PyramidCopy(&g.source, image)) {
            auto kernel = std::make_unique<RenderState>();
            BuildKernelTable(kernel.get());
            ASSERT_TRUE(ScalePyramidInto(&g.source, image, kernel.get()));
        }
        bool cancelled = false;
        // The render must finish uncancelled, or the reference picture is incomplete.
        RenderToImage(&g, image, &cancelled);
        ASSERT_FALSE(cancelled);
    }
};

// Layer planes against an image, byte for byte in the file's encoding.
void ExpectLayerIs(const psdtest::Document& d, const ImagePyramid* image) {
    // Checks the four layer planes, alpha first, against level 0 of the image. At 16 bits, values
    // of 32768 and above must read 65535 and the rest are doubled.
    const int w = static_cast<int>(d.width), h = static_cast<int>(d.height);
    const int channelOf[4] = {3, 0, 1, 2};
    for (int i = 0; i < 4; ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t at = size_t(y) * w + x;
                const int c = channelOf[i];
                if (image->kind == Rgba8) {
                    uint8_t v[4];
                    PyramidGet8(image, x, y, 0, v);
                    ASSERT_EQ(d.layer.planes[i][at], v[c]) << x << "," << y << " c" << c;
                } else {
                    uint16_t v[4];
                    PyramidGet16(image, x, y, 0, v);
                    ASSERT_EQ(psdtest::GetU16(d.layer.planes[i], at), v[c] >= 32768 ? 65535u : 2u * v[c]);
                }
            }
}

// Searches only the first resource with id 1028 as text; returns false when there is none.
bool IptcHolds(const psdtest::Document& d, const std::string& text) {
    for (const auto& r : d.resources)
        if (r.id == 1028) return std::string(r.data.begin(), r.data.end()).find(text) != std::string::npos;
    return false;
}

TEST(PsdExport, InputSizeRendersTheSourceImage) {
    for (int16_t planes : {4, 3}) { // the source in 4 bytes a pixel, and in 3 without alpha
        SCOPED_TRACE(std::to_string(planes) + " planes");
        Dialog dialog(19, 13, plugInModeRGBColor, 8, planes);
        // A 3-plane host source is kept as Rgb8 and a 4-plane one as Rgba8.
        ASSERT_EQ(dialog.g.source.kind, planes == 3 ? Rgb8 : Rgba8);
        // Glue setting 12 must appear by name in the IPTC data.
        dialog.p.s.water.glue = 12;
        uint8_t cancel = 0;
        const fs::path file = Scratch("input.psd");
        ASSERT_EQ(ExportPsd(&dialog.g, file.c_str(), &cancel), 0);
        EXPECT_EQ(cancel, 0);
        psdtest::Document d = psdtest::ReadDocument(ReadBytes(file));
        ASSERT_TRUE(d.sectionsConsistent);
        EXPECT_EQ(d.width, 19u);
        EXPECT_EQ(d.height, 13u);
        EXPECT_EQ(d.depth, 8);
        EXPECT_EQ(d.layer.name, "layer 1");
        EXPECT_TRUE(IptcHolds(d, GlueName(12)));
        EXPECT_FALSE(IptcHolds(d, "HDR"));

        ImagePyramid expected;
        dialog.Expected(&expected, 19, 13);
        ExpectLayerIs(d, &expected);
        int changed = 0; // the water really was drawn over the source
        for (int x = 0; x < 19; ++x) {
            uint8_t a[4], b[4];
            // Row 12 is the bottom row of the 13-pixel-high image.
            PyramidGet8(&expected, x, 12, 0, a);
            PyramidGet8(&dialog.g.source, x, 12, 0, b);
            changed += std::memcmp(a, b, 4) != 0;
        }
        EXPECT_GT(changed, 0);
        PyramidRelease(&expected);
        EXPECT_EQ(dialog.p.renderTarget, PreviewBuffers); // the dialog's view comes back
    }
}

// A chosen size starts from the source scaled to it; 16-bit hosts give 16-bit documents.
TEST(PsdExport, ChosenSizeScalesTheSource) {
    const struct { int16_t mode, depth, planes; } cases[] = {{plugInModeRGB48, 16, 4}, {plugInModeRGBColor, 8, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + "-bit");
        Dialog dialog(21, 15, c.mode, c.depth, c.planes);
        // Size mode 3 with 33 by 9 asks for a size unlike the 21 by 15 source, so the source is
        // scaled.
        StorePsdExportSize(&dialog.p, 3, 33, 9);
        const fs::path file = Scratch("chosen.psd");
        ASSERT_EQ(ExportPsd(&dialog.g, file.c_str(), nullptr), 0);
        psdtest::Document d = psdtest::ReadDocument(ReadBytes(file));
        ASSERT_TRUE(d.sectionsConsistent);
        EXPECT_EQ(d.width, 33u);
        EXPECT_EQ(d.height, 9u);
        EXPECT_EQ(d.depth, c.depth);
        ImagePyramid expected;
        dialog.Expected(&expected, 33, 9);
        ExpectLayerIs(d, &expected);
        PyramidRelease(&expected);
    }
}

// A size of another shape than the image's renders over the image stretched to it,
// exactly as over an image of that size: the scene is never laid out past the
// picture's bottom or right edge.
TEST(PsdExport, OtherShapeRendersAsAnImageOfThatSize) {
    const struct {
        int w, h;
        int16_t mode, depth;
    } cases[] = {{12, 40, plugInModeRGBColor, 8}, {40, 12, plugInModeRGB48, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // one test host at a time
        const fs::path chosen = Scratch("chosen.psd"), input = Scratch("input.psd");
        ImagePyramid stretched;
        PyramidInit(&stretched, nullptr);
        {
            // Each Dialog lives in its own block, so its host is gone before the next is built.
            Dialog wide(24, 16, c.mode, c.depth);
            StorePsdExportSize(&wide.p, 3, c.w, c.h);
            ASSERT_EQ(ExportPsd(&wide.g, chosen.c_str(), nullptr), 0);
            auto kernel = std::make_unique<RenderState>();
            BuildKernelTable(kernel.get());
            ASSERT_TRUE(PyramidCreate(&stretched, c.w, c.h, wide.g.source.kind));
            // The reference input is this dialog's source scaled to the requested shape with the
            // same resampler.
            ASSERT_TRUE(ScalePyramidInto(&wide.g.source, &stretched, kernel.get()));
        }
        {
            Dialog same(c.w, c.h, c.mode, c.depth);
            // The stretched picture replaces the same-size dialog's own source before exporting.
            ASSERT_TRUE(PyramidCopy(&stretched, &same.g.source));
            ASSERT_EQ(ExportPsd(&same.g, input.c_str(), nullptr), 0);
        }
        PyramidRelease(&stretched);

        const psdtest::Document a = psdtest::ReadDocument(ReadBytes(chosen));
        const psdtest::Document b = psdtest::ReadDocument(ReadBytes(input));
        ASSERT_EQ(a.width, uint32_t(c.w));
        ASSERT_EQ(a.height, uint32_t(c.h));
        // Layer planes and merged planes must both match byte for byte.
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(a.layer.planes[i] == b.layer.planes[i]) << "plane " << i;
        EXPECT_TRUE(a.merged == b.merged);
    }
}

TEST(PsdExport, FloatHostsAddTheHdrKeywords) {
    // A 32-bit host gives a 32-bit document whose IPTC data holds both HDR keywords.
    Dialog dialog(9, 7, plugInModeRGB96, 32);
    const fs::path file = Scratch("float.psd");
    ASSERT_EQ(ExportPsd(&dialog.g, file.c_str(), nullptr), 0);
    psdtest::Document d = psdtest::ReadDocument(ReadBytes(file));
    EXPECT_EQ(d.depth, 32);
    EXPECT_TRUE(IptcHolds(d, "HDR"));
    EXPECT_TRUE(IptcHolds(d, "high dynamic range"));
}

TEST(PsdExport, FailuresLeaveNoFile) {
    Dialog dialog(9, 7, plugInModeRGB48, 16);
    const fs::path missing = Scratch("no-such-folder") / "x.psd";
    // 99 is expected when the file cannot be created, here because its folder does not exist.
    EXPECT_EQ(ExportPsd(&dialog.g, missing.c_str(), nullptr), 99);
    EXPECT_FALSE(fs::exists(missing));

    // 16-bit planes of 30000 x 30000 do not fit the document's 32-bit lengths.
    StorePsdExportSize(&dialog.p, 3, 30000, 30000);
    const fs::path big = Scratch("big.psd");
    // -99 is the refusal before any write; the file must not be created at all.
    EXPECT_EQ(ExportPsd(&dialog.g, big.c_str(), nullptr), -99);
    EXPECT_FALSE(fs::exists(big));
}

// A disk that fills up part-way leaves the document that was there, and nothing beside it.
TEST(PsdExport, FailedWriteKeepsThePreviousFile) {
    Dialog dialog(64, 48, plugInModeRGB48, 16);
    const fs::path file = Scratch("keep.psd");
    // The old content must survive the failed export unchanged.
    std::ofstream(file) << "previous";
    {
        // For its lifetime, FileSizeLimit makes writes past 4096 bytes fail. A 64 by 48 16-bit
        // document is far larger, with 24576 bytes of layer planes alone.
        psdtest::FileSizeLimit limit(4096);
        EXPECT_EQ(ExportPsd(&dialog.g, file.c_str(), nullptr), -20);
    }
    EXPECT_EQ(ReadBytes(file), (std::vector<uint8_t>{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    // The folder holds only the old file, so no partial or temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

// A cancel stops the rendering, sets the flag, and still leaves a complete document.
TEST(PsdExport, CancelKeepsTheDocumentWhole) {
    Dialog dialog(12, 20, plugInModeRGBColor, 8);
    // The host answers cancel only to its third abort query, and the export must ask no more after
    // that.
    dialog.host.abortAnswer = [](int ask) { return ask == 3; };
    uint8_t cancel = 0;
    const fs::path file = Scratch("cancel.psd");
    EXPECT_EQ(ExportPsd(&dialog.g, file.c_str(), &cancel), 0);
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(dialog.host.abortCalls, 3);
    psdtest::Document d = psdtest::ReadDocument(ReadBytes(file));
    EXPECT_TRUE(d.sectionsConsistent);
    EXPECT_TRUE(d.layerInfoConsistent);
    // Although rendering stopped, all four merged planes of 12 by 20 bytes are still written.
    EXPECT_EQ(d.merged.size(), 4u * 12 * 20);
}

TEST(PsdExport, SizeDialogClampsAndMarksTheCommand) {
    ParamBlock p{};
    // A width of 1 is raised to 2 and a height of 40000 lowered to 30000. The call also marks the
    // PSD export command.
    StorePsdExportSize(&p, 3, 1, 40000);
    EXPECT_EQ(p.psdSizeMode, 3);
    EXPECT_EQ(p.psdWidth, 2);
    EXPECT_EQ(p.psdHeight, 30000);
    EXPECT_EQ(p.exportCommand, kPsdExportCommand);
}

TEST(PsdExport, BytesPerChannelFollowTheHost) {
    struct Case {
        int16_t mode, depth;
        int32_t bpc;
    } cases[] = {
        {plugInModeRGBColor, 8, 1}, {plugInModeGrayScale, 8, 1}, {plugInModeGray16, 16, 2},   {plugInModeRGB48, 16, 2},
        {plugInModeRGB96, 32, 4},   {plugInModeGray32, 32, 4},   {plugInModeRGBColor, 32, 4}, {plugInModeRGB48, 8, 4},
    };
    // The last two cases pair a mode with a depth other than its usual one, and both map to 4
    // bytes.
    for (const Case& c : cases) {
        EXPECT_EQ(BytesPerChannelFor(c.mode, c.depth), c.bpc) << c.mode << "/" << c.depth;
        // Bytes per channel 1, 2 and 4 map to Rgba8, Rgba16 and RgbaFloat.
        EXPECT_EQ(PsdPixelKind(c.bpc), c.bpc == 1 ? Rgba8 : c.bpc == 2 ? Rgba16 : RgbaFloat);
    }
}

} // namespace
