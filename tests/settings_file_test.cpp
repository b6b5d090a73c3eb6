// The settings file: the exact word layout of version 40, reading every older
// version with its conversions, thumbnails (JPEG and legacy), mode 1, and damaged,
// truncated and absurd files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "imagestore/jpeg_codec.h"
#include "platform/byte_order.h"
#include "settings/settings_file.h"
#include "settings/thumbnail_block.h"
#include "settings_fixture.h"

namespace {

// One field of the file: the version that brought it and its words.
struct FieldWords {
    // Version number that introduced this field; FileOf writes the field only into files whose
    // version is at least this number. The list's values never decrease, so each older file's
    // words are a prefix of the version-40 layout.
    int from;
    // The field's 32-bit words in file order; FileOf stores each one big-endian.
    std::vector<uint32_t> words;
};

// Keeps the two's-complement bits, so U(-68) is the word 0xFFFFFFBC, which a reader turns back
// into -68.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// The layout, written out here by hand. Floats are given as their stored integers
// because the fixture's values are fixed: see FillDistinct.
std::vector<FieldWords> Layout(const StoredSettings& s) {
    auto rgb = [](Rgb16 c) { return std::vector<uint32_t>{c.r, c.g, c.b}; };
    const WaterParams& w = s.water;
    const int32_t* st = s.setting;
    // The version-18 field holds colours 4 and 5 back to back as six words: r, g, b of palette[3],
    // then r, g, b of palette[4].
    std::vector<uint32_t> colours45 = rgb(s.palette[3]);
    for (uint32_t v : rgb(s.palette[4])) colours45.push_back(v);
    // Entries are in file order. Colour 6 (palette[5]) is laid out twice in a row. Counted by
    // hand, version 1 has 35 field words and version 40 has 70.
    return {
        {1, rgb(s.palette[0])},
        {1, rgb(s.palette[1])},
        {1, rgb(s.palette[2])},
        {1, {U(w.rippleHeight)}},
        {1, {U(st[0]), U(st[1]), U(st[2])}},
        {1, {U(w.horizon)}},
        {1, {U(w.perspective)}},
        {1, {U(st[3]), U(st[4]), U(st[5]), U(st[6])}},
        {1, {U(w.rippleUndulation)}},
        {1, {U(st[7]), U(st[8])}},
        {1, {U(w.rippleSize)}},
        {1, {U(w.offset)}},
        {1, {U(w.waviness)}},
        {1, {U(w.blur)}},
        {1, {U(w.complexity)}},
        {1, {U(st[9]), U(st[10])}},
        {1, rgb(s.palette[5])},
        {1, rgb(s.palette[5])},
        {2, rgb(s.palette[7])},
        {2, {U(w.altitude)}},
        {2, {U(st[11])}},
        {2, {U(st[12])}},
        {3, {U(w.glue)}},
        {3, {1}},
        {4, {U(st[13]), U(st[14]), U(st[15])}},
        {5, {U(w.brilliance)}},
        {5, {U(st[16])}},
        {8, {U(-68), U(41), U(25)}},  // -0.687, 0.4199, 0.25 x 100, truncated
        {8, {U(150), U(-100), U(1)}}, // 1.5, -1.0, 0.019
        {12, {U(w.randomSeed)}},
        {14, {U(st[17])}},
        {16, {1}},
        {17, {U(st[18])}},
        {18, colours45},
        {22, {0}}, // no legacy thumbnail
        {23, rgb(s.palette[6])},
        {26, {U(19660), U(45875)}}, // 0.3 and 0.7 x 65536, truncated
    };
}

// Builds a whole settings file: the version word, then every layout field whose from is at most
// that version, then any tail words. For example, FileOf(40, s) is 71 words (284 bytes), and
// FileOf(40, s, {0}) is 288 bytes.
std::vector<uint8_t> FileOf(int32_t version, const StoredSettings& s, std::vector<uint32_t> tail = {}) {
    std::vector<uint32_t> words{U(version)};
    for (const FieldWords& f : Layout(s)) {
        if (f.from <= version) words.insert(words.end(), f.words.begin(), f.words.end());
    }
    words.insert(words.end(), tail.begin(), tail.end());
    // Four bytes per word, each stored big-endian by PutBE32.
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) PutBE32(&bytes[i * 4], words[i]);
    return bytes;
}

// Feeds the bytes to ReadSettingsFrom through an in-memory reader that starts at offset 0. It
// returns the reader's status unchanged, so callers can expect 0 or a specific error.
int16_t ReadBytes(fixture::Globals& host, const std::vector<uint8_t>& bytes, int mode = kReadSettingsAll,
                  bool* present = nullptr) {
    MemoryReader reader{bytes.data(), bytes.size(), 0};
    ByteSource source = MemorySource(&reader);
    return ReadSettingsFrom(&host.g, &source, mode, present);
}

