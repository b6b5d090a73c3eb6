// The metadata of our pictures: the EXIF and IPTC blocks byte by byte, the keyword
// list rules, ICC chunking over APP2 markers, and what exiftool reads from a file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagestore/jpeg_codec.h"
#include "imagestore/metadata.h"
#include "platform/byte_order.h"
#include "settings_fixture.h"

namespace {

// Lets the expected blocks mix character and integer bytes; each value is truncated to 8 bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list) v.push_back(uint8_t(b));
    return v;
}

// The TIFF part is big-endian, with its first IFD at offset 8. The IFD holds one ASCII entry of 6
// bytes, stored at 8 + 2 + 12 + 4 = 26, which makes 26 + 6 = 32 bytes in all.
TEST(ExifBlock, NamesTheSoftwareInBothForms) {
    const std::vector<uint8_t> tiff =
        Bytes({'M',  'M',  0x00, 0x2A, 0,   0, 0, 8,              // header, IFD at 8
               0,    1,                                           // one entry
               0x01, 0x31, 0,    2,    0,   0, 0, 6, 0, 0, 0, 26, // Software, ASCII, 6, at 26
               0,    0,    0,    0,                               // no next IFD
               'O',  'n',  'd',  'e',  'x', 0});
    uint8_t block[kMetadataBlockSize];
    // The second argument adds the six-byte prefix, and the third only measures. Here neither
    // applies, so the bare 32-byte TIFF is written.
    ASSERT_EQ(BuildExif(block, false, false), 32u);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 32), tiff);

    std::vector<uint8_t> jpeg = Bytes({0x45, 0x78, 0x69, 0x66, 0, 0});
    jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
    std::fill(block, block + sizeof block, 0xEE);
    // Measuring reports the prefixed size, 32 + 6 = 38, without touching the buffer, which still
    // holds its 0xEE fill.
    ASSERT_EQ(BuildExif(block, true, true), 38u);
    EXPECT_EQ(block[0], 0xEE) << "measuring writes nothing";
    ASSERT_EQ(BuildExif(block, true, false), 38u);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 38), jpeg);
    // A null buffer gives size 0 even when not measuring.
    EXPECT_EQ(BuildExif(nullptr, true, false), 0u);
}

// record and number are the two bytes after each 0x1C tag, and data holds the dataset's bytes.
struct Dataset {
    int record, number;
    std::string data;
};

// Parses an IptcBlock independently of the builder; fails the test on a bad layout.
std::vector<Dataset> ParseIptc(const uint8_t* b, size_t size, bool prefix) {
    std::vector<Dataset> out;
    size_t i = 0;
    if (prefix) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 14), std::string("Photoshop 3.0\0", 14));
        i = 14;
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + i), 4), "8BIM");
    EXPECT_EQ(GetBE16(b + i + 4), 0x0404);
    EXPECT_EQ(GetBE16(b + i + 6), 0);
    const uint32_t length = GetBE32(b + i + 8);
    i += 12;
    // For example, a 41-byte payload without the prefix occupies 12 + 41 + 1 = 54 bytes.
    EXPECT_EQ(i + length + (length & 1), size) << "length plus pad byte";
    const size_t end = i + length;
    while (i < end) {
        EXPECT_EQ(b[i], 0x1C);
        Dataset d{b[i + 1], b[i + 2], {}};
        uint16_t n = GetBE16(b + i + 3);
        d.data.assign(reinterpret_cast<const char*>(b + i + 5), n);
        out.push_back(d);
        i += 5 + n;
    }
    EXPECT_EQ(i, end);
    if (length & 1) {
        EXPECT_EQ(b[end], 0);
    }
    return out;
}

// Both the prefixed and bare forms are checked. The builder writes four fixed datasets, then
// "Ondex" as the first keyword, then the list's keywords in insertion order. The measured size
// must equal the written size.
TEST(IptcBlock, DatasetsInOrderWithKeywords) {
    KeywordList keywords;
    KeywordListClear(&keywords);
    KeywordListAdd(&keywords, "preset");
    KeywordListAdd(&keywords, "overlay");
    uint8_t block[kMetadataBlockSize];
    for (bool prefix : {true, false}) {
        size_t measured = BuildIptc(block, prefix, true, &keywords, "20240229");
        size_t size = BuildIptc(block, prefix, false, &keywords, "20240229");
        ASSERT_EQ(size, measured);
        std::vector<Dataset> sets = ParseIptc(block, size, prefix);
        ASSERT_EQ(sets.size(), 7u);
        const Dataset expected[] = {{2, 0, std::string("\0\2", 2)},
                                    {2, 115, kMakerSite},
                                    {2, 55, "20240229"},
                                    {2, 120, "Made with Ondex"},
                                    {2, 25, "Ondex"},
                                    {2, 25, "preset"},
                                    {2, 25, "overlay"}};
        for (size_t k = 0; k < 7; ++k) {
            EXPECT_EQ(sets[k].record, expected[k].record) << k;
            EXPECT_EQ(sets[k].number, expected[k].number) << k;
            EXPECT_EQ(sets[k].data, expected[k].data) << k;
        }
    }
    // A null buffer yields 0, as with BuildExif.
    EXPECT_EQ(BuildIptc(nullptr, true, false, &keywords, nullptr), 0u);
}

