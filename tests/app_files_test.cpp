// Files the host writes and reads: atomic replacement, and images through every depth.
#include <OpenImageIO/half.h>
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "app/atomic_file.h"
#include "app/image_io.h"
#include "cli_harness.h"

using namespace ondex;
using namespace cli_test;

namespace {

class HostFiles : public ScratchTest {
protected:
    // Writes the text byte for byte in binary mode, so hand-built PNM headers and files cut in
    // half land exactly as given; it reports no failure, and a later read shows any.
    static void Spit(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
};

// Builds a 5 x 3 document and gives each sample index its own value, so a plane, row or column
// that slips shows up in a byte comparison; the sample count comes from the buffer size, so it
// depends on Allocate sizing pixels as width x height x planes x bytes.
Document Lopsided(int colorPlanes, bool alpha, int depth) {
    Document d;
    d.width = 5;
    d.height = 3;
    d.colorPlanes = colorPlanes;
    d.mode = colorPlanes == 1 ? ColorMode::Gray : ColorMode::Rgb;
    d.alpha = alpha;
    d.depth = depth;
    d.Allocate();
    const size_t samples = d.pixels.size() / d.BytesPerSample();
    for (size_t i = 0; i < samples; ++i) {
        if (depth == 8) {
            // For 8 bits, sample 16 is 16 * 17 = 272, which wraps to 16.
            d.pixels[i] = static_cast<uint8_t>(i * 17 % 256);
        } else if (depth == 16) {
            // The remainder by 32769 keeps each value in 0..32768; for example, sample 16 is 33808
            // % 32769 = 1039.
            const uint16_t v = static_cast<uint16_t>(i * 2113 % 32769);
            std::memcpy(&d.pixels[i * 2], &v, 2);
        } else {
            // Floats run from 0.125 up to just under 1.125; in an RGBA document of 60 samples,
            // sample 30 is 0.5 + 0.125 = 0.625.
            const float v = static_cast<float>(i) / static_cast<float>(samples) + 0.125f;
            std::memcpy(&d.pixels[i * 4], &v, 4);
        }
    }
    return d;
}

} // namespace

// The second write must replace the whole content, keep the permission bits set between the two
// writes, and leave no temporary file in the folder.
TEST_F(HostFiles, AtomicWriteReplacesWholeAndKeepsTheMode) {
    const std::string target = Path("look.json");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(target, "first", &error)) << error;
    EXPECT_EQ(Slurp(target), "first");
    // The mode is changed only after the first write, so a match at the end shows that the
    // replacement carries over the old file's mode rather than a default one.
    chmod(target.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(target, "second", &error)) << error;
    EXPECT_EQ(Slurp(target), "second");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"look.json"});
}