// Collects everything WriteSettings sends to its sink. A nonzero status is reported as a failure,
// but the bytes are still returned.
std::vector<uint8_t> Written(fixture::Globals& host) {
    std::vector<uint8_t> out;
    ByteSink sink = VectorSink(&out);
    EXPECT_EQ(WriteSettings(&host.g, &sink), 0);
    return out;
}

// A smooth, lopsided picture in the thumbnail buffer: JPEG keeps it within a few levels.
void PaintThumbnail(fixture::Globals& host) {
    // Fills the 88 x 88 RGB buffer with smooth ramps. Red runs from 40 to 214 across the columns,
    // green from 200 down to 113 over the rows, and blue stays at 90. A shear or a channel swap
    // would show up after a round trip.
    for (int y = 0; y < 88; ++y)
        for (int x = 0; x < 88; ++x) {
            uint8_t* p = &host.thumbnail[(y * 88 + x) * 3];
            p[0] = uint8_t(40 + 2 * x), p[1] = uint8_t(200 - y), p[2] = 90;
        }
}

// Encodes a w x h picture at quality 90. The left half (x < w / 2) is pure red of leftRed and the
// right half is pure blue of rightBlue, so for w = 16 columns 0 to 7 are red and 8 to 15 are blue.
// The output vector is sized by JpegOutputCapacity and then trimmed to the encoded length.
std::vector<uint8_t> JpegOf(fixture::Globals& host, int w, int h, uint8_t leftRed, uint8_t rightBlue) {
    ImagePyramid p;
    PyramidInit(&p, &host.procs);
    EXPECT_TRUE(PyramidCreate(&p, w, h, Rgba8));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t v[4] = {x < w / 2 ? leftRed : uint8_t(0), 0, x < w / 2 ? uint8_t(0) : rightBlue, 255};
            PyramidPut8(&p, x, y, 0, v);
        }
    std::vector<uint8_t> out(JpegOutputCapacity(w, h, nullptr));
    size_t length = 0;
    EXPECT_EQ(EncodeJpegToMemory(&p, PyramidRect{0, 0, w, h}, out.data(), out.size(), 90, &length, nullptr), kJpegOk);
    out.resize(length);
    PyramidRelease(&p);
    return out;
}

// A version-22 file whose last word, the absent legacy block, is replaced by a present
// one: the dimension words and the 64 x 64 RGB pixels.
std::vector<uint8_t> LegacyThumbnailFile(const StoredSettings& s, uint32_t width, uint32_t height,
                                         const std::vector<uint8_t>& pixels) {
    // In a version-22 file the last layout field is the v22 zero word, so it ends the byte vector.
    std::vector<uint8_t> bytes = FileOf(22, s);
    // Dropping those last four bytes leaves the file exactly where the legacy block begins.
    bytes.resize(bytes.size() - 4);
    // Flag word 1 (present), then the declared width and height; the pixels follow with no length
    // word.
    for (uint32_t w : {1u, width, height}) {
        uint8_t b[4];
        PutBE32(b, w);
        bytes.insert(bytes.end(), b, b + 4);
    }
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

// Makes a version-40 thumbnail block as tail words: kind, width, height, declared length, then the
// data. The length is passed separately from the data so that cases can state a false length.
std::vector<uint32_t> ThumbnailTail(uint32_t kind, uint32_t w, uint32_t h, const std::vector<uint8_t>& data,
                                    uint32_t length) {
    std::vector<uint32_t> words{kind, w, h, length};
    std::vector<uint8_t> padded = data;
    // Pads the data with zero bytes to a whole number of words; for example, 5 bytes become 8,
    // which is two words. Reading them back with GetBE32 makes FileOf write the bytes in their
    // original order.
    padded.resize((data.size() + 3) / 4 * 4, 0);
    for (size_t i = 0; i < padded.size(); i += 4) words.push_back(GetBE32(&padded[i]));
    return words;
}

TEST(SettingsFile, WritesEveryFieldInOrder) {
    fixture::Globals host;
    fixture::FillDistinct(&host.s());
    PaintThumbnail(host);
    std::vector<uint8_t> file = Written(host);
    std::vector<uint8_t> expected = FileOf(40, host.s());
    // The block needs its 16-byte header plus at least one JPEG byte after the full layout.
    ASSERT_GT(file.size(), expected.size() + 16);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + expected.size()), expected);

    // The block starts right after the layout's own v22 zero word.
    const uint8_t* block = &file[expected.size()];
    EXPECT_EQ(GetBE32(block), 1u);
    EXPECT_EQ(GetBE32(block + 4), 88u);
    EXPECT_EQ(GetBE32(block + 8), 88u);
    // The declared length counts only the bytes after the 16-byte header, and here that is
    // everything up to the end of the file.
    EXPECT_EQ(GetBE32(block + 12), file.size() - expected.size() - 16);
    // 0xFF 0xD8 is the JPEG start-of-image marker, so the data really is a JPEG.
    EXPECT_EQ(block[16], 0xFF);
    EXPECT_EQ(block[17], 0xD8);
}