// The list is full of 49-character keywords, more than the block can take. The builder must stop
// at a whole dataset within kMetadataBlockSize and leave the guard bytes untouched.
TEST(IptcBlock, FullListOfLongKeywordsStaysInsideTheBlock) {
    KeywordList keywords;
    KeywordListClear(&keywords);
    for (int i = 0; i < kMaxKeywords; ++i) {
        std::string word(49, char('a' + i));
        ASSERT_TRUE(KeywordListAdd(&keywords, word.c_str()));
    }
    std::vector<uint8_t> block(kMetadataBlockSize + fixture::kGuardBytes, fixture::kGuard);
    size_t size = BuildIptc(block.data(), true, false, &keywords, "20240101");
    ASSERT_LE(size, kMetadataBlockSize);
    for (size_t i = kMetadataBlockSize; i < block.size(); ++i) ASSERT_EQ(block[i], fixture::kGuard);
    std::vector<Dataset> sets = ParseIptc(block.data(), size, true);
    ASSERT_GT(sets.size(), 6u);
    // Five datasets come before the list's keywords, so sets.size() - 6 is the index of the last
    // kept keyword. For example, 8 sets means 3 kept keywords, and the last is "ccc...".
    EXPECT_EQ(sets.back().data, std::string(49, char('a' + sets.size() - 6))) << "whole keywords, in order";
}

// Empty text and 50 characters are refused, and 49 is accepted. Text equal to a stored entry over
// the new text's length is refused: "HD" matches the start of "HDR", while "HDRI" is accepted.
// Three entries remain: the 49 x's, "HDR" and "HDRI".
TEST(KeywordList, RefusesWhatItCannotHold) {
    KeywordList list;
    KeywordListClear(&list);
    struct Case {
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"", false},    {std::string(50, 'x'), false}, {std::string(49, 'x'), true}, {"HDR", true},
        {"HDR", false}, // already there
        {"HD", false},  // compared over the new text's length
        {"HDRI", true}, {std::string(49, 'x'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(KeywordListAdd(&list, c.text.c_str()), c.accepted) << '"' << c.text << '"';
    EXPECT_EQ(list.count, 3);

    KeywordListClear(&list);
    // Each name is four characters and distinct, so none is refused as a repeat. The 19 additions
    // fill the list, and the next is refused with the count unchanged.
    for (int i = 0; i < 19; ++i) ASSERT_TRUE(KeywordListAdd(&list, ("k" + std::to_string(100 + i)).c_str()));
    EXPECT_FALSE(KeywordListAdd(&list, "twentieth"));
    EXPECT_EQ(list.count, 19);
}

TEST(KeywordList, ExportKeywords) {
    KeywordList list;
    KeywordListClear(&list);
    // With true, "HDR" and "high dynamic range" are added. With the number 1, the name "normal" is
    // not added.
    AddExportKeywords(&list, true, 1, "normal");
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.entries[0], "HDR");
    EXPECT_STREQ(list.entries[1], "high dynamic range");

    KeywordListClear(&list);
    // With false, no HDR words are added; with 7, the name is added.
    AddExportKeywords(&list, false, 7, "overlay");
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.entries[0], "overlay");
}

// APP2 markers of a JPEG stream: sequence, count and payload after the ICC header.
struct IccChunk {
    int sequence, count;
    std::vector<uint8_t> payload;
};

// Walks the marker segments from offset 2, just past the start marker, until the start-of-scan
// marker or a byte that is not a marker. Each segment length counts its own two bytes, so the next
// marker is at i + 2 + length. In an ICC segment, the 12-byte identifier after the length is
// followed by the sequence byte at i + 16, the count byte at i + 17 and the payload from i + 18.
std::vector<IccChunk> IccChunks(const std::vector<uint8_t>& jpeg) {
    std::vector<IccChunk> chunks;
    size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
        const int marker = jpeg[i + 1];
        const size_t length = GetBE16(&jpeg[i + 2]);
        if (marker == 0xE2 && length >= 16 && std::memcmp(&jpeg[i + 4], "ICC_PROFILE\0", 12) == 0) {
            chunks.push_back({jpeg[i + 16], jpeg[i + 17],
                              std::vector<uint8_t>(jpeg.begin() + i + 18, jpeg.begin() + i + 2 + length)});
        }
        i += 2 + length;
    }
    return chunks;
}

