// make_seeds.cpp - writes settings files of several versions into a folder, as the
// fuzzer's starting corpus: version 40 from the real writer (with a JPEG thumbnail,
// without one, with a 128 x 128 one), older versions cut down from it field by field,
// and legacy 64 x 64 thumbnails for versions 22 to 39.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "imagestore/jpeg_codec.h"
#include "platform/byte_order.h"
#include "settings/settings_file.h"

namespace {

OSErr Allocate(int64_t size, BufferID* id) {
    *id = std::calloc(1, static_cast<size_t>(size));
    return *id ? noErr : memFullErr;
}
void* Lock(BufferID id, uint8_t) { return id; }
void Unlock(BufferID) {}
void Free(BufferID id) { std::free(id); }
int64_t Space() { return int64_t{1} << 30; }
BufferProcs gProcs{2, 5, Allocate, Lock, Unlock, Free, Space};

// Words of each field after the version word, with the version that brought it.
struct FieldSize {
    int from, words;
};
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
            if (f.from == 22 && legacyThumbnail) {
                Append(&out, 1);
                Append(&out, 64);
                Append(&out, 64);
                for (int i = 0; i < 64 * 64 * 3; ++i) out.push_back(static_cast<uint8_t>(i * 7));
            } else {
                out.insert(out.end(), v40.begin() + at, v40.begin() + at + bytes);
            }
        }
        at += bytes;
    }
    if (version >= 40) out.insert(out.end(), v40.begin() + at, v40.end());
    return out;
}

bool Save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    FilterRecord record{};
    record.bufferProcs = &gProcs;
    ParamBlock params{};
    ApplyFactoryDefaults(&params);
    params.s.water.offset = 7; // so that the old-version conversion shows
    std::vector<uint8_t> thumbnail(88 * 88 * 3);
    for (size_t i = 0; i < thumbnail.size(); ++i) thumbnail[i] = static_cast<uint8_t>(i % 251);
    FilterGlobals g{};
    g.record = &record;
    g.params = &params;
    g.thumbnailPixels = thumbnail.data();

    std::vector<uint8_t> v40;
    ByteSink sink = VectorSink(&v40);
    if (WriteSettings(&g, &sink) != 0) return 1;
    bool ok = Save(folder, "v40-thumbnail.z8e", v40);

    std::vector<uint8_t> bare;
    g.thumbnailPixels = nullptr;
    sink = VectorSink(&bare);
    if (WriteSettings(&g, &sink) != 0) return 1;
    ok = Save(folder, "v40-bare.z8e", bare) && ok;

    // A 128 x 128 JPEG block: larger than the buffer it is read into.
    ImagePyramid big;
    PyramidInit(&big, &gProcs);
    if (PyramidCreate(&big, 128, 128, Rgba8)) {
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const uint8_t v[4] = {static_cast<uint8_t>(2 * x), static_cast<uint8_t>(2 * y), 90, 255};
                PyramidPut8(&big, x, y, 0, v);
            }
        std::vector<uint8_t> block;
        sink = VectorSink(&block);
        if (EncodePyramid(&big, true, &sink, 70, nullptr) == 0) {
            std::vector<uint8_t> file(bare.begin(), bare.end() - 4); // without its empty block
            file.insert(file.end(), block.begin(), block.end());
            ok = Save(folder, "v40-large-thumbnail.z8e", file) && ok;
        }
        PyramidRelease(&big);
    }

    for (int version : {1, 2, 4, 5, 7, 8, 12, 14, 16, 17, 18, 21, 22, 25, 26, 39}) {
        ok = Save(folder, "v" + std::to_string(version) + ".z8e", CutDown(v40, version, false)) && ok;
        if (version >= 22) {
            ok = Save(folder, "v" + std::to_string(version) + "-legacy.z8e", CutDown(v40, version, true)) && ok;
        }
    }
    std::vector<uint8_t> v41 = v40;
    PutBE32(v41.data(), 41);
    ok = Save(folder, "v41.z8e", v41) && ok;
    return ok ? 0 : 1;
}