TEST(SettingsFile, WithoutThumbnailBufferTheBlockIsOneZeroWord) {
    fixture::Globals host;
    fixture::FillDistinct(&host.s());
    // With no thumbnail buffer there is nothing to encode.
    host.g.thumbnailPixels = nullptr;
    std::vector<uint8_t> file = Written(host);
    // The whole file is the version-40 layout plus one zero kind word.
    std::vector<uint8_t> expected = FileOf(40, host.s(), {0});
    EXPECT_EQ(file, expected);
}

TEST(SettingsFile, RoundTripRestoresEveryFieldAndTheThumbnail) {
    fixture::Globals writer;
    fixture::FillDistinct(&writer.s());
    PaintThumbnail(writer);
    std::vector<uint8_t> file = Written(writer);

    fixture::Globals reader;
    // The reader starts from other values (salt 500), so any field the read skips would still
    // differ from the writer's.
    fixture::FillDistinct(&reader.s(), 500);
    bool present = false;
    ASSERT_EQ(ReadBytes(reader, file, kReadSettingsAll, &present), 0);
    EXPECT_TRUE(present);

    // The writer's values at the precision the file keeps. Light floats are stored x 100 and
    // truncated toward zero, so -0.687 becomes -68 and then -0.68. The centres are stored x 65536
    // and truncated, so 0.3 becomes 19660.
    StoredSettings want = writer.s();
    want.lightDir[0] = -68 / 100.0f; // toward zero, two decimals
    want.lightDir[1] = 41 / 100.0f;
    want.furtherFloats[2] = 1 / 100.0f;
    want.water.xCenter = 19660 / 65536.0f;
    want.water.yCenter = 45875 / 65536.0f;
    const StoredSettings& got = reader.s();
    // Byte comparison of whole structs, so every member must match exactly.
    EXPECT_EQ(std::memcmp(&got.water, &want.water, sizeof want.water), 0);
    EXPECT_EQ(std::memcmp(got.palette, want.palette, sizeof want.palette), 0);
    EXPECT_EQ(std::memcmp(got.setting, want.setting, sizeof want.setting), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.lightDir[i], want.lightDir[i]) << i;
        EXPECT_EQ(got.furtherFloats[i], want.furtherFloats[i]) << i;
    }
    EXPECT_FLOAT_EQ(got.lightDir[0], -0.68f);

    EXPECT_EQ(reader.g.thumbnailWidth, 88);
    EXPECT_EQ(reader.g.thumbnailHeight, 88);
    // Largest per-byte difference over the whole buffer. JPEG loss on these smooth ramps stays
    // within 12 levels.
    int worst = 0;
    for (size_t i = 0; i < fixture::kThumbnailBytes; ++i)
        worst = std::max(worst, std::abs(int(reader.thumbnail[i]) - int(writer.thumbnail[i])));
    EXPECT_LE(worst, 12);
}

