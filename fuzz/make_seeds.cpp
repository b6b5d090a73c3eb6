// make_seeds.cpp - writes the fuzzers' starting corpora, one folder per target under the
// folder given. Settings files of several versions: version 40 from the real writer (with
// a JPEG thumbnail, without one, with a 128 x 128 one), older versions cut down from it
// field by field, and legacy 64 x 64 thumbnails for versions 22 to 39. Slot maps full,
// short and odd; JPEG pictures from our encoder at several sizes and qualities; recorded
// actions from the real writer; the module's own property list and terminology; images of
// each channel count and sample type, and binary PGM and PPM files.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/action_file.h"
#include "fuzz/fuzz_support.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "imagestore/jpeg_codec.h"
#include "platform/byte_order.h"
#include "resources/resource_table.h"
#include "settings/settings_file.h"

namespace {

// Words of each field after the version word, with the version that brought it.
struct FieldSize {
    // `from` is the first settings version that has the field, and `words` is its size in 4-byte
    // big-endian words.
    int from, words;
};
// The entries are in file order, and CutDown walks them in this order. For version 2 it keeps the
// 35 words of the version-1 fields and the 6 words of the version-2 fields, so the file is 4 + 41
// × 4 = 168 bytes.
constexpr FieldSize kLayout[] = {
    {1, 3}, {1, 3}, {1, 3}, {1, 1},  {1, 3},  {1, 1},  {1, 1},  {1, 4},  {1, 1},  {1, 2},  {1, 1},  {1, 1}, {1, 1},
    {1, 1}, {1, 1}, {1, 2}, {1, 3},  {1, 3},  {2, 3},  {2, 1},  {2, 1},  {2, 1},  {3, 1},  {3, 1},  {4, 3}, {5, 1},
    {5, 1}, {8, 3}, {8, 3}, {12, 1}, {14, 1}, {16, 1}, {17, 1}, {18, 6}, {22, 1}, {23, 3}, {26, 2},
};

void Append(std::vector<uint8_t>* out, uint32_t word) {
    uint8_t b[4];
    PutBE32(b, word);
    out->insert(out->end(), b, b + 4);
}

// A file of `version` from the fields of a version-40 file; legacy thumbnail optional.
std::vector<uint8_t> CutDown(const std::vector<uint8_t>& v40, int version, bool legacyThumbnail) {
    std::vector<uint8_t> out;
    Append(&out, static_cast<uint32_t>(version));
    size_t at = 4;
    for (const FieldSize& f : kLayout) {
        const size_t bytes = static_cast<size_t>(f.words) * 4;
        if (f.from <= version) {
            // Instead of the version-40 word, the one field from version 22 is written as the
            // words 1, 64 and 64, followed by 64 × 64 × 3 bytes of pattern.
            if (f.from == 22 && legacyThumbnail) {
                Append(&out, 1);
                Append(&out, 64);
                Append(&out, 64);
                for (int i = 0; i < 64 * 64 * 3; ++i) out.push_back(static_cast<uint8_t>(i * 7));
            } else {
                out.insert(out.end(), v40.begin() + at, v40.begin() + at + bytes);
            }
        }
        // Advances for every field, kept or not, so each later field is still copied from its
        // offset in the version-40 file.
        at += bytes;
    }
    // Only version 40 and later keep the bytes after the last listed field. Older versions end
    // with their last field.
    if (version >= 40) out.insert(out.end(), v40.begin() + at, v40.end());
    return out;
}

// Returns false if the file cannot be created, if fewer bytes were written, or if closing fails.
// Once the file is open, it is always closed.
bool Save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool WriteSettingsSeeds(const std::string& folder) {
    FilterRecord record{};
    record.bufferProcs = fuzz::MallocBufferProcs();
    ParamBlock params{};
    ApplyFactoryDefaults(&params);
    params.s.water.offset = 7; // so that the old-version conversion shows
    std::vector<uint8_t> thumbnail(88 * 88 * 3);
    // A pattern that repeats every 251 bytes, so neighbouring rows of the 88 × 88 picture do not
    // line up.
    for (size_t i = 0; i < thumbnail.size(); ++i) thumbnail[i] = static_cast<uint8_t>(i % 251);
    FilterGlobals g{};
    g.record = &record;
    g.params = &params;
    g.thumbnailPixels = thumbnail.data();

    std::vector<uint8_t> v40;
    ByteSink sink = VectorSink(&v40);
    // A failed settings write gives up on this folder only. main still writes the other folders.
    if (WriteSettings(&g, &sink) != 0) return false;
    bool ok = Save(folder, "v40-thumbnail.z8e", v40);

    std::vector<uint8_t> bare;
    // Without thumbnail pixels the writer produces the bare file, whose last four bytes the
    // large-thumbnail seed below replaces.
    g.thumbnailPixels = nullptr;
    sink = VectorSink(&bare);
    if (WriteSettings(&g, &sink) != 0) return false;
    ok = Save(folder, "v40-bare.z8e", bare) && ok;

    // A 128 x 128 JPEG block: larger than the buffer it is read into.
    ImagePyramid big;
    PyramidInit(&big, fuzz::MallocBufferProcs());
    if (PyramidCreate(&big, 128, 128, Rgba8)) {
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const uint8_t v[4] = {static_cast<uint8_t>(2 * x), static_cast<uint8_t>(2 * y), 90, 255};
                PyramidPut8(&big, x, y, 0, v);
            }
        std::vector<uint8_t> block;
        sink = VectorSink(&block);
        if (EncodePyramid(&big, true, &sink, 70, nullptr) == 0) {
            // The encoded 128 × 128 block goes where the bare file's last four bytes were.
            std::vector<uint8_t> file(bare.begin(), bare.end() - 4); // without its empty block
            file.insert(file.end(), block.begin(), block.end());
            ok = Save(folder, "v40-large-thumbnail.z8e", file) && ok;
        }
        PyramidRelease(&big);
    }