TEST_F(HostFiles, AtomicWriteThatFailsLeavesTheOldFile) {
    const std::string target = Path("out.png");
    Spit(target, "precious");
    {
        ondex::AtomicFile file;
        std::string error;
        // Begin places a temporary file next to the target, which is why the folder holds two
        // entries until the scope ends.
        ASSERT_TRUE(file.Begin(target, &error)) << error;
        ASSERT_TRUE(file.Write("partial", 7, &error));
        EXPECT_EQ(Entries().size(), 2u); // the temporary file sits beside the target
        // Dropped without Commit, as on a failed or cancelled run.
    }
    EXPECT_EQ(Slurp(target), "precious");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.png"});

    std::string error;
    // The scratch folder itself is the target, so the write must be refused with a message saying
    // so.
    EXPECT_FALSE(WriteFileAtomically(dir_, "x", &error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
    // The parent folder does not exist; the error must still name the path that was asked for.
    EXPECT_FALSE(WriteFileAtomically(Path("missing/x.json"), "x", &error));
    EXPECT_NE(error.find("missing/x.json"), std::string::npos) << error;
    // Root ignores folder write permission, so a read-only folder would not make the write fail
    // for that user.
    if (geteuid() != 0) { // root writes anywhere
        // Without write permission on the folder, no temporary file can be made beside the target;
        // write permission is restored before the old content is checked.
        chmod(dir_.c_str(), 0500);
        EXPECT_FALSE(WriteFileAtomically(target, "x", &error));
        chmod(dir_.c_str(), 0700);
        EXPECT_EQ(Slurp(target), "precious");
    }
}

// Each case goes through ImageWriter and back through ReadDocument, and must return the same size,
// planes, alpha and exact bytes; the cases cover PNG, TIFF, EXR and PNM at 8, 16 and 32 bits, with
// and without alpha.
TEST_F(HostFiles, ImagesRoundTripAtEveryDepth) {
    struct Case {
        const char* name;
        int colorPlanes;
        bool alpha;
        int depth;
    } cases[] = {
        {"grey8.png", 1, false, 8},   {"rgba8.png", 3, true, 8},   {"greya16.png", 1, true, 16},
        {"rgb16.tif", 3, false, 16},  {"rgba32.tif", 3, true, 32}, {"rgb32.exr", 3, false, 32},
        {"grey16.exr", 1, false, 16}, {"grey8.pgm", 1, false, 8},  {"rgb16.ppm", 3, false, 16},
        {"grey16.pnm", 1, false, 16},
    };
    for (const Case& c : cases) {
        const Document d = Lopsided(c.colorPlanes, c.alpha, c.depth);
        ImageWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Begin(Path(c.name), &error)) << error;
        ASSERT_TRUE(writer.Finish(d, &error)) << error;
        Document back;
        ASSERT_TRUE(ReadDocument(Path(c.name), &back, &error)) << error;
        EXPECT_EQ(back.width, 5) << c.name;
        EXPECT_EQ(back.height, 3) << c.name;
        EXPECT_EQ(back.colorPlanes, c.colorPlanes) << c.name;
        EXPECT_EQ(back.alpha, c.alpha) << c.name;
        // A 16-bit document in a float-only format comes back as float.
        const bool widened = c.depth == 16 && std::string(c.name).find(".exr") != std::string::npos;
        if (widened) {
            ConvertDepth(back, 16);
        }
        EXPECT_EQ(back.depth, c.depth) << c.name;
        EXPECT_EQ(back.pixels, d.pixels) << c.name;
    }
}

// Images of several megabytes are read a band of rows at a time: every row lands in its place,
// with and without a conversion of the samples (half to float), and from a picture whose
// pixels start away from the origin.
TEST_F(HostFiles, LargeImagesComeBackWholeRowByRow) {
    // originX and originY set the data window offset written into the file; the reader must still
    // put the window's first row and column at the document's origin.
    struct Case {
        const char* name;
        int width, height, channels;
        OIIO::TypeDesc fileType;
        int originX, originY;
    } cases[] = {
        {"tall8.png", 1401, 1103, 3, OIIO::TypeDesc::UINT8, 0, 0},
        {"tall16.tif", 911, 1207, 4, OIIO::TypeDesc::UINT16, 0, 0},
        {"tallhalf.exr", 703, 1601, 3, OIIO::TypeDesc::HALF, 3, 7},
    };
    // Every row, column and channel its own value, so that a slipped band shows.
    const auto value = [](int x, int y, int c) {
        // Values lie in 0..1; for example, x = 1, y = 1, c = 0 gives 20 / 250 = 0.08.
        return static_cast<float>((x * 7 + y * 13 + c * 101) % 251) / 250.0f;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OIIO::ImageSpec spec(c.width, c.height, c.channels, c.fileType);
        spec.x = c.originX;
        spec.y = c.originY;
        std::vector<float> samples(static_cast<size_t>(c.width) * c.height * c.channels);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int ch = 0; ch < c.channels; ++ch)
                    samples[(static_cast<size_t>(y) * c.width + x) * c.channels + ch] = value(x, y, ch);
        // The file is written directly with OpenImageIO from float samples, so only the reading
        // side of the host is exercised, and the library converts to the file's own type.
        auto out = OIIO::ImageOutput::create(Path(c.name));
        ASSERT_TRUE(out && out->open(Path(c.name), spec) && out->write_image(OIIO::TypeDesc::FLOAT, samples.data()) &&
                    out->close());
        Document back;
        std::string error;
        ASSERT_TRUE(ReadDocument(Path(c.name), &back, &error)) << error;
        ASSERT_EQ(back.width, c.width);
        ASSERT_EQ(back.height, c.height);
        // Planes() counts alpha as well, so the four-channel TIFF must come back with four planes.
        ASSERT_EQ(back.Planes(), c.channels);
        size_t wrong = 0, first = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            const float v = samples[i];
            bool same;
            // The expected value depends on the depth the reader chose: 8-bit is v scaled to 255
            // and rounded; 16-bit is v scaled to the file's 0..65535 and passed through
            // FileToHost16; float is v rounded to half, because that is what the EXR file holds.
            if (back.depth == 8) {
                same = back.pixels[i] == static_cast<uint8_t>(v * 255.0f + 0.5f);
            } else if (back.depth == 16) {
                uint16_t h;
                std::memcpy(&h, &back.pixels[i * 2], 2);
                same = h == FileToHost16(static_cast<uint16_t>(v * 65535.0f + 0.5f));
            } else {
                float f;
                std::memcpy(&f, &back.pixels[i * 4], 4);
                same = f == static_cast<float>(half(v));
            }
            // The post-increment is zero only on the first mismatch, so first records its index
            // while wrong counts every one.
            if (!same && wrong++ == 0) first = i;
        }
        EXPECT_EQ(wrong, 0u) << "first at sample " << first;
    }
}