TEST(SettingsFile, OlderVersionsAreConverted) {
    // One expected value for one field after reading a file of one version.
    struct Check {
        int32_t version;
        const char* field;
        int32_t (*get)(const StoredSettings&);
        int32_t expected;
    };
    // File values come from FillDistinct(salt 0); fields a version lacks keep the
    // reader's own values (salt 500).
    auto offset = [](const StoredSettings& s) { return s.water.offset; };
    auto s13 = [](const StoredSettings& s) { return s.setting[12]; };
    auto s14 = [](const StoredSettings& s) { return s.setting[13]; };
    auto s16 = [](const StoredSettings& s) { return s.setting[15]; };
    auto s17 = [](const StoredSettings& s) { return s.setting[16]; };
    auto height = [](const StoredSettings& s) { return s.water.rippleHeight; };
    auto persp = [](const StoredSettings& s) { return s.water.perspective; };
    auto wav = [](const StoredSettings& s) { return s.water.waviness; };
    auto alt = [](const StoredSettings& s) { return s.water.altitude; };
    auto bril = [](const StoredSettings& s) { return s.water.brilliance; };
    auto und = [](const StoredSettings& s) { return s.water.rippleUndulation; };
    auto c6r = [](const StoredSettings& s) { return int32_t(s.palette[5].r); };
    auto c6g = [](const StoredSettings& s) { return int32_t(s.palette[5].g); };
    auto seed = [](const StoredSettings& s) { return s.water.randomSeed; };
    // Adjacent versions show where a conversion stops applying. For example, offset reads 116 from
    // a version-14 file but -16 from version 15 on. A value equal to the reader's salt-500 value
    // means that version has no such field.
    const Check checks[] = {
        {14, "offset", offset, 116},       {15, "offset", offset, -16},      {41, "offset", offset, -16},
        {10, "setting 13", s13, 138},      {11, "setting 13", s13, 137},     {2, "setting 13", s13, 138},
        {12, "setting 17", s17, -49},      {13, "setting 17", s17, 149},     {5, "setting 17", s17, -49},
        {4, "setting 17", s17, 649},       {24, "setting 16", s16, 0},       {25, "setting 16", s16, 146},
        {23, "setting 14", s14, 0},        {24, "setting 14", s14, 140},     {23, "ripple height", height, 36},
        {24, "ripple height", height, 11}, {18, "perspective", persp, 57},   {19, "perspective", persp, 13},
        {19, "waviness", wav, 0},          {20, "waviness", wav, 17},        {20, "altitude", alt, 50},
        {21, "altitude", alt, 20},         {6, "brilliance", bril, 100},     {7, "brilliance", bril, 22},
        {6, "undulation", und, 50},        {7, "undulation", und, 14},       {6, "colour 6 red", c6r, 1},
        {7, "colour 6 red", c6r, 5001},    {6, "colour 6 green", c6g, 5002}, {11, "seed", seed, 2500},
        {12, "seed", seed, 2000},
    };
    // Each check uses fresh globals so that no conversion leaks into the next case.
    for (const Check& c : checks) {
        fixture::Globals file;
        fixture::FillDistinct(&file.s());
        fixture::Globals reader;
        fixture::FillDistinct(&reader.s(), 500);
        std::vector<uint32_t> tail;
        // The tail is a zero kind word, an empty thumbnail block; files below version 40 get no
        // block.
        if (c.version >= 40) tail.push_back(0); // empty ThumbnailBlock
        ASSERT_EQ(ReadBytes(reader, FileOf(c.version, file.s(), tail)), 0) << "version " << c.version;
        EXPECT_EQ(c.get(reader.s()), c.expected) << c.field << " of version " << c.version;
    }
}

// Reads a version-1 file into salt-500 globals. Fields in the file must arrive unchanged, fields
// that get conversions must hold their converted values, and fields neither read nor converted
// must keep the reader's values.
TEST(SettingsFile, VersionOneFile) {
    fixture::Globals file;
    fixture::FillDistinct(&file.s());
    fixture::Globals reader;
    fixture::FillDistinct(&reader.s(), 500);
    // Snapshot used to prove which fields the read left alone.
    const StoredSettings before = reader.s();
    ASSERT_EQ(ReadBytes(reader, FileOf(1, file.s())), 0);
    const StoredSettings& s = reader.s();
    const StoredSettings& f = file.s();
    for (int c : {0, 1, 2})
        EXPECT_EQ(std::memcmp(&s.palette[c], &f.palette[c], sizeof(Rgb16)), 0) << "colour " << c + 1;
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(s.setting[i], f.setting[i]) << "setting " << i + 1;
    EXPECT_EQ(s.water.horizon, 12);
    EXPECT_EQ(s.water.rippleSize, 15);
    EXPECT_EQ(s.water.blur, 18);
    EXPECT_EQ(s.water.complexity, 19);
    // colour 6 from the file, then red and blue from colour 1
    EXPECT_EQ(s.palette[5].r, f.palette[0].r);
    EXPECT_EQ(s.palette[5].g, f.palette[5].g);
    EXPECT_EQ(s.palette[5].b, f.palette[0].b);
    // conversions for every older version
    EXPECT_EQ(s.water.offset, 116);
    EXPECT_EQ(s.water.rippleHeight, 36);
    EXPECT_EQ(s.water.perspective, 57);
    EXPECT_EQ(s.water.waviness, 0);
    EXPECT_EQ(s.water.altitude, 50);
    EXPECT_EQ(s.water.brilliance, 100);
    EXPECT_EQ(s.water.rippleUndulation, 50);
    EXPECT_EQ(s.setting[13], 0);
    EXPECT_EQ(s.setting[15], 0);
    // not in a version-1 file and not converted
    EXPECT_EQ(s.setting[12], before.setting[12]);
    EXPECT_EQ(s.setting[16], before.setting[16]);
    EXPECT_EQ(s.water.glue, before.water.glue);
    EXPECT_EQ(s.water.randomSeed, before.water.randomSeed);
    EXPECT_EQ(std::memcmp(&s.palette[7], &before.palette[7], sizeof(Rgb16)), 0);
    EXPECT_EQ(s.lightDir[0], before.lightDir[0]);
    EXPECT_EQ(s.water.xCenter, before.water.xCenter);
}