    // The list includes versions where fields arrive and versions just before them, such as 21
    // before the version-22 field and 39 before 40. Only 22 and later have that field, so only
    // they get a legacy-thumbnail variant.
    for (int version : {1, 2, 4, 5, 7, 8, 12, 14, 16, 17, 18, 21, 22, 25, 26, 39}) {
        ok = Save(folder, "v" + std::to_string(version) + ".z8e", CutDown(v40, version, false)) && ok;
        if (version >= 22) {
            ok = Save(folder, "v" + std::to_string(version) + "-legacy.z8e", CutDown(v40, version, true)) && ok;
        }
    }
    std::vector<uint8_t> v41 = v40;
    // The same bytes as the version-40 file, with only the leading version word changed.
    PutBE32(v41.data(), 41);
    ok = Save(folder, "v41.z8e", v41) && ok;
    return ok;
}

bool WriteSlotMapSeeds(const std::string& folder) {
    std::vector<uint8_t> map;
    Append(&map, static_cast<uint32_t>(kSettingsVersion));
    // 25 slot words after the version word, with 1 in every third slot (0, 3, …, 24, nine in all),
    // so the map is 104 bytes.
    for (int slot = 0; slot < 25; ++slot) Append(&map, slot % 3 == 0 ? 1u : 0u);
    bool ok = Save(folder, "map", map);
    // 42 bytes are the version word, nine slot words and two bytes of the tenth, so the file ends
    // inside a word.
    ok = Save(folder, "short", std::vector<uint8_t>(map.begin(), map.begin() + 42)) && ok;
    std::vector<uint8_t> odd = map;
    // Offset 8 is the second slot word. The trailing byte makes the file 105 bytes, which is not a
    // multiple of four.
    PutBE32(odd.data() + 8, 0xFFFFFFFFu);
    odd.push_back(7);
    return Save(folder, "odd", odd) && ok;
}