// A float document written as PNG must come back at 16 bits and match the host's own float-to-16
// conversion within one step.
TEST_F(HostFiles, FloatDocumentsInIntegerFormatsAreConverted) {
    Document d = Lopsided(3, false, 32);
    ImageWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Begin(Path("f.png"), &error));
    ASSERT_TRUE(writer.Finish(d, &error)) << error;
    Document back;
    ASSERT_TRUE(ReadDocument(Path("f.png"), &back, &error));
    EXPECT_EQ(back.depth, 16); // PNG keeps the most it can
    ConvertDepth(d, 16);
    for (size_t i = 0; i < d.pixels.size(); i += 2) {
        uint16_t a, b;
        std::memcpy(&a, &d.pixels[i], 2);
        std::memcpy(&b, &back.pixels[i], 2);
        // Both values are promoted to int before the subtraction, so the difference can be
        // negative and std::abs gets a signed value.
        EXPECT_LE(std::abs(a - b), 1) << i;
    }
}

TEST_F(HostFiles, ImageErrorsNameTheFileAndLeaveNothing) {
    std::string error;
    Document doc;
    EXPECT_FALSE(ReadDocument(Path("none.png"), &doc, &error));
    // A missing file gives the system's reason after the file name.
    EXPECT_NE(error.find("none.png: No such file"), std::string::npos) << error;
    Spit(Path("text.png"), "not an image");
    EXPECT_FALSE(ReadDocument(Path("text.png"), &doc, &error));
    // A file whose content is not an image fails with a message that starts with "cannot read" and
    // the full path.
    EXPECT_NE(error.find("cannot read " + Path("text.png")), std::string::npos) << error;

    ImageWriter unknown;
    // An unknown extension is refused at Begin, before any file is created, and the message names
    // the file.
    EXPECT_FALSE(unknown.Begin(Path("out.nosuchformat"), &error));
    EXPECT_NE(error.find("out.nosuchformat"), std::string::npos) << error;

    // The writer refuses at the last step: the old file stays and no temporary remains.
    Spit(Path("keep.ppm"), "old");
    ImageWriter ppm;
    ASSERT_TRUE(ppm.Begin(Path("keep.ppm"), &error)) << error;
    // PPM has no alpha channel, so a three-plane document with alpha can only be refused once
    // Finish sees the document.
    EXPECT_FALSE(ppm.Finish(Lopsided(3, true, 8), &error));
    EXPECT_NE(error.find("keep.ppm"), std::string::npos) << error;
    EXPECT_EQ(Slurp(Path("keep.ppm")), "old");
    // Only the files the test wrote itself remain: nothing from the failed reads, the refused
    // format or the refused PPM's temporary file.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"keep.ppm", "text.png"}));
}

