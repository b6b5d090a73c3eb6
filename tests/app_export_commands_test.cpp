// `ondex export-psd` and `ondex gallery` end to end through the program: the document
// against `ondex apply` of the same settings, the size limits, failures that leave no
// file, Ctrl-C, and the gallery page with its pictures.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/demo_scene.h"
#include "app/image_io.h"
#include "cli_harness.h"
#include "export/gallery_run.h"
#include "export/gif_frames.h"
#include "host/water_params.h"
#include "psd_fixture.h"
#include "settings_fixture.h"

namespace fs = std::filesystem;
using namespace cli_test;

namespace {

// The pixels are interleaved and converted to float, width × height × channels values. format
// keeps the type the file stores, which the depth test compares.
struct Image {
    int width = 0, height = 0, channels = 0;
    OIIO::TypeDesc format;
    std::vector<float> pixels;
};

// One subimage of a file, as floats.
Image ReadImage(const fs::path& path, int subimage = 0) {
    Image image;
    auto in = OIIO::ImageInput::open(path.string());
    EXPECT_TRUE(in) << path;
    // If the file cannot be opened or the subimage does not exist, the image is returned empty
    // with zero size, and the failed expectation is recorded.
    if (!in || !in->seek_subimage(subimage, 0)) return image;
    const OIIO::ImageSpec& spec = in->spec();
    image.width = spec.width;
    image.height = spec.height;
    image.channels = spec.nchannels;
    image.format = spec.format;
    image.pixels.resize(size_t(spec.width) * spec.height * spec.nchannels);
    // read_image converts every stored format to FLOAT, so 8-bit, 16-bit and 32-bit files are all
    // compared on the 0..1 scale.
    EXPECT_TRUE(in->read_image(subimage, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, image.pixels.data()));
    return image;
}

using ExportCli = CliTest;

// A layer channel value of the document read back by its own reader, on the 0..1 scale.
float LayerValue(const psdtest::Document& d, int plane, size_t at) {
    // As the depth test reads them, plane 0 holds the layer's opacity and planes 1..3 its colours.
    // 8-bit values are divided by 255 and 16-bit values by 65535. 32-bit values are already
    // floats.
    const std::vector<uint8_t>& b = d.layer.planes[plane];
    if (d.depth == 8) return b[at] / 255.0f;
    if (d.depth == 16) return psdtest::GetU16(b, at) / 65535.0f;
    return psdtest::GetF32(b, at);
}

// An opaque picture over the checkerboard is the picture itself: the merged image (as an
// outside reader decodes it) equals the layer's colours, and the layer is fully opaque.
// The settings reach the document's keywords.
TEST_F(ExportCli, DocumentAtEveryDepth) {
    const std::string in = WriteScene("in.png", 37, 23);
    struct Case {
        const char* depth;
        OIIO::TypeDesc::BASETYPE format;
    };
    // Each --depth value is paired with the OIIO base type the merged image must report.
    for (const Case& c :
         {Case{"8", OIIO::TypeDesc::UINT8}, Case{"16", OIIO::TypeDesc::UINT16}, Case{"32", OIIO::TypeDesc::FLOAT}}) {
        SCOPED_TRACE(std::string("depth ") + c.depth);
        const Outcome o =
            Run({"export-psd", in, "out.psd", "--set", "horizon=40", "--set", "glue=overlay", "--depth", c.depth});
        ASSERT_EQ(o.status, 0) << o.err;
        const Image merged = ReadImage(Path("out.psd"));
        ASSERT_EQ(merged.width, 37);
        ASSERT_EQ(merged.height, 23);
        EXPECT_EQ(merged.format, c.format);
        ASSERT_EQ(merged.channels, 3);
        const std::string bytes = Slurp(Path("out.psd"));
        const psdtest::Document d = psdtest::ReadDocument(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_EQ(d.depth, std::atoi(c.depth));
        // Each plane holds one sample per pixel at depth/8 bytes. At 16 bits that is 851 × 2 =
        // 1702 bytes.
        ASSERT_EQ(d.layer.planes[0].size(), size_t(37 * 23) * (d.depth / 8));
        const Image source = ReadImage(in);
        int changed = 0;
        for (size_t i = 0; i < 37 * 23; ++i) {
            for (int ch = 0; ch < 3; ++ch) {
                const float v = LayerValue(d, ch + 1, i);
                ASSERT_NEAR(merged.pixels[i * 3 + ch], v, 1e-6f) << i << " c" << ch;
                // A channel value counts as changed when it moves more than 0.02 from the source.
                // At least 112 such values, more than 37 × 3, are required.
                changed += std::abs(v - source.pixels[i * source.channels + ch]) > 0.02f;
            }
            ASSERT_EQ(LayerValue(d, 0, i), 1.0f) << i;
        }
        EXPECT_GT(changed, 37 * 3) << "the water was drawn";
        // The glue name set on the command line appears as text somewhere in the file.
        EXPECT_NE(bytes.find("overlay"), std::string::npos);
        EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"in.png", "out.psd"}));
        // The file is removed so that each depth's entry check sees only in.png and the new
        // out.psd.
        fs::remove(Path("out.psd"));
    }
}

