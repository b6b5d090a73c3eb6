// What `ondex apply` writes beyond the pixels: the input's metadata, read back by an
// independent tool (exiftool), and the output options of the formats.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "cli_harness.h"

using namespace cli_test;

namespace {

// A small but well-formed ICC header with one description tag: what matters is that its
// bytes come out unchanged.
std::string MakeIccProfile() {
    auto word = [](std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    const std::string text = "Wide gamut test profile";
    std::string desc(12 + text.size() + 1 + 8 + 3 + 67, '\0');
    desc.replace(0, 4, "desc");
    word(desc, 8, static_cast<uint32_t>(text.size() + 1));
    desc.replace(12, text.size(), text);
    std::string icc(128 + 4 + 12, '\0');
    icc.replace(12, 12, "mntrRGB XYZ ");
    icc.replace(36, 4, "acsp");
    word(icc, 8, 0x02100000);
    word(icc, 68, 0xF6D6); // the D50 white point
    word(icc, 72, 0x10000);
    word(icc, 76, 0xD32D);
    word(icc, 128, 1);
    icc.replace(132, 4, "desc");
    word(icc, 136, static_cast<uint32_t>(icc.size()));
    word(icc, 140, static_cast<uint32_t>(desc.size()));
    icc += desc;
    word(icc, 0, static_cast<uint32_t>(icc.size()));
    return icc;
}

class HostOutput : public CliTest {
protected:
    // One tag's value as exiftool prints it, numbers as numbers.
    std::string Tag(const std::string& file, const std::string& tag) {
        std::string value = Shell("exiftool -s3 -n -" + tag + " '" + Path(file) + "'");
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
    std::string Icc(const std::string& file) { return Shell("exiftool -b -ICC_Profile '" + Path(file) + "'"); }
};

} // namespace

TEST_F(HostOutput, TheInputsMetadataIsKept) {
    if (!Have("exiftool")) GTEST_SKIP() << "exiftool (Debian package libimage-exiftool-perl) is not installed";
    const std::string icc = MakeIccProfile();
    std::ofstream(Path("wide.icc"), std::ios::binary) << icc;
    WriteScene("photo.jpg");
    int status = -1;
    Shell(
        "cd '" + dir_ +
            "' && exiftool -q -overwrite_original -Make=Acme -Model='Lake Cam' '-DateTimeOriginal=2026:01:02 03:04:05'"
            " '-Copyright=(c) Jo' -GPSLatitude=47.5 -GPSLatitudeRef=N -GPSLongitude=8.25 -GPSLongitudeRef=E"
            " '-XMP-dc:Creator=Jo Tester' -IPTC:Keywords=water -IPTC:City=Zug '-ICC_Profile<=wide.icc' photo.jpg",
        &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(Icc("photo.jpg"), icc);

    ASSERT_EQ(Run({"apply", "photo.jpg", "out.jpg", "--set", "horizon=40"}).status, 0);
    ASSERT_EQ(Run({"apply", "photo.jpg", "out.tif"}).status, 0);
    ASSERT_EQ(Run({"apply", "photo.jpg", "out.png"}).status, 0);
    // What each format holds of it, as OpenImageIO writes it: JPEG all (the XMP creator as
    // the EXIF artist and IPTC by-line); TIFF the EXIF of the main folder; PNG text fields.
    struct Case {
        const char* file;
        const char* tag;
        const char* value;
    } cases[] = {
        {"out.jpg", "Make", "Acme"},
        {"out.jpg", "Model", "Lake Cam"},
        {"out.jpg", "DateTimeOriginal", "2026:01:02 03:04:05"},
        {"out.jpg", "Copyright", "(c) Jo"},
        {"out.jpg", "GPSLatitude", "47.5"},
        {"out.jpg", "GPSLongitude", "8.25"},
        {"out.jpg", "Artist", "Jo Tester"},
        {"out.jpg", "By-line", "Jo Tester"},
        {"out.jpg", "Keywords", "water"},
        {"out.jpg", "City", "Zug"},
        {"out.tif", "Make", "Acme"},
        {"out.tif", "DateTimeOriginal", "2026:01:02 03:04:05"},
        {"out.tif", "Copyright", "(c) Jo"},
        {"out.tif", "Artist", "Jo Tester"},
        {"out.png", "Make", "Acme"},
        {"out.png", "Copyright", "(c) Jo"},
        {"out.png", "Keywords", "water"},
    };
    for (const Case& c : cases) EXPECT_EQ(Tag(c.file, c.tag), c.value) << c.file << " " << c.tag;
    for (const char* file : {"out.jpg", "out.tif", "out.png"}) EXPECT_EQ(Icc(file), icc) << file;
    // The reader's own notes about the input file are not the output's.
    EXPECT_EQ(Tag("out.png", "Jpegsubsampling"), "");
    EXPECT_EQ(Tag("out.png", "OiioColorSpace"), "");

    // A grey result keeps the camera's data but not a profile made for RGB.
    ASSERT_EQ(Run({"apply", "photo.jpg", "grey.jpg", "--mode", "gray"}).status, 0);
    EXPECT_EQ(Tag("grey.jpg", "Make"), "Acme");
    EXPECT_EQ(Icc("grey.jpg"), "");
}

TEST_F(HostOutput, QualityAndCompressionReachTheEncoders) {
    const std::string in = WriteScene("in.png", 240, 160);
    for (const char* q : {"20", "60", "98"})
        ASSERT_EQ(Run({"apply", in, std::string("q") + q + ".jpg", "--quality", q}).status, 0) << q;
    ASSERT_EQ(Run({"apply", in, "default.jpg"}).status, 0);
    ASSERT_EQ(Run({"apply", in, "default.png"}).status, 0);
    for (const char* level : {"0", "9"})
        ASSERT_EQ(Run({"apply", in, std::string("z") + level + ".png", "--compression", level}).status, 0);

    auto size = [this](const char* name) { return Slurp(Path(name)).size(); };
    EXPECT_LT(size("q20.jpg"), size("q60.jpg"));
    EXPECT_LT(size("q60.jpg"), size("q98.jpg"));
    EXPECT_EQ(Slurp(Path("default.jpg")), Slurp(Path("q98.jpg"))); // the default is unchanged
    // Level 0 stores the rows as they are; every level gives the same pixels.
    EXPECT_GE(size("z0.png"), 240u * 160u * 3u);
    EXPECT_LE(size("z9.png"), size("default.png"));
    EXPECT_LT(size("default.png"), size("z0.png"));
    const ondex::Document expected = Read("default.png");
    for (const char* name : {"z0.png", "z9.png"}) EXPECT_EQ(Read(name).pixels, expected.pixels) << name;
}

TEST_F(HostOutput, OutputOptionsOutOfRangeOrForAnotherFormatAreRefused) {
    const std::string in = WriteScene("in.png");
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"out.jpg", "--quality", "0"}, "--quality: Value 0 not in range 1 to 100"},
        {{"out.jpg", "--quality", "101"}, "--quality: Value 101 not in range 1 to 100"},
        {{"out.png", "--compression", "10"}, "--compression: Value 10 not in range 0 to 9"},
        {{"out.png", "--compression", "-1"}, "--compression: Value -1 not in range 0 to 9"},
        {{"out.png", "--quality", "90"}, "cannot write out.png: --quality is for JPEG files, not png"},
        {{"out.tif", "--compression", "3"}, "cannot write out.tif: --compression is for PNG files, not tiff"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"apply", in};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = Run(args);
        EXPECT_NE(o.status, 0) << c.reason;
        EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"in.png"});
}