TEST_F(HostFiles, MasksMustBeOneGreyChannelOfTheImageSize) {
    std::string error;
    ImageWriter w;
    Document grey = Lopsided(1, false, 8);
    ASSERT_TRUE(w.Begin(Path("mask.png"), &error));
    ASSERT_TRUE(w.Finish(grey, &error));
    std::vector<uint8_t> mask;
    // With the expected 5 x 3 size, the mask's bytes equal the grey document's single plane.
    ASSERT_TRUE(ReadMask(Path("mask.png"), 5, 3, &mask, &error)) << error;
    EXPECT_EQ(mask, grey.pixels);
    // The message gives the mask's size first and then the image's size.
    EXPECT_FALSE(ReadMask(Path("mask.png"), 5, 4, &mask, &error));
    EXPECT_NE(error.find("it is 5 x 3, the image is 5 x 4"), std::string::npos) << error;

    ImageWriter w2;
    ASSERT_TRUE(w2.Begin(Path("rgb.png"), &error));
    ASSERT_TRUE(w2.Finish(Lopsided(3, false, 8), &error));
    // A three-channel image is refused as a mask, and the message gives its channel count.
    EXPECT_FALSE(ReadMask(Path("rgb.png"), 5, 3, &mask, &error));
    EXPECT_NE(error.find("3 channels"), std::string::npos) << error;
}

// Written by hand and checked against the plain arithmetic: 16-bit samples from 0 to 65535
// (40000 is one that a reader rounding down gets wrong), a maximum of 1000, an 8-bit file.
TEST_F(HostFiles, BinaryPnmKeepsEverySample) {
    // PNM samples with a maximum above 255 take two bytes, most significant first; for example,
    // 40000 becomes 0x9C then 0x40.
    auto be16 = [](std::initializer_list<int> values) {
        std::string s;
        for (int v : values) s += {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
        int depth;
        std::vector<int> host; // expected samples in the host's range
    } cases[] = {
        {"wide.pgm",
         "P5 3 2 # comment\n65535\n" + be16({0, 1, 32767, 32768, 40000, 65535}),
         16,
         {0, 1, 16384, 16384, 20000, 32768}},
        {"thousand.ppm", "P6\n1 1\n1000\n" + be16({0, 500, 1000}), 16, {0, 16384, 32768}},
        {"narrow.pgm", std::string("P5\n2 1\n255\n\x00\xC8", 13), 8, {0, 200}},
        {"ten.pgm", std::string("P5\n2 1\n10\n\x03\x0A", 12), 8, {77, 255}},
    };
    for (const Case& c : cases) {
        Spit(Path(c.name), c.bytes);
        Document d;
        std::string error;
        ASSERT_TRUE(ReadDocument(Path(c.name), &d, &error)) << c.name << ": " << error;
        EXPECT_EQ(d.depth, c.depth) << c.name;
        std::vector<int> got;
        for (size_t i = 0; i < d.pixels.size(); i += d.BytesPerSample()) {
            // The first byte serves for 8-bit documents and is overwritten by the two-byte copy
            // for 16-bit ones.
            uint16_t v = d.pixels[i];
            if (d.depth == 16) std::memcpy(&v, &d.pixels[i], 2);
            got.push_back(v);
        }
        EXPECT_EQ(got, c.host) << c.name;
    }
    // And out again at full width, through the host's 0..32768: a file sample comes back
    // within one step of the host's range.
    Document wide;
    std::string error;
    ASSERT_TRUE(ReadDocument(Path("wide.pgm"), &wide, &error)) << error;
    ImageWriter writer;
    ASSERT_TRUE(writer.Begin(Path("back.pgm"), &error) && writer.Finish(wide, &error)) << error;
    EXPECT_EQ(writer.WrittenBits(), 16);
    // Host values map back onto 0..65535 with rounding: 1 * 65535 / 32768 is 2.0, 16384 gives
    // 32767.5 and rounds to 32768, and 20000 gives 39999.4 and rounds to 39999.
    EXPECT_EQ(Slurp(Path("back.pgm")), "P5\n3 2\n65535\n" + be16({0, 2, 32768, 32768, 39999, 65535}));
}

TEST_F(HostFiles, DamagedPnmIsRefusedWithItsReason) {
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"short.ppm", "P6\n4 4\n255\n" + std::string(47, 'x'), "the file ends before its 4 x 4 pixels do"},
        {"huge.pgm", "P5\n2000000000 2000000000\n255\n", "the file ends before"},
        {"nomax.pgm", "P5\n4 4\n", "its header is damaged"},
        {"zero.pgm", "P5\n0 4\n255\n", "its header gives 0 x 4 with maximum 255, outside"},
        {"deep.pgm", "P5\n1 1\n70000\n\x00\x00", "its header gives 1 x 1 with maximum 70000, outside"},
        {"over.pgm", std::string("P5\n1 1\n100\n\x65", 12), "a sample of 101 exceeds the file's maximum of 100"},
    };
    for (const auto& c : cases) {
        Spit(Path(c.name), c.bytes);
        Document d;
        std::string error;
        EXPECT_FALSE(ReadDocument(Path(c.name), &d, &error)) << c.name;
        // Each reason must follow "cannot read", the path and a colon, so the message says both
        // which file failed and why.
        EXPECT_NE(error.find("cannot read " + Path(c.name) + ": " + c.reason), std::string::npos) << error;
    }
}