TEST_F(ExportCli, SizeScalesTheImageAndSidesOutOfRangeAreRefused) {
    const std::string in = WriteScene("in.png", 29, 19);
    struct Case {
        const char* size;
        int width, height;
    };
    // A side may have spaces around the 'x' or use a capital 'X'. 30000 is accepted as the largest
    // side.
    for (const Case& c : {Case{"2x2", 2, 2}, Case{"45 x 12", 45, 12}, Case{"3X30000", 3, 30000}}) {
        SCOPED_TRACE(c.size);
        const Outcome o = Run({"export-psd", in, "sized.psd", "--size", c.size});
        ASSERT_EQ(o.status, 0) << o.err;
        const Image merged = ReadImage(Path("sized.psd"));
        EXPECT_EQ(merged.width, c.width);
        EXPECT_EQ(merged.height, c.height);
    }
    struct Refusal {
        const char* size;
        const char* reason;
    };
    for (const Refusal& r : {Refusal{"12 by 4", "is not W x H"}, Refusal{"1x5", "each side takes 2..30000, not 1"},
                             Refusal{"100000x5", "each side takes 2..30000, not 100000"},
                             Refusal{"5x30001", "not 30001"}, Refusal{"5x99999999999", "not 99999999999"}}) {
        const Outcome o = Run({"export-psd", in, "bad.psd", "--size", r.size});
        EXPECT_EQ(o.status, 1) << r.size;
        EXPECT_NE(o.err.find(r.reason), std::string::npos) << o.err;
        // Every refusal is reported on a single line. An oversized number like 99999999999 is
        // quoted as typed.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"in.png", "sized.psd"}));
}

TEST_F(ExportCli, ImageTooLargeFailsWithoutFile) {
    const std::string in = WriteScene("in.png", 16, 9);
    // The size itself passes the per-side limit. It fails later, with code -99 in the message, and
    // leaves no partial file.
    const Outcome o = Run({"export-psd", in, "big.psd", "--size", "30000x30000", "--depth", "32"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("(-99)"), std::string::npos) << o.err;
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"in.png"});
}

// A size the machine cannot hold is refused at once, before any file is begun.
TEST_F(ExportCli, SizeBeyondMemoryIsRefusedBeforeAnyWork) {
    const std::string in = WriteScene("in.png", 16, 9);
    // The limit of 2000000000 bytes is shown as "2.00 GB", so GB here means 10^9 bytes.
    const Outcome o = Run({"export-psd", in, "big.psd", "--size", "20000x20000"}, {"ONDEX_MEMORY_LIMIT=2000000000"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "ondex: big.psd: no image of 20000 x 20000 at 8 bits per channel can be made here (-99): it "
                     "needs about 3.60 GB, more than the 2.00 GB this machine can give; nothing written\n");
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"in.png"});
}

// One Ctrl-C ends the export at once, and so does a second one pressed before the first
// acted. Either way no file remains, the module's own temporary file beside ours included.
TEST_F(ExportCli, CtrlCCancelsWithoutFile) {
    const std::string in = WriteScene("in.png", 64, 48);
    for (int presses : {1, 2}) {
        const pid_t pid = Spawn({"export-psd", in, "out.psd", "--size", "6000x6000"});
        ASSERT_GT(pid, 0);
        // Ours, then the module's temporary document: the export is under way.
        const size_t files = presses == 1 ? 2 : 3;
        bool started = false;
        // The loop polls every 10 ms, giving up after 6000 tries, about a minute.
        for (int i = 0; i < 6000 && !started; ++i) {
            started = Entries(dir_).size() >= files;
            if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(started) << presses;
        // The extra 200 ms lets the export get under way before the signal.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int n = 0; n < presses; ++n) {
            if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50)); // not merged into one
            kill(pid, SIGINT);
        }
        const Outcome o = Wait(pid);
        // 130 is 128 plus the number of SIGINT.
        EXPECT_EQ(o.status, 130) << o.err;
        EXPECT_NE(o.err.find("out.psd: stopped, nothing written"), std::string::npos) << o.err;
        EXPECT_EQ(Entries(dir_), std::vector<std::string>{"in.png"}) << presses;
    }
}