// Pictures with a three-byte prefix (width, height, grey) that the JPEG fuzzer reads first.
bool WriteJpegSeeds(const std::string& folder) {
    struct Case {
        int width, height, quality;
        bool grey;
    };
    // The sizes include the 88-pixel thumbnail side, the largest side of 128, and an odd 33 × 21
    // picture.
    constexpr Case kCases[] = {{16, 16, 10, false}, {88, 88, 60, false}, {33, 21, 95, true}, {128, 128, 30, false}};
    bool ok = true;
    for (const Case& c : kCases) {
        ImagePyramid p;
        PyramidInit(&p, fuzz::MallocBufferProcs());
        // A pyramid that cannot be created stops the whole group. Encode and save failures only
        // clear `ok` and the loop goes on.
        if (!PyramidCreate(&p, c.width, c.height, Rgba8)) return false;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint8_t v[4] = {static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 3), 200, 255};
                PyramidPut8(&p, x, y, 0, v);
            }
        // Each side is stored minus one because the fuzzer takes 1 + byte % its maximum side: 128
        // is stored as 127 and read back as 1 + 127 % 128 = 128. The fuzzer reads only bit 0 of
        // the third byte, and it chooses the decode target, not the encoding.
        std::vector<uint8_t> file = {static_cast<uint8_t>(c.width - 1), static_cast<uint8_t>(c.height - 1),
                                     static_cast<uint8_t>(c.grey)};
        ByteSink sink = VectorSink(&file);
        ok = EncodePyramid(&p, false, &sink, c.quality, nullptr) == 0 && ok;
        PyramidRelease(&p);
        ok = Save(folder, "jpeg-" + std::to_string(c.width) + "x" + std::to_string(c.height), file) && ok;
    }
    return ok;
}

bool WriteActionSeeds(const std::string& folder) {
    ondex::RecordedAction action;
    action.filter = "Ondex";
    // One value of each kind: integer, enumerated, float, boolean and text. The text holds double
    // quotes, which the JSON must carry inside a string.
    action.descriptor.Put(FOURCC('0', '0', '0', '5'), ondex::DescriptorValue::Integer(55));
    action.descriptor.Put(FOURCC('G', 'L', 'U', 'E'),
                          ondex::DescriptorValue::Enumerated(FOURCC('G', 'L', 't', 'y'), FOURCC('G', 'L', '1', '2')));
    action.descriptor.Put(FOURCC('0', '0', '1', '7'), ondex::DescriptorValue::Float(0.3));
    action.descriptor.Put(FOURCC('f', 'l', 'a', 'g'), ondex::DescriptorValue::Boolean(true));
    action.descriptor.Put(FOURCC('n', 'o', 't', 'e'), ondex::DescriptorValue::Text("lake \"blue\""));
    std::string json, error;
    // Every key gets the same display name.
    if (!ondex::ActionToJson(
            action, [](uint32_t) { return std::string("name"); }, &json, &error))
        return false;
    return Save(folder, "action.json", std::vector<uint8_t>(json.begin(), json.end()));
}

// The module's own resources, alone and as the module fuzzer's pieces.
bool WriteModuleSeeds(const std::string& lists, const std::string& terms, const std::string& modules) {
    size_t listSize = 0, termsSize = 0;
    const uint8_t* list = FindPluginResource(kPropertyListType, kPluginResourceId, &listSize);
    const uint8_t* terminology = FindPluginResource(kTerminologyType, kPluginResourceId, &termsSize);
    // Each resource must fit the two-byte length written before it below.
    if (!list || !terminology || listSize > 0xFFFF || termsSize > 0xFFFF) return false;
    bool ok = Save(lists, "property-list", std::vector<uint8_t>(list, list + listSize));
    ok = Save(terms, "terminology", std::vector<uint8_t>(terminology, terminology + termsSize)) && ok;
    std::vector<uint8_t> module;
    // The module seed is a little-endian 16-bit length followed by the property list, the same for
    // the terminology, then the serialized descriptor as the rest. This matches how
    // fuzz::Bytes::Piece and Rest split an input.
    for (auto [bytes, size] : {std::pair{list, listSize}, std::pair{terminology, termsSize}}) {
        uint8_t length[2];
        PutLE16(length, static_cast<uint16_t>(size));
        module.insert(module.end(), length, length + 2);
        module.insert(module.end(), bytes, bytes + size);
    }
    ondex::Descriptor d;
    d.Put(FOURCC('0', '0', '0', '5'), ondex::DescriptorValue::Integer(55));
    d.Put(FOURCC('n', 'o', 't', 'e'), ondex::DescriptorValue::Text("x"));
    const std::vector<uint8_t> descriptor = ondex::SerializeDescriptor(d);
    module.insert(module.end(), descriptor.begin(), descriptor.end());
    return Save(modules, "module", module) && ok;
}