TEST_F(HostOutput, SixteenBitPpmIsWrittenWide) {
    const std::string in = WriteScene("in.png");
    ASSERT_EQ(Run({"apply", in, "out.ppm", "--depth", "16"}).status, 0);
    ASSERT_EQ(Run({"apply", in, "out8.ppm"}).status, 0);
    const std::string header = "P6\n97 61\n65535\n";
    const std::string wide = Slurp(Path("out.ppm"));
    EXPECT_EQ(wide.substr(0, header.size()), header);
    EXPECT_EQ(wide.size(), header.size() + 97u * 61u * 6u);
    const ondex::Document back = Read("out.ppm");
    EXPECT_EQ(back.depth, 16);
    EXPECT_EQ(Slurp(Path("out8.ppm")).size(), std::string("P6\n97 61\n255\n").size() + 97u * 61u * 3u);
}

// A full disk at any byte, made real by a file size limit on the run: every write past the
// limit fails (EFBIG) as it would with ENOSPC. The good file from before must survive whole.
TEST_F(HostOutput, WritesThatFailAtAnyByteKeepTheOldFile) {
    const std::string in = WriteScene("in.png", 160, 100);
    // Only the program is limited; its output reaches the harness's files through pipes.
    auto limited = [this](size_t bytes, const std::vector<std::string>& args) {
        std::string command =
            "trap '' XFSZ; set -o pipefail; (prlimit --fsize=" + std::to_string(bytes) + " '" ONDEX_BINARY "'";
        for (const std::string& a : args) command += " '" + a + "'";
        return Run({"-c", command + " 2>&1 1>&3 | cat >&2) 3>&1 | cat"}, {}, "/bin/bash");
    };
    for (const char* ext : {"png", "gif", "bmp", "tga", "jpg", "tif"}) {
        const std::string keep = std::string("keep.") + ext, fresh = std::string("fresh.") + ext;
        ASSERT_EQ(Run({"apply", in, keep, "--set", "horizon=40"}).status, 0) << keep;
        // What the failing runs would write, so that each limit falls inside it.
        ASSERT_EQ(Run({"apply", in, fresh}).status, 0) << fresh;
        const size_t size = Slurp(Path(fresh)).size();
        const std::string good = Slurp(Path(keep));
        ASSERT_FALSE(good.empty());
        const std::vector<std::string> entries = Entries();
        for (size_t limit : {size_t{0}, size / 3, size - 1}) {
            const Outcome o = limited(limit, {"apply", in, keep});
            EXPECT_EQ(o.status, 1) << keep << " at " << limit;
            // TIFF's writer says what failed in its own words, the others the system's reason.
            if (keep != "keep.tif") {
                EXPECT_EQ(o.err, "ondex: cannot write " + keep + ": File too large\n") << limit;
            }
            EXPECT_EQ(o.err.rfind("ondex: cannot write " + keep + ": ", 0), 0u) << o.err;
            EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
            EXPECT_EQ(o.err.find(".ondex-"), std::string::npos) << o.err; // no temporary name
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(Slurp(Path(keep)), good) << keep << " at " << limit;
            EXPECT_EQ(Entries(), entries) << keep << " at " << limit; // no temporary file left
        }
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"demo", "keep.png"},
                                                 std::vector<std::string>{"sheet", in, "keep.png", "--size", "16"}}) {
        const std::string good = Slurp(Path("keep.png"));
        const Outcome o = limited(1000, args);
        EXPECT_EQ(o.status, 1) << args[0];
        EXPECT_EQ(o.err, "ondex: cannot write keep.png: File too large\n") << args[0];
        EXPECT_EQ(Slurp(Path("keep.png")), good) << args[0];
    }
}

// Metadata that an output format has no place for is dropped without the image library's
// debugging notes reaching the user.
TEST_F(HostOutput, MetadataWithoutAPlaceLeavesNoLibraryNotes) {
    const std::string icc = MakeIccProfile();
    {
        auto out = OIIO::ImageOutput::create(Path("photo.jpg"));
        ASSERT_TRUE(out);
        OIIO::ImageSpec spec(31, 19, 3, OIIO::TypeDesc::UINT8);
        spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(icc.size())), icc.data());
        const uint8_t version[4] = {2, 2, 0, 0};
        spec.attribute("GPS:VersionID", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, 4), version);
        const std::vector<uint8_t> pixels(31 * 19 * 3, 120);
        ASSERT_TRUE(out->open(Path("photo.jpg"), spec) && out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) &&
                    out->close());
    }
    for (const char* name : {"out.exr", "out.sgi", "out.dpx"}) {
        const Outcome o = Run({"apply", "photo.jpg", name});
        EXPECT_EQ(o.status, 0) << name;
        EXPECT_EQ(o.err, "") << name;
        const Outcome back = Run({"apply", name, "back.tif"});
        EXPECT_EQ(back.status, 0) << name;
        EXPECT_EQ(back.err, "") << name;
    }
}