// Reads a full written file in thumbnail-only mode. The whole parameter block must stay byte for
// byte as before, including the settings name set here, while the thumbnail still loads.
TEST(SettingsFile, ModeOneReadsOnlyTheThumbnail) {
    fixture::Globals writer;
    fixture::FillDistinct(&writer.s());
    PaintThumbnail(writer);
    std::vector<uint8_t> file = Written(writer);

    fixture::Globals reader;
    fixture::FillDistinct(&reader.s(), 500);
    // A name that a settings read would overwrite, so a stray write to the block shows up.
    std::strcpy(reader.params->settingsName, "mine.z8e");
    const ParamBlock before = *reader.params;
    bool present = false;
    ASSERT_EQ(ReadBytes(reader, file, kReadThumbnailsOnly, &present), 0);
    EXPECT_TRUE(present);
    EXPECT_EQ(std::memcmp(reader.params.get(), &before, sizeof before), 0);
    // First red byte of the thumbnail, within the JPEG tolerance.
    EXPECT_NEAR(reader.thumbnail[0], writer.thumbnail[0], 12);
}

TEST(SettingsFile, LegacyThumbnailGoesToTheBuffer) {
    fixture::Globals file;
    fixture::FillDistinct(&file.s());
    std::vector<uint8_t> pixels;
    // Red of byte i is i / 192 and 192 bytes make one 64-pixel row, so row y's red at column 0 is
    // y; for example, byte 1920 gives 10. Green and blue are all 7.
    for (int i = 0; i < 64 * 64 * 3; ++i) pixels.push_back(uint8_t(i % 3 == 0 ? i / 192 : 7));
    std::vector<uint8_t> bytes = LegacyThumbnailFile(file.s(), 500, 0xFFFFFFFF, pixels); // absurd dimensions

    fixture::Globals reader;
    bool present = false;
    ASSERT_EQ(ReadBytes(reader, bytes, kReadSettingsAll, &present), 0);
    EXPECT_TRUE(present);
    // Whatever the block declares (500 x 0xFFFFFFFF here), the legacy pixels land as 64 x 64.
    EXPECT_EQ(reader.g.thumbnailWidth, 64);
    EXPECT_EQ(reader.g.thumbnailHeight, 64);
    EXPECT_EQ(reader.thumbnail[3 * 64 * 10], 10); // red of row 10, column 0
    EXPECT_EQ(reader.thumbnail[1], 7);
    // The guard around the buffer shows the oversized declaration wrote nothing past its end.
    EXPECT_TRUE(reader.GuardIntact());

    fixture::Globals noBuffer;
    noBuffer.g.thumbnailPixels = nullptr;
    // Starts as true so the read has to clear it.
    present = true;
    EXPECT_EQ(ReadBytes(noBuffer, bytes, kReadSettingsAll, &present), 0);
    // With no buffer the legacy block is not kept, so present ends false.
    EXPECT_FALSE(present);
    EXPECT_EQ(noBuffer.s().water.horizon, 12) << "fields before the block still load";
}

TEST(SettingsFile, LegacyThumbnailSavedAgainKeepsItsPicture) {
    // 64 x 64 with red across and green down: rows read at another length would shear it.
    auto legacyPixel = [](int x, int y, int c) { return c == 0 ? 20 + 3 * x : c == 1 ? 230 - 3 * y : 100; };
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c) pixels.push_back(uint8_t(legacyPixel(x, y, c)));
    fixture::Globals file;
    // Default settings are enough here, since only the thumbnail is compared.
    std::vector<uint8_t> bytes = LegacyThumbnailFile(file.s(), 64, 64, pixels);

    fixture::Globals loaded, reader;
    ASSERT_EQ(ReadBytes(loaded, bytes), 0);
    // The legacy picture goes through the writer (now as JPEG) and is read back in thumbnail-only
    // mode.
    ASSERT_EQ(ReadBytes(reader, Written(loaded), kReadThumbnailsOnly), 0);
    // Only a stored thumbnail sets the size, and it must be the loaded picture's.
    ASSERT_EQ(reader.g.thumbnailWidth, 64);
    ASSERT_EQ(reader.g.thumbnailHeight, 64);
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(reader.thumbnail[(y * 64 + x) * 3 + c] - legacyPixel(x, y, c)));
    EXPECT_LE(worst, 12);
}