TEST(IccChunks, LargeProfileIsSplitAndNumbered) {
    // A chunk holds at most 65519 bytes, and at most 255 chunks are allowed. An empty profile or
    // one above 255 * 65519 bytes gives 0.
    EXPECT_EQ(IccChunkCount(0), 0);
    EXPECT_EQ(IccChunkCount(65519), 1);
    EXPECT_EQ(IccChunkCount(65520), 2);
    EXPECT_EQ(IccChunkCount(255 * 65519), 255);
    EXPECT_EQ(IccChunkCount(255 * 65519 + 1), 0);

    fixture::Globals host;
    // 2 * 65519 + 1000 bytes need three chunks: two full ones and one of 1000 bytes. The fill
    // varies enough that a misordered chunk would break the joined comparison.
    std::vector<uint8_t> profile(2 * 65519 + 1000);
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 7 + i / 251);
    JpegMarkers markers{nullptr, 0, profile.data(), profile.size(), nullptr, 0};
    ImagePyramid p;
    PyramidInit(&p, &host.procs);
    ASSERT_TRUE(PyramidCreate(&p, 16, 16, Rgba8));
    std::vector<uint8_t> jpeg;
    ByteSink sink = VectorSink(&jpeg);
    ASSERT_EQ(EncodePyramid(&p, false, &sink, 50, &markers), 0);
    // The pyramid can be released here because the encoded bytes are already in jpeg.
    PyramidRelease(&p);

    std::vector<IccChunk> chunks = IccChunks(jpeg);
    ASSERT_EQ(chunks.size(), 3u);
    std::vector<uint8_t> joined;
    for (size_t k = 0; k < chunks.size(); ++k) {
        // Sequence numbers start at 1, and every chunk carries the total count.
        EXPECT_EQ(chunks[k].sequence, int(k + 1));
        EXPECT_EQ(chunks[k].count, 3);
        joined.insert(joined.end(), chunks[k].payload.begin(), chunks[k].payload.end());
    }
    EXPECT_EQ(chunks[0].payload.size(), 65519u);
    EXPECT_EQ(joined, profile);
}

// Runs a shell command and returns everything it writes to standard output. If the pipe cannot be
// opened, the result is empty.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(JpegFile, ExiftoolReadsOurMetadata) {
    // The test is skipped, not failed, on machines without exiftool or the system sRGB profile.
    if (std::system("exiftool -ver > /dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed";
    const char* kProfile = "/usr/share/color/icc/ghostscript/srgb.icc";
    std::ifstream icc(kProfile, std::ios::binary);
    if (!icc) GTEST_SKIP() << "no ICC profile at " << kProfile;
    std::vector<uint8_t> profile((std::istreambuf_iterator<char>(icc)), std::istreambuf_iterator<char>());
    // exiftool's own reading of the profile file is the reference that the embedded profile is
    // compared with.
    const std::string description = RunCommand(std::string("exiftool -s3 -ProfileDescription ") + kProfile);
    ASSERT_FALSE(description.empty());

    fixture::Globals host;
    KeywordList keywords;
    KeywordListClear(&keywords);
    AddExportKeywords(&keywords, true, 4, "multiply");
    uint8_t exif[kMetadataBlockSize], iptc[kMetadataBlockSize];
    size_t exifSize = BuildExif(exif, true, false);
    // A null date makes the builder use the current local date, which is checked below.
    size_t iptcSize = BuildIptc(iptc, true, false, &keywords, nullptr);
    JpegMarkers markers{exif, exifSize, profile.data(), profile.size(), iptc, iptcSize};

    ImagePyramid p;
    PyramidInit(&p, &host.procs);
    ASSERT_TRUE(PyramidCreate(&p, 30, 20, Rgba8));
    std::vector<uint8_t> jpeg;
    ByteSink sink = VectorSink(&jpeg);
    ASSERT_EQ(EncodePyramid(&p, false, &sink, 80, &markers), 0);
    PyramidRelease(&p);
    const std::string path = fixture::TestFolder("jpeg-metadata") + "/tagged.jpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());

    // Parsing without exceptions turns unreadable output into a discarded value, which fails the
    // is_array check. exiftool -j gives one object per file.
    auto parsed = nlohmann::json::parse(RunCommand("exiftool -j '" + path + "'"), nullptr, false);
    ASSERT_TRUE(parsed.is_array()) << "exiftool gave no JSON";
    const auto& tags = parsed[0];
    EXPECT_EQ(tags.value("Software", ""), "Ondex");
    EXPECT_EQ(tags.value("Caption-Abstract", ""), "Made with Ondex");
    EXPECT_EQ(tags.value("Source", ""), kMakerSite);
    // "Ondex" comes first, then the export keywords in the order they were added.
    const auto want = nlohmann::json::array({"Ondex", "HDR", "high dynamic range", "multiply"});
    EXPECT_EQ(tags["Keywords"], want);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[40];
    // exiftool shows IPTC dates with colons as separators.
    std::snprintf(date, sizeof date, "%04d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    EXPECT_EQ(tags.value("DateCreated", ""), date);
    std::string got = tags.value("ProfileDescription", "");
    // -s3 prints the bare value followed by a newline.
    EXPECT_EQ(got + "\n", description);
    EXPECT_EQ(tags.value("ImageWidth", 0), 30);
    EXPECT_EQ(tags.value("ImageHeight", 0), 20);
}

} // namespace
