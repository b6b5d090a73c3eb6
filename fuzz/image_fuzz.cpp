// image_fuzz.cpp - libFuzzer entry: the host's image-file path, from what the image
// library hands it to the document the filter gets. The input is written to a file that
// the host reads as it reads any image: one that begins as a PGM or PPM goes to the
// host's own reader; any other is opened through a format registered here, whose header
// bytes give the library's description (channel count, sample type, size, data window
// origin, alpha channel, deep, metadata) and whose remaining bytes are the samples. Each
// document read is then converted to every depth and mode, and read as a mask.
#include <OpenImageIO/imageio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/image_io.h"
#include "fuzz/fuzz_support.h"

namespace {

using OIIO::ImageSpec;
using OIIO::TypeDesc;

constexpr const char* kExtension = "ondexfuzz";
// Larger pictures only slow the search; the size checks are the same for all.
constexpr uint64_t kMaxSampleBytes = uint64_t{64} << 10;

const TypeDesc::BASETYPE kTypes[] = {TypeDesc::UINT8,  TypeDesc::INT8,  TypeDesc::UINT16, TypeDesc::INT16,
                                     TypeDesc::UINT32, TypeDesc::INT32, TypeDesc::UINT64, TypeDesc::INT64,
                                     TypeDesc::HALF,   TypeDesc::FLOAT, TypeDesc::DOUBLE};

class FuzzInput final : public OIIO::ImageInput {
public:
    const char* format_name() const override { return kExtension; }
    bool open(const std::string& name, ImageSpec& newspec) override {
        std::ifstream file(name, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        fuzz::Bytes in(bytes.data(), bytes.size());
        const int channels = in.U8() % 40;
        const TypeDesc type(kTypes[in.U8() % std::size(kTypes)]);
        const int width = in.U16() % 260, height = in.U16() % 260;
        ImageSpec spec(width, height, channels, type);
        spec.x = static_cast<int8_t>(in.U8());
        spec.y = static_cast<int8_t>(in.U8());
        spec.alpha_channel = static_cast<int8_t>(in.U8());
        spec.deep = in.U8() == 0xDE;
        for (int n = in.U8() % 4; n > 0; --n) {
            const std::vector<uint8_t> name = in.Piece(64);
            spec.attribute(std::string(name.begin(), name.end()), static_cast<int>(in.U32()));
        }
        if (static_cast<uint64_t>(width) * height * channels * type.size() > kMaxSampleBytes) {
            errorfmt("{} x {} x {} samples are more than the fuzzer reads", width, height, channels);
            return false;
        }
        samples_ = in.Rest();
        m_spec = spec;
        newspec = spec;
        return true;
    }
    bool close() override { return true; }
    bool read_native_scanline(int subimage, int miplevel, int y, int z, void* data) override {
        if (subimage != 0 || miplevel != 0) return false;
        // The samples repeat to fill the picture; an input without any reads as zeros.
        auto* out = static_cast<uint8_t*>(data);
        const size_t row = m_spec.scanline_bytes(true);
        size_t at = static_cast<size_t>(y - m_spec.y) * row;
        for (size_t i = 0; i < row; ++i, ++at) out[i] = samples_.empty() ? 0 : samples_[at % samples_.size()];
        return true;
    }

    // The library's own conversion, on these rows only: its generic reader would stage
    // every read in a 64 MB buffer, which the address sanitizer makes the bulk of a run.
    bool read_scanlines(int subimage, int miplevel, int ybegin, int yend, int z, int chbegin, int chend,
                        TypeDesc format, void* data, OIIO::stride_t xstride, OIIO::stride_t ystride) override {
        if (subimage != 0 || miplevel != 0 || ybegin < m_spec.y || yend > m_spec.y + m_spec.height || ybegin > yend ||
            chbegin < 0 || chend > m_spec.nchannels || chbegin >= chend)
            return false;
        if (format == OIIO::TypeUnknown) format = m_spec.format;
        const size_t row = m_spec.scanline_bytes(true);
        std::vector<uint8_t> native(row * static_cast<size_t>(yend - ybegin));
        for (int y = ybegin; y < yend; ++y) read_native_scanline(0, 0, y, z, &native[row * (y - ybegin)]);
        const int channels = chend - chbegin;
        OIIO::stride_t zstride = OIIO::AutoStride;
        ImageSpec::auto_stride(xstride, ystride, zstride, format, channels, m_spec.width, yend - ybegin);
        return OIIO::convert_image(channels, m_spec.width, yend - ybegin, 1,
                                   native.data() + chbegin * m_spec.format.size(), m_spec.format,
                                   m_spec.pixel_bytes(true), static_cast<OIIO::stride_t>(row), OIIO::AutoStride, data,
                                   format, xstride, ystride, zstride);
    }

private:
    std::vector<uint8_t> samples_;
};

OIIO::ImageInput* CreateInput() { return new FuzzInput; }

std::string gPath;

void RemoveFile() { std::remove(gPath.c_str()); }

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const char* extensions[] = {kExtension, nullptr};
    OIIO::declare_imageio_format(kExtension, CreateInput, extensions, nullptr, nullptr, "1");
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ondex-image-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        std::perror("image_fuzz: mkstemp");
        std::exit(1);
    }
    close(fd);
    std::remove(pattern.c_str());
    gPath = pattern + "." + kExtension;
    std::atexit(RemoveFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(gPath.c_str(), "wb");
    Check(f && std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0);

    ondex::Document doc;
    ondex::ImageMetadata metadata;
    std::string error;
    if (!ondex::ReadDocument(gPath, &doc, &error, &metadata)) {
        Check(error.find(gPath) != std::string::npos); // a refusal names the file
        return 0;
    }
    Check(doc.width > 0 && doc.height > 0 && (doc.depth == 8 || doc.depth == 16 || doc.depth == 32));
    Check(doc.pixels.size() == doc.RowBytes() * static_cast<size_t>(doc.height));

    const bool multichannel = doc.mode == ondex::ColorMode::Multichannel;
    for (int depth : {8, 16, 32}) {
        for (ondex::ColorMode mode : {ondex::ColorMode::Gray, ondex::ColorMode::Rgb}) {
            if (multichannel) mode = doc.mode; // keeps its planes
            ondex::Document copy = doc;
            ondex::ConvertDepth(copy, depth);
            ondex::ConvertMode(copy, mode);
            Check(copy.depth == depth && copy.mode == mode);
            Check(copy.pixels.size() == copy.RowBytes() * static_cast<size_t>(copy.height));
        }
    }
    std::vector<uint8_t> mask;
    if (ondex::ReadMask(gPath, doc.width, doc.height, &mask, &error))
        Check(mask.size() == static_cast<size_t>(doc.width) * doc.height);
    return 0;
}