TEST(SettingsFile, OversizedThumbnailIsScaledIntoTheBuffer) {
    fixture::Globals maker;
    // 128 x 128 with the left half red 230 and the right half blue 240.
    std::vector<uint8_t> jpeg = JpegOf(maker, 128, 128, 230, 240);
    fixture::Globals file;
    // Width 300 reads as 128.
    std::vector<uint8_t> bytes = FileOf(40, file.s(), ThumbnailTail(1, 300, 128, jpeg, uint32_t(jpeg.size())));
    fixture::Globals reader;
    bool present = false;
    ASSERT_EQ(ReadBytes(reader, bytes, kReadSettingsAll, &present), 0);
    EXPECT_TRUE(present);
    EXPECT_TRUE(reader.GuardIntact());
    // The 128-pixel picture is scaled down to the 88 x 88 buffer.
    EXPECT_EQ(reader.g.thumbnailWidth, 88);
    EXPECT_EQ(reader.g.thumbnailHeight, 88);
    // Row 40, columns 10 and 78, lie well inside the left and right halves after scaling, away
    // from the blurred middle.
    const uint8_t* left = &reader.thumbnail[(40 * 88 + 10) * 3];
    const uint8_t* right = &reader.thumbnail[(40 * 88 + 78) * 3];
    EXPECT_NEAR(left[0], 230, 8);
    EXPECT_NEAR(left[2], 0, 8);
    EXPECT_NEAR(right[0], 0, 8);
    EXPECT_NEAR(right[2], 240, 8);
}

// The stored side equals the block's declared height. Each case reads one block and samples one
// stored pixel; the square JPEG is 16 x 16 and the narrow one is 16 wide and 32 high.
TEST(SettingsFile, ThumbnailsAreAsWideAsTheirBlockIsHigh) {
    fixture::Globals maker;
    const std::vector<uint8_t> square = JpegOf(maker, 16, 16, 200, 100), narrow = JpegOf(maker, 16, 32, 200, 100);
    struct Case {
        const char* what;
        const std::vector<uint8_t>& jpeg;
        uint32_t width, height;
        int side, x, y, r, b; // the stored side, one pixel of the stored picture
    };
    // In a 32 x 32 block the 16 x 16 picture fills only the top-left quarter: (3, 3) is red 200,
    // while (3, 20) and (20, 3) are black. In the 16 x 40 cases the side is 16 and column 12 falls
    // in the blue half.
    const Case cases[] = {
        {"inside the picture", square, 32, 32, 32, 3, 3, 200, 0},
        {"below the picture", square, 32, 32, 32, 3, 20, 0, 0},
        {"right of the picture", square, 32, 32, 32, 20, 3, 0, 0},
        // Rows are as long as the block is high: a narrow block repeats its last column,
        // a wide one loses its right part.
        {"past a narrow block", narrow, 16, 32, 32, 19, 20, 0, 100},
        {"left of a wide block", square, 40, 16, 16, 3, 1, 200, 0},
        {"right of a wide block", square, 40, 16, 16, 12, 1, 0, 100},
    };
    for (const Case& c : cases) {
        fixture::Globals file;
        const std::vector<uint8_t> bytes =
            FileOf(40, file.s(), ThumbnailTail(1, c.width, c.height, c.jpeg, uint32_t(c.jpeg.size())));
        fixture::Globals reader;
        bool present = false;
        ASSERT_EQ(ReadBytes(reader, bytes, kReadSettingsAll, &present), 0) << c.what;
        EXPECT_TRUE(present) << c.what;
        EXPECT_EQ(reader.g.thumbnailWidth, c.side) << c.what;
        EXPECT_EQ(reader.g.thumbnailHeight, c.side) << c.what;
        // Stored rows are side pixels long, so the index uses the side and not the declared width.
        const uint8_t* p = &reader.thumbnail[(c.y * c.side + c.x) * 3];
        EXPECT_NEAR(p[0], c.r, 8) << c.what;
        EXPECT_NEAR(p[1], 0, 8) << c.what;
        EXPECT_NEAR(p[2], c.b, 8) << c.what;
        EXPECT_TRUE(reader.GuardIntact()) << c.what;
    }
}