namespace {

// An uncompressed RGB TIFF whose directory comes before its strips, as many writers lay it
// out: cut short, its reader still finds every strip's place and fills what is missing.
std::string DirectoryFirstTiff(uint16_t width, uint16_t height) {
    // Four rows per strip; 23 rows give (23 + 3) / 4 = 6 strips, the last one with 3 rows.
    const uint16_t rowsPerStrip = 4;
    const uint32_t strips = (height + rowsPerStrip - 1u) / rowsPerStrip;
    constexpr uint16_t kEntries = 10;
    // The header (8 bytes), entry count (2), ten 12-byte entries and the next-directory offset (4)
    // put the bits-per-sample array at 134; its three shorts end at 140, and for 6 strips the byte
    // counts start at 164 and the pixel data at 188.
    const uint32_t bitsAt = 8 + 2 + kEntries * 12 + 4, offsetsAt = bitsAt + 6, countsAt = offsetsAt + 4 * strips;
    const uint32_t dataAt = countsAt + 4 * strips;
    // "II" marks a little-endian TIFF, 42 is its magic number, and the first directory starts at
    // byte 8, right after this header.
    std::string t("II*\0\x08\0\0\0", 8);
    auto put = [&t](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) t += static_cast<char>(v >> (8 * i));
    };
    put(kEntries, 2);
    // The entries are the standard TIFF tags, in ascending order, for width, height, bits per
    // sample, no compression, RGB photometric, strip offsets, samples per pixel, rows per strip,
    // strip byte counts and chunky planar layout; each row gives tag, type (3 short, 4 long),
    // count and value or offset.
    const uint32_t entries[kEntries][4] = {{256, 3, 1, width},
                                           {257, 3, 1, height},
                                           {258, 3, 3, bitsAt},
                                           {259, 3, 1, 1},
                                           {262, 3, 1, 2},
                                           {273, 4, strips, offsetsAt},
                                           {277, 3, 1, 3},
                                           {278, 3, 1, rowsPerStrip},
                                           {279, 4, strips, countsAt},
                                           {284, 3, 1, 1}};
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
        put(e[3], 4); // a single short sits in the first two bytes, little-endian
    }
    // A next-directory offset of zero ends the chain after this one directory.
    put(0, 4);
    for (int i = 0; i < 3; ++i) put(8, 2);
    // For width 37, a full strip is 37 * 3 * 4 = 444 bytes, and the last strip of 3 rows is 333
    // bytes.
    const uint32_t stripBytes = width * 3u * rowsPerStrip;
    for (uint32_t s = 0; s < strips; ++s) put(dataAt + s * stripBytes, 4);
    for (uint32_t s = 0; s < strips; ++s)
        put(width * 3u * std::min<uint32_t>(rowsPerStrip, height - s * rowsPerStrip), 4);
    // The pixel bytes are a simple function of their position, truncated to a char, so every strip
    // holds distinct data.
    for (uint32_t i = 0; i < width * 3u * height; ++i) t += static_cast<char>(i * 7 + 200);
    return t;
}

} // namespace

