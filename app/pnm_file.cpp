/*
 * Reads binary PGM (P5) and PPM (P6) files into a Document and writes a Document out as one.
 * ReadPnm parses the header from the file's first 1024 bytes, confirms the file holds every
 * sample, then rescales each sample to the full 8- or 16-bit range. EncodePnm writes 8-bit
 * documents with maximum 255, and all other depths as 16-bit samples with maximum 65535, high byte
 * first. IsBinaryPnm tests a file's first two bytes, and IsPnmName tests only its name.
 */
#include "app/pnm_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>

namespace ondex {

namespace {

// Channels is 1 for P5 and 3 for P6; dataOffset is the byte where the samples begin.
struct PnmHeader {
    int channels = 0;
    int64_t width = 0, height = 0, maxValue = 0;
    size_t dataOffset = 0;
};

// Skips white space and '#' comments to the next number; false when there is none.
bool NextNumber(const std::string& text, size_t* at, int64_t* value) {
    size_t i = *at;
    while (i < text.size()) {
        if (text[i] == '#') {
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
        } else if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else {
            break;
        }
    }
    // Only digits are accepted, so a sign such as "-5" fails the header.
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    int64_t v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        v = v * 10 + (text[i++] - '0');
        // The cap stops v * 10 from overflowing and lets ReadPnm cast width and height to int32_t.
        if (v > std::numeric_limits<int32_t>::max()) return false;
    }
    *value = v;
    *at = i;
    return true;
}

bool ParseHeader(const std::string& bytes, PnmHeader* h, std::string* error) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) {
        *error = "not a binary PGM or PPM file";
        return false;
    }
    h->channels = bytes[1] == '5' ? 1 : 3;
    size_t at = 2;
    // Width, height and maximum must be followed by one white-space byte, all within the bytes
    // given; a header longer than the 1024-byte read counts as damaged.
    if (!NextNumber(bytes, &at, &h->width) || !NextNumber(bytes, &at, &h->height) ||
        !NextNumber(bytes, &at, &h->maxValue) || at >= bytes.size() ||
        !std::isspace(static_cast<unsigned char>(bytes[at]))) {
        *error = "its header is damaged";
        return false;
    }
    // A 16-bit row must also fit in 32 bits: a width of 400,000,000 in RGB with maximum 65535
    // needs 2,400,000,000 bytes per row and is refused.
    if (h->width < 1 || h->height < 1 || h->maxValue < 1 || h->maxValue > 65535) {
        *error = "its header gives " + std::to_string(h->width) + " x " + std::to_string(h->height) + " with maximum " +
                 std::to_string(h->maxValue) + ", outside what the format allows";
        return false;
    }
    // Rows are addressed with 32-bit strides in the filter record.
    if (h->width * h->channels * (h->maxValue > 255 ? 2 : 1) > std::numeric_limits<int32_t>::max()) {
        *error = "image size " + std::to_string(h->width) + " x " + std::to_string(h->height) + " is not supported";
        return false;
    }
    h->dataOffset = at + 1; // one white space character ends the header
    return true;
}

} // namespace

bool IsBinaryPnm(const std::string& path) {
    char magic[2] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    // A file shorter than two bytes is not PNM.
    const bool whole = std::fread(magic, 1, 2, f) == 2;
    std::fclose(f);
    return whole && magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6');
}

bool IsPnmName(const std::string& path) {
    const size_t dot = path.rfind('.');
    // Only a dot after the last slash starts an extension, so "dir.pgm/file" is refused. Matching
    // ignores case.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "pgm" || ext == "ppm" || ext == "pnm";
}