// Bad thumbnail blocks after good settings. A block is skipped with status 0 when it can be
// stepped over, and the read fails with kFileReadError when its declared length or header runs
// past the file's bytes. In every case present ends false, the buffer and guard stay untouched,
// and the settings load.
TEST(SettingsFile, UnreadableThumbnailBlocksAreSkipped) {
    fixture::Globals maker;
    std::vector<uint8_t> jpeg = JpegOf(maker, 32, 32, 200, 100);
    std::vector<uint8_t> garbage(500, 0x5A);
    // One word longer than the reader's thumbnail buffer.
    std::vector<uint8_t> big(kThumbnailReadBytes + 4, 0);
    struct Case {
        const char* what;
        std::vector<uint32_t> tail;
        int16_t status;
    };
    const Case cases[] = {
        {"kind 2", ThumbnailTail(2, 32, 32, jpeg, uint32_t(jpeg.size())), 0},
        {"kind 2, absurd length", {2, 32, 32, 0xFFFFFFF0u}, kFileReadError},
        {"kind -1", ThumbnailTail(0xFFFFFFFF, 32, 32, jpeg, uint32_t(jpeg.size())), 0},
        {"longer than the read buffer", ThumbnailTail(1, 32, 32, big, uint32_t(big.size())), 0},
        {"absurd length", {1, 32, 32, 0xFFFFFFFFu}, kFileReadError},
        {"length past the end", ThumbnailTail(1, 32, 32, jpeg, uint32_t(jpeg.size() + 100)), kFileReadError},
        {"not a JPEG", ThumbnailTail(1, 32, 32, garbage, uint32_t(garbage.size())), 0},
        {"zero width and height", ThumbnailTail(1, 0, 0, jpeg, uint32_t(jpeg.size())), 0},
        {"picture larger than its block says", ThumbnailTail(1, 16, 16, jpeg, uint32_t(jpeg.size())), 0},
        {"no JPEG bytes", ThumbnailTail(1, 32, 32, {}, 0), 0},
        {"header cut short", {1, 32}, kFileReadError},
    };
    for (const Case& c : cases) {
        fixture::Globals file;
        fixture::FillDistinct(&file.s());
        fixture::Globals reader;
        // Prefilled with 0x11 so any write into the buffer shows up at byte 100.
        std::memset(reader.thumbnail.data(), 0x11, fixture::kThumbnailBytes);
        // Starts true so each case has to clear it.
        bool present = true;
        EXPECT_EQ(ReadBytes(reader, FileOf(40, file.s(), c.tail), kReadSettingsAll, &present), c.status) << c.what;
        EXPECT_FALSE(present) << c.what;
        EXPECT_EQ(reader.thumbnail[100], 0x11) << c.what;
        EXPECT_TRUE(reader.GuardIntact()) << c.what;
        EXPECT_EQ(reader.s().water.glue, 21) << c.what << ": the settings still load";
    }
}

TEST(SettingsFile, TruncatedFilesKeepWhatTheyDoNotReach) {
    fixture::Globals writer;
    fixture::FillDistinct(&writer.s());
    PaintThumbnail(writer);
    std::vector<uint8_t> file = Written(writer);
    // Every prefix shorter than the whole file, from empty up to one byte short, must fail. The
    // failure must report no thumbnail and must keep the guard intact.
    for (size_t cut = 0; cut < file.size(); ++cut) {
        fixture::Globals reader;
        fixture::FillDistinct(&reader.s(), 500);
        bool present = true;
        ASSERT_EQ(ReadBytes(reader, std::vector<uint8_t>(file.begin(), file.begin() + cut), kReadSettingsAll, &present),
                  kFileReadError)
            << "cut at " << cut;
        ASSERT_FALSE(present) << "cut at " << cut;
        ASSERT_TRUE(reader.GuardIntact());
    }
    // Version and colour 1, then half a word of colour 2.
    fixture::Globals reader;
    fixture::FillDistinct(&reader.s(), 500);
    const StoredSettings before = reader.s();
    // 18 bytes: the version word and colour 1's three words (16 bytes), then half of colour 2's
    // first word.
    ReadBytes(reader, std::vector<uint8_t>(file.begin(), file.begin() + 16 + 2));
    EXPECT_EQ(std::memcmp(&reader.s().palette[0], &writer.s().palette[0], sizeof(Rgb16)), 0);
    // Colour 2 was not fully read and keeps the reader's value.
    EXPECT_EQ(std::memcmp(&reader.s().palette[1], &before.palette[1], sizeof(Rgb16)), 0);
    EXPECT_EQ(reader.s().water.offset, before.water.offset) << "no conversion for version 40";
}