// This is a fatal assertion inside a void helper: on failure it returns only from the helper, and
// the calling test goes on.
void SavePreset(const fs::path& path, uint8_t r, uint8_t g, uint8_t b, int32_t glue = 0) {
    const uint8_t rgb[3] = {r, g, b};
    ASSERT_EQ(fixture::SavePreset(path.string(), rgb, glue), 0) << path;
}

// The first three channels are summed at each step of image.channels, so any alpha channel is
// skipped. The sums are then divided by the pixel count.
std::vector<float> MeanColour(const Image& image) {
    std::vector<float> mean(3);
    for (size_t i = 0; i < image.pixels.size(); i += image.channels)
        for (int c = 0; c < 3; ++c) mean[c] += image.pixels[i + c];
    for (float& m : mean) m /= float(image.width * image.height);
    return mean;
}

TEST_F(ExportCli, GalleryWritesPageFramesAndPictures) {
    const fs::path presets = Path("presets"), site = Path("site");
    fs::create_directories(presets);
    fs::create_directories(site);
    SavePreset(presets / "Red.z8e", 230, 30, 40);
    // The upper-case ".Z8E" extension must still be picked up as a preset.
    SavePreset(presets / "blue.Z8E", 20, 60, 210);
    const Outcome o = Run({"gallery", presets.string(), (site / "page.html").string()});
    ASSERT_EQ(o.status, 0) << o.err;

    EXPECT_EQ(Entries(site), (std::vector<std::string>{"page.html", "web_images"}));
    const fs::path images = site / "web_images";
    // Each animation frame is written byte for byte from the kGifFrames table.
    for (const GifFrame& f : kGifFrames)
        EXPECT_EQ(Slurp(images / f.fileName), std::string(reinterpret_cast<const char*>(f.bytes), f.size))
            << f.fileName;
    const std::string page = Slurp(site / "page.html");
    std::vector<std::string> pictures;
    for (const std::string& name : Entries(images))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".jpg") pictures.push_back(name);
    ASSERT_EQ(pictures.size(), 2u) << page;
    for (const std::string& name : pictures) {
        EXPECT_NE(page.find("web_images/" + name), std::string::npos) << name;
        const std::string jpeg = Slurp(images / name);
        // A JPEG starts with FF D8. The Exif and "Photoshop 3.0" markers show that both metadata
        // blocks are embedded.
        EXPECT_EQ(jpeg.compare(0, 2, "\xFF\xD8"), 0) << name;
        EXPECT_NE(jpeg.find("Exif"), std::string::npos) << name;
        EXPECT_NE(jpeg.find("Photoshop 3.0"), std::string::npos) << name;
        const Image picture = ReadImage(images / name);
        EXPECT_EQ(picture.width, 88);
        const std::vector<float> mean = MeanColour(picture);
        const bool red = name.find("Red") != std::string::npos;
        // The mean must lie within 0.03 of the preset's colour, for example 230/255 ≈ 0.902 red
        // for "Red". Green is not checked.
        EXPECT_NEAR(mean[0], (red ? 230 : 20) / 255.0f, 0.03f) << name;
        EXPECT_NEAR(mean[2], (red ? 40 : 210) / 255.0f, 0.03f) << name;
    }

    // The program's page is the writer's page, byte for byte.
    const fs::path direct = Path("direct");
    fs::create_directories(direct);
    // The page is built directly from factory-default globals. The program's page must match it
    // byte for byte.
    fixture::Globals globals;
    ApplyFactoryDefaults(globals.params.get());
    ASSERT_EQ(WriteGallery(&globals.g, presets.string(), (direct / "page.html").string()), 0);
    EXPECT_EQ(page, Slurp(direct / "page.html"));
    for (const std::string& name : Entries(direct / "web_images"))
        EXPECT_EQ(Slurp(images / name), Slurp(direct / "web_images" / name)) << name;
}