// The image fuzzer's header: channels, type index, width and height (16-bit little-endian),
// origin x and y, alpha channel, deep marker, metadata count; then samples.
bool WriteImageSeeds(const std::string& folder) {
    struct Case {
        uint8_t channels, type, width, height, alpha;
    };
    constexpr Case kCases[] = {{1, 0, 7, 5, 255}, {2, 2, 5, 3, 1},   {3, 9, 4, 4, 255},
                               {4, 8, 3, 6, 3},   {6, 1, 2, 2, 255}, {3, 10, 9, 1, 255}};
    bool ok = true;
    for (const Case& c : kCases) {
        // Width and height are little-endian 16-bit values whose high bytes are 0. The origin
        // bytes, the deep byte and the metadata count are 0. Type 9 is FLOAT in the fuzzer's type
        // table, so the case {3, 9, 4, 4} needs 4 × 4 × 3 × 4 = 192 sample bytes, which the 97
        // bytes here fill by repeating. An alpha byte of 255 is read as -1.
        std::vector<uint8_t> file = {c.channels, c.type, c.width, 0, c.height, 0, 0, 0, c.alpha, 0, 0};
        for (int i = 0; i < 97; ++i) file.push_back(static_cast<uint8_t>(i * 37));
        ok = Save(folder, "image-" + std::to_string(c.channels) + "-" + std::to_string(c.type), file) && ok;
    }
    // The PGM has a comment line and 3 × 2 one-byte samples. With a maximum of 65535, the PPM has
    // two bytes per sample, so 2 × 1 × 3 × 2 = 12 bytes.
    static const char pgm[] = "P5\n# grey\n3 2\n255\n\x01\x02\x03\x04\x05\x06";
    static const char ppm[] = "P6 2 1 65535\n\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b";
    // The size comes from sizeof minus the terminator, not strlen, so the PPM's bytes after its
    // embedded zero are kept.
    ok = Save(folder, "grey.pgm", std::vector<uint8_t>(pgm, pgm + sizeof pgm - 1)) && ok;
    return Save(folder, "deep.ppm", std::vector<uint8_t>(ppm, ppm + sizeof ppm - 1)) && ok;
}

std::string Folder(const std::string& root, const char* name) {
    const std::string folder = root + "/" + name;
    // mkdir's result is ignored. An existing folder is fine, and a folder that could not be made
    // shows up as a failed Save.
    mkdir(folder.c_str(), 0755);
    return folder;
}

} // namespace

// Returns 2 on wrong usage, 1 if any seed could not be written, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    mkdir(root.c_str(), 0755);
    bool ok = WriteSettingsSeeds(Folder(root, "settings"));
    // `ok` stays on the right of `&&`, so every group is written even after an earlier one failed.
    ok = WriteSlotMapSeeds(Folder(root, "slot_map")) && ok;
    ok = WriteJpegSeeds(Folder(root, "jpeg_thumbnail")) && ok;
    ok = WriteActionSeeds(Folder(root, "action")) && ok;
    ok = WriteModuleSeeds(Folder(root, "property_list"), Folder(root, "terminology"), Folder(root, "module")) && ok;
    ok = WriteImageSeeds(Folder(root, "image")) && ok;
    if (!ok) std::fprintf(stderr, "%s: cannot write every seed under %s\n", argv[0], root.c_str());
    return ok ? 0 : 1;
}