TEST(SettingsFile, FilesThatAreNoSettingsChangeNothing) {
    fixture::Globals reader;
    fixture::FillDistinct(&reader.s(), 500);
    const StoredSettings before = reader.s();
    // Version words 0, 0x80000000 and 0xFFFFFFFF, each followed by filler bytes, are all rejected.
    for (uint32_t version : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bytes(200, 0x01);
        PutBE32(bytes.data(), version);
        EXPECT_EQ(ReadBytes(reader, bytes), kFileReadError) << version;
    }
    // Empty input and three bytes (less than one version word) fail too.
    EXPECT_EQ(ReadBytes(reader, {}), kFileReadError);
    EXPECT_EQ(ReadBytes(reader, {0, 0, 0}), kFileReadError);
    // The same reader went through every failed read, so this one comparison covers all of them.
    EXPECT_EQ(std::memcmp(&reader.s(), &before, sizeof before), 0);
}

TEST(SettingsFile, RandomBytesNeverOverrun) {
    // Fixed seed 11, so every run flips the same bytes.
    std::mt19937 rng(11);
    fixture::Globals file;
    fixture::FillDistinct(&file.s());
    PaintThumbnail(file);
    const std::vector<uint8_t> good = Written(file);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = good;
        const int flips = 1 + int(rng() % 8);
        // Overwrites 1 to 8 random bytes of the good file with random values.
        for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] = uint8_t(rng());
        fixture::Globals reader;
        // The status is ignored; only memory safety and the thumbnail size limit are checked.
        ReadBytes(reader, bytes);
        ASSERT_TRUE(reader.GuardIntact()) << "round " << round;
        ASSERT_LE(reader.g.thumbnailWidth, 88);
    }
}

class SettingsFiles : public ::testing::Test {
protected:
    // Each test gets its own folder, so file counts in it are exact.
    std::string folder = fixture::TestFolder("settings-files");
};

TEST_F(SettingsFiles, SaveThenLoad) {
    fixture::Globals writer;
    fixture::FillDistinct(&writer.s());
    const std::string path = folder + "/Look.z8e";
    ASSERT_EQ(SaveSettingsFile(&writer.g, path.c_str()), 0);
    fixture::Globals reader;
    ASSERT_EQ(LoadSettingsFile(&reader.g, path.c_str()), 0);
    // 12 is horizon's value from FillDistinct with salt 0.
    EXPECT_EQ(reader.s().water.horizon, 12);
    EXPECT_EQ(reader.s().setting[18], writer.s().setting[18]);

    // A second save replaces the file completely and leaves nothing else behind.
    writer.s().water.horizon = 99;
    // The second save writes the empty one-word block, which fixes the file size exactly.
    writer.g.thumbnailPixels = nullptr;
    ASSERT_EQ(SaveSettingsFile(&writer.g, path.c_str()), 0);
    // 71 layout words plus the zero block word: 72 words, 288 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), FileOf(40, writer.s(), {0}).size());
    // Only the settings file is in the folder; the save leaves no other file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}), 1);
    ASSERT_EQ(LoadSettingsFile(&reader.g, path.c_str()), 0);
    EXPECT_EQ(reader.s().water.horizon, 99);
}

TEST_F(SettingsFiles, MissingFilesAndFolders) {
    fixture::Globals g;
    fixture::FillDistinct(&g.s());
    const StoredSettings before = g.s();
    bool present = true;
    // A missing file reports kFileOpenError, sets present to false and changes no settings.
    EXPECT_EQ(ReadSettings(&g.g, (folder + "/none.z8e").c_str(), kReadSettingsAll, &present), kFileOpenError);
    EXPECT_FALSE(present);
    EXPECT_EQ(std::memcmp(&g.s(), &before, sizeof before), 0);
    EXPECT_EQ(SaveSettingsFile(&g.g, (folder + "/no/such/folder/x.z8e").c_str()), kFileOpenError);
    // A save into a missing folder fails without creating any part of the path.
    EXPECT_FALSE(std::filesystem::exists(folder + "/no"));
}

TEST_F(SettingsFiles, FailedWriteKeepsThePreviousFile) {
    const std::string path = folder + "/keep.z8e";
    std::ofstream(path) << "previous";
    AtomicFile file;
    // Opens a new file for the path while "previous" is still there.
    ASSERT_TRUE(AtomicFileOpen(&file, path.c_str()));
    std::fputs("half a new file", file.file);
    // Aborting the write must leave the old content and leave no second file in the folder.
    AtomicFileAbort(&file);
    std::ifstream in(path);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "previous");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}), 1);
}

} // namespace