// A file the module cannot read still gets its cell; the program names it.
TEST_F(ExportCli, GalleryNamesBrokenPresets) {
    const fs::path presets = Path("presets");
    fs::create_directories(presets);
    SavePreset(presets / "good.z8e", 1, 2, 3);
    // The two-byte file gets a placeholder cell. notes.txt and notes.z8e.bak must be skipped
    // silently, since stderr holds exactly one line.
    std::ofstream(presets / "broken.z8e") << "no";
    std::ofstream(presets / "notes.txt") << "not a preset";
    std::ofstream(presets / "notes.z8e.bak") << "put aside, not a preset";
    const Outcome o = Run({"gallery", presets.string(), "page.html"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "page.html\n");
    EXPECT_NE(o.err.find((presets / "broken.z8e").string() + " is short or unreadable"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("placeholder"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(Slurp(Path("page.html")).find("broken"), std::string::npos);
}

TEST_F(ExportCli, GalleryIntoUnwritableFolderWritesNoPage) {
    const fs::path presets = Path("presets");
    fs::create_directories(presets);
    SavePreset(presets / "one.z8e", 1, 2, 3);
    std::ofstream(Path("plain")) << "a file, not a folder";
    // The target's folder is a plain file, so opening the page fails with "(open error 99)".
    Outcome o = Run({"gallery", presets.string(), Path("plain/page.html")});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("(open error 99)"), std::string::npos) << o.err;
    o = Run({"gallery", presets.string(), Path("missing/page.html")});
    EXPECT_EQ(o.status, 1);
    // The missing folder is not created, and the plain file keeps its contents.
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"plain", "presets"}));
    EXPECT_EQ(Slurp(Path("plain")), "a file, not a folder");
}

} // namespace

namespace {

TEST_F(ExportCli, SettingsFileThenSetReachTheDocument) {
    const std::string in = WriteScene("in.png", 21, 15);
    // The preset's glue 12 must come out as "overlay" in the document.
    SavePreset(Path("overlay.z8e"), 9, 9, 9, 12); // glue 12: overlay
    Outcome o = Run({"export-psd", in, "file.psd", "--settings", Path("overlay.z8e")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(Slurp(Path("file.psd")).find("overlay"), std::string::npos);
    // --set is applied after the settings file, so "darken" replaces "overlay" everywhere in the
    // bytes.
    o = Run({"export-psd", in, "set.psd", "--settings", Path("overlay.z8e"), "--set", "glue=darken"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string bytes = Slurp(Path("set.psd"));
    EXPECT_NE(bytes.find("darken"), std::string::npos);
    EXPECT_EQ(bytes.find("overlay"), std::string::npos);
    // An unreadable settings file stops the export before any output file exists.
    o = Run({"export-psd", in, "none.psd", "--settings", Path("missing.z8e")});
    EXPECT_EQ(o.status, 1);
    EXPECT_FALSE(fs::exists(Path("none.psd")));
}

} // namespace

namespace {

// The default viewer is whatever "xdg-open" the PATH finds; here one that notes its argument.
TEST_F(ExportCli, GalleryOpenHandsThePageToTheViewer) {
    const fs::path presets = Path("presets"), bin = Path("bin");
    fs::create_directories(presets);
    fs::create_directories(bin);
    const fs::path opened = Path("opened.txt");
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Without a display nothing could show the page: said before anything is written.
    Outcome o = Run({"gallery", presets.string(), "page.html", "--open"}, {"PATH=" + bin.string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("page.html: --open needs a display"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_FALSE(fs::exists(Path("page.html")));
    EXPECT_FALSE(fs::exists(Path("web_images")));

    const std::string display = "DISPLAY=:99"; // only the fake viewer looks at it
    o = Run({"gallery", presets.string(), "page.html", "--open"}, {"PATH=" + bin.string(), display});
    ASSERT_EQ(o.status, 0) << o.err;
    // The viewer runs detached: wait for its note.
    for (int i = 0; i < 500 && Slurp(opened).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Slurp(opened), "page.html");
    EXPECT_TRUE(fs::exists(Path("page.html")));

    // Without a viewer the page is still written, and the command says the viewer failed.
    fs::remove(bin / "xdg-open");
    // With xdg-open gone, the page is still written, but the status is 1 and the error mentions
    // the viewer.
    o = Run({"gallery", presets.string(), "again.html", "--open"}, {"PATH=" + bin.string(), display});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("viewer"), std::string::npos) << o.err;
    EXPECT_TRUE(fs::exists(Path("again.html")));
}

} // namespace
