// The four GIF frame images of the gallery page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "export/gif_frames.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives a fresh, empty folder on every call, because it removes whatever an earlier run left
// there.
fs::path ScratchDir(const char* name) {
    const char* base = std::getenv("ONDEX_SCRATCH");
    fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(GalleryFrames, FileStructureAndSizes) {
    struct Want {
        const char* name;
        int width, height;
        size_t size;
    };
    // Expected values are listed in the order of kGifFrames. The widths and heights frame an
    // 88-pixel picture: 94 = 3 + 88 + 3 across, and 2 + 88 + 5 down.
    const Want want[kGifFrameCount] = {
        {"top.gif", 94, 2, 125}, {"left.gif", 3, 88, 155}, {"right.gif", 3, 88, 154}, {"bottom.gif", 94, 5, 224}};
    for (int i = 0; i < kGifFrameCount; ++i) {
        const GifFrame& f = kGifFrames[i];
        SCOPED_TRACE(want[i].name);
        EXPECT_STREQ(f.fileName, want[i].name);
        ASSERT_EQ(f.size, want[i].size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.bytes), 6), "GIF89a");
        // The GIF logical screen width and height are little-endian 16-bit values at bytes 6 to 9;
        // for example, 94 is stored as 0x5E then 0x00.
        EXPECT_EQ(f.bytes[6] | f.bytes[7] << 8, want[i].width);
        EXPECT_EQ(f.bytes[8] | f.bytes[9] << 8, want[i].height);
        // The mask keeps the global colour table flag (0x80) and the table size bits. A size field
        // of 3 means 2^(3+1) = 16 entries.
        EXPECT_EQ(f.bytes[10] & 0x87, 0x83); // a global palette of 16 colours
        // The last byte must be the GIF trailer.
        EXPECT_EQ(f.bytes[f.size - 1], 0x3B);
    }
}

// A real decoder reads every frame at its size.
TEST(GalleryFrames, ImageMagickDecodesThem) {
    if (std::system("command -v /usr/bin/identify >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    fs::path dir = ScratchDir("gif_frames");
    for (const GifFrame& f : kGifFrames) {
        fs::path file = dir / f.fileName;
        // Writes exactly f.size bytes, so the decoder sees the frame just as the page writer would
        // write it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(f.bytes), std::streamsize(f.size));
        std::string cmd = "/usr/bin/identify -format '%m %w %h' '" + file.string() + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[256] = {};
        std::string out;
        while (fgets(buf, sizeof buf, p)) out += buf;
        EXPECT_EQ(pclose(p), 0) << out;
        // This format prints the type, width and height with no newline, and they are compared
        // with the frame's own fields.
        EXPECT_EQ(out, "GIF " + std::to_string(f.width) + " " + std::to_string(f.height)) << f.fileName;
    }
}

TEST(GalleryFrames, GeneratorReproducesTheCommittedFile) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
    fs::path out = ScratchDir("gif_gen") / "gif_frames.cpp";
    // The generator script is run from the source tree into scratch. Its output must equal the
    // committed file byte for byte, so editing one without the other fails here.
    std::string cmd =
        std::string("python3 '") + ONDEX_SOURCE_DIR + "/scripts/gen_gif_frames.py' '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(out), ReadFile(fs::path(ONDEX_SOURCE_DIR) / "export/gif_frames.cpp"));
}

} // namespace