// Each format the host reads, cut in half: refused, naming the file, never filled in.
TEST_F(HostFiles, CutShortImagesAreRefused) {
    std::string error;
    Spit(Path("whole-first.tif"), DirectoryFirstTiff(37, 23));
    // Each format gets a whole file written through ImageWriter; the "whole-" prefix is replaced
    // below to name the cut copy.
    for (const char* ext : {"jpg", "tif", "png", "gif", "bmp", "tga", "exr", "jp2", "sgi", "dpx", "hdr", "ppm"}) {
        ImageWriter w;
        ASSERT_TRUE(w.Begin(Path(std::string("whole-scene.") + ext), &error) && w.Finish(MakeDemoScene(97, 61), &error))
            << ext << ": " << error;
    }
    Document doc;
    // Entries() is evaluated once, before the loop, so the cut files written inside the loop are
    // not visited themselves.
    for (const std::string& name : Entries()) {
        SCOPED_TRACE(name);
        // The whole file must read, so the later refusal comes from the cut alone.
        ASSERT_TRUE(ReadDocument(Path(name), &doc, &error)) << error;
        const std::string whole = Slurp(Path(name));
        // Everything from the first '-' is kept, so "whole-scene.png" becomes "cut-scene.png".
        const std::string cut = Path("cut" + name.substr(name.find('-')));
        Spit(cut, whole.substr(0, whole.size() / 2));
        EXPECT_FALSE(ReadDocument(cut, &doc, &error));
        // rfind with position 0 is a starts-with check: the message must begin with "cannot read",
        // the cut path and a colon.
        EXPECT_EQ(error.rfind("cannot read " + cut + ": ", 0), 0u) << error;
        // The error must stay on one line, with no multi-line text from a library.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // A mask the same way.
    Document grey = MakeDemoScene(37, 23);
    // The demo scene is converted to one grey channel, so the only thing that makes the mask fail
    // is the cut.
    ConvertMode(grey, ColorMode::Gray);
    ImageWriter w;
    ASSERT_TRUE(w.Begin(Path("mask.jpg"), &error) && w.Finish(grey, &error)) << error;
    const std::string whole = Slurp(Path("mask.jpg"));
    Spit(Path("mask.jpg"), whole.substr(0, whole.size() / 2));
    std::vector<uint8_t> mask;
    EXPECT_FALSE(ReadMask(Path("mask.jpg"), 37, 23, &mask, &error));
    EXPECT_NE(error.find("mask.jpg: the file is damaged or cut short"), std::string::npos) << error;
}

// A NaN or an infinity in a float file is read as 0 and counted; every other sample as it is.
TEST_F(HostFiles, NonFiniteSamplesAreReadAsZero) {
    // A 5 x 3 RGB float document has 45 samples, so the bad indices include the first (0) and the
    // last (44).
    Document d = Lopsided(3, false, 32);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<size_t, float> bad[] = {{0, nan}, {7, inf}, {20, -inf}, {44, nan}};
    // Each index is a sample index, so its four bytes start at index * 4.
    for (const auto& [at, v] : bad) std::memcpy(&d.pixels[at * 4], &v, 4);
    for (const char* name : {"odd.exr", "odd.tif"}) {
        SCOPED_TRACE(name);
        std::string error;
        ImageWriter w;
        ASSERT_TRUE(w.Begin(Path(name), &error) && w.Finish(d, &error)) << error;
        Document back;
        size_t replaced = 0;
        // The count of replaced samples is written through the last argument; four non-finite
        // values must give exactly 4.
        ASSERT_TRUE(ReadDocument(Path(name), &back, &error, nullptr, &replaced)) << error;
        EXPECT_EQ(replaced, 4u);
        Document expected = d;
        // Zeroing the bytes gives +0.0f; the byte comparison that follows also tells -0.0f apart
        // and avoids the fact that a NaN never equals itself.
        for (const auto& [at, v] : bad) std::memset(&expected.pixels[at * 4], 0, 4);
        EXPECT_EQ(back.pixels, expected.pixels);
    }
}