bool ReadPnm(const std::string& path, Document* doc, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::strerror(errno);
        return false;
    }
    // The header is short; the pixels are read once its size is known to be in the file.
    std::string head(1024, '\0');
    // For a file shorter than 1024 bytes, gcount trims head to what was read.
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    PnmHeader h;
    if (!ParseHeader(head, &h, error)) return false;
    const int sampleBytes = h.maxValue > 255 ? 2 : 1;
    Document d;
    d.width = static_cast<int32_t>(h.width);
    d.height = static_cast<int32_t>(h.height);
    d.colorPlanes = h.channels;
    d.mode = h.channels == 1 ? ColorMode::Gray : ColorMode::Rgb;
    d.depth = sampleBytes * 8;
    // Width and height are each at most INT32_MAX, so this count is taken in 64 bits.
    const uint64_t samples = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height) * h.channels;
    // The short read above may have set eof and fail; without clear() the seeks below would fail.
    in.clear();
    in.seekg(0, std::ios::end);
    const uint64_t fileSize = static_cast<uint64_t>(in.tellg());
    // Bytes after the last sample are allowed; too few bytes refuse the file before any
    // allocation.
    if (fileSize < h.dataOffset + samples * sampleBytes) {
        *error =
            "the file ends before its " + std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels do";
        return false;
    }
    std::vector<uint8_t> raw(samples * sampleBytes);
    in.seekg(static_cast<std::streamoff>(h.dataOffset));
    if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()))) {
        *error = "read error";
        return false;
    }
    d.Allocate();
    const uint32_t max = static_cast<uint32_t>(h.maxValue);
    const uint32_t full = sampleBytes == 1 ? 255 : 65535;
    for (uint64_t i = 0; i < samples; ++i) {
        // A 16-bit sample is read with its first byte as the high byte.
        const uint32_t v = sampleBytes == 1 ? raw[i] : (raw[2 * i] << 8 | raw[2 * i + 1]);
        // A sample above the header's maximum refuses the whole file, and *doc stays unchanged.
        if (v > max) {
            *error = "a sample of " + std::to_string(v) + " exceeds the file's maximum of " + std::to_string(max);
            return false;
        }
        // Rescaling rounds to the nearest value: maximum 100, sample 50 and full 255 give (12750 +
        // 50) / 100 = 128. Even 65535 * 65535 + 32767 fits in 32 bits.
        const uint32_t scaled = max == full ? v : (v * full + max / 2) / max;
        if (sampleBytes == 1) {
            d.pixels[i] = static_cast<uint8_t>(scaled);
        } else {
            const uint16_t host = FileToHost16(static_cast<uint16_t>(scaled));
            std::memcpy(&d.pixels[2 * i], &host, 2);
        }
    }
    *doc = std::move(d);
    return true;
}

bool EncodePnm(const Document& doc, std::vector<uint8_t>* bytes, int* writtenBits, std::string* error) {
    // Documents with alpha, or in multichannel mode, are refused before anything is written.
    if (doc.alpha || doc.mode == ColorMode::Multichannel) {
        *error = doc.alpha ? "PGM and PPM files have no alpha channel (PNG and TIFF do)"
                           : "PGM and PPM files hold grey or RGB only";
        return false;
    }
    // Any depth other than 8 is written as 16 bits. Depths other than 16 are read as 4-byte
    // floats.
    const bool wide = doc.depth != 8;
    // One plane gives P5 and any other count gives P6. The maximum is 65535 for 16-bit output and
    // 255 otherwise.
    const std::string header = std::string(doc.colorPlanes == 1 ? "P5" : "P6") + "\n" + std::to_string(doc.width) +
                               " " + std::to_string(doc.height) + "\n" + (wide ? "65535" : "255") + "\n";
    const size_t samples = static_cast<size_t>(doc.width) * doc.height * doc.colorPlanes;
    std::vector<uint8_t> out(header.begin(), header.end());
    out.reserve(out.size() + samples * (wide ? 2 : 1));
    for (size_t i = 0; i < samples; ++i) {
        if (!wide) {
            out.push_back(doc.pixels[i]);
            continue;
        }
        uint16_t v;
        if (doc.depth == 16) {
            uint16_t host;
            std::memcpy(&host, &doc.pixels[2 * i], 2);
            v = HostToFile16(host);
        } else {
            float f;
            std::memcpy(&f, &doc.pixels[4 * i], 4);
            f = f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; // NaN goes to 0
            // The value is clamped to [0, 1] and rounded: 0.5 gives 32767.5 + 0.5, which is 32768.
            v = static_cast<uint16_t>(f * 65535.0f + 0.5f);
        }
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    }
    *bytes = std::move(out);
    *writtenBits = wide ? 16 : 8;
    return true;
}

} // namespace ondex
