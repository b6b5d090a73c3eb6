/*
 * Gathers the steps of reading an image through OpenImageIO: opening it with straight alpha,
 * describing it as a Document without pixels, checking there is memory to filter it, and keeping
 * the picture's metadata. It also reads the pixels in bands and converts the samples to the host's
 * form. Failures come back as text naming the file, with the library's messages put on one line.
 * While a LibraryMessages object is alive, stderr goes to an in-memory file. What libpng prints
 * there is then joined to the error or repeated as warnings.
 */
#include "app/image_input.h"

#include <OpenImageIO/strutil.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/memory_limit.h"

namespace ondex {

using OIIO::ImageInput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

namespace {

// Attributes that describe how a file was stored, not the picture: its reader's and writer's
// own ("jpeg:subsampling", "oiio:ColorSpace"), what the profile's bytes already hold, an
// embedded thumbnail of the old pixels. Carried over they would override the output's own.
bool DescribesTheFile(std::string_view name) {
    // Both lists match case-insensitively: kPlain as whole names, kPrefixes as beginnings, so
    // "JPEG:subsampling" is dropped like "jpeg:subsampling".
    static constexpr std::string_view kPlain[] = {"compression", "planarconfig"};
    static constexpr std::string_view kPrefixes[] = {
        "oiio:",     "ICCProfile:", "thumbnail_", "jpeg:", "png:",  "tiff:", "openexr:", "gif:",   "bmp:",
        "targa:",    "pnm:",        "psd:",       "dpx:",  "fits:", "hdr:",  "heif:",    "webp:",  "raw:",
        "jpeg2000:", "ffmpeg:",     "dds:",       "ico:",  "iff:",  "sgi:",  "rla:",     "cineon:"};
    for (std::string_view p : kPlain)
        if (OIIO::Strutil::iequals(name, p)) return true;
    for (std::string_view p : kPrefixes)
        if (OIIO::Strutil::istarts_with(name, p)) return true;
    return false;
}

// The width is bounded so that width times pixelBytes fits an int32: with 16 bytes a pixel, the
// widest image allowed is 134,217,727 pixels.
bool SizeFits(int64_t width, int64_t height, int64_t pixelBytes) {
    // Rows are addressed with 32-bit strides in the filter record.
    return width > 0 && height > 0 && width <= std::numeric_limits<int32_t>::max() / pixelBytes &&
           height <= std::numeric_limits<int32_t>::max();
}

} // namespace

// Trailing newlines and spaces go first, so the line doesn't end in a space made from a newline;
// an empty result becomes "unknown error".
std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text.empty() ? "unknown error" : text;
}

// A reader that stumbles repeats itself for every strip or row it cannot decode; the first says why.
std::string FirstLine(const std::string& text) { return OneLine(text.substr(0, text.find('\n'))); }

// EXR metadata it cannot store, for one.
void QuietenLibrary() {
    // A function-local static sets the attribute once per process, on the first call.
    static const bool quiet = OIIO::attribute("debug", 0);
    (void)quiet;
}

bool ReadWhole(ImageInput& in, const std::string& path, int channels, TypeDesc type, void* data, std::string* error) {
    const ImageSpec& spec = in.spec();
    bool read = true;
    // Tiled files are read whole. Scanline files are read in bands of about 4 MiB: for 4000 pixels
    // of 3 channels at 16 bits, a row is 24000 bytes, giving bands of 174 rows. The clamp keeps a
    // band to at least one row and at most the height.
    if (spec.tile_width > 0) {
        read = in.read_image(0, 0, 0, channels, type, data);
    } else {
        // The library's whole-image read fills a scratch buffer of up to 64 MiB of rows first,
        // a second copy of a large image; a band at a time keeps that scratch to the band.
        const size_t rowBytes = static_cast<size_t>(spec.width) * channels * type.size();
        const int band = static_cast<int>(std::clamp<size_t>((size_t{4} << 20) / rowBytes, 1, spec.height));
        // File rows start at spec.y, since the data window may not begin at row 0, while the
        // destination starts at row 0 of `data`.
        for (int y = 0; read && y < spec.height; y += band)
            read = in.read_scanlines(0, 0, spec.y + y, spec.y + std::min(y + band, spec.height), 0, 0, channels, type,
                                     static_cast<uint8_t*>(data) + y * rowBytes);
    }
    *error = ReadFailure(in, path, read);
    return error->empty();
}

std::string ReadFailure(ImageInput& in, const std::string& path, bool read) {
    // A read reported as successful that still left an error in the reader counts as a damaged or
    // short file. Only the first line is kept, since readers repeat themselves.
    if (read && !in.has_error()) return "";
    return "cannot read " + path + ": " +
           (read ? "the file is damaged or cut short (" + FirstLine(in.geterror()) + ")" : OneLine(in.geterror()));
}

int DepthOf(TypeDesc format) {
    // Byte types give 8 and every floating type 32; every other type, 16- or 32-bit integers
    // included, gives 16.
    switch (format.basetype) {
    case TypeDesc::UINT8:
    case TypeDesc::INT8: return 8;
    case TypeDesc::HALF:
    case TypeDesc::FLOAT:
    case TypeDesc::DOUBLE: return 32;
    default: return 16;
    }
}

TypeDesc TypeOfDepth(int depth) {
    // Any depth other than 8 or 16 reads as float.
    return depth == 8 ? TypeDesc::UINT8 : depth == 16 ? TypeDesc::UINT16 : TypeDesc::FLOAT;
}

std::unique_ptr<ImageInput> OpenInput(const std::string& path, std::string* error) {
    // The system's reason reads better than the library's for a file that cannot be opened.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
    } else {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    QuietenLibrary();
    ImageSpec config;
    // Asks readers to leave colour values unpremultiplied by alpha.
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = ImageInput::open(path, &config);
    if (!in) *error = "cannot read " + path + ": " + OneLine(OIIO::geterror());
    return in;
}

bool DescribeInput(const ImageSpec& spec, const std::string& path, Document* geometry, std::string* error) {
    if (spec.deep) {
        *error = "cannot read " + path + ": deep images are not supported";
        return false;
    }
    if (spec.nchannels < 1) {
        *error = "cannot read " + path + ": it has no channels";
        return false;
    }
    Document d;
    d.width = spec.width;
    d.height = spec.height;
    // One channel is grey, two grey with alpha, three RGB, four RGB with alpha; five or more are
    // all colour planes with no alpha.
    if (spec.nchannels > 4) {
        // More channels than grey or RGB with alpha: a multichannel document, for the filter to judge.
        d.colorPlanes = spec.nchannels;
        d.mode = ColorMode::Multichannel;
    } else {
        d.alpha = spec.nchannels == 2 || spec.nchannels == 4;
        d.colorPlanes = spec.nchannels >= 3 ? 3 : 1;
        d.mode = d.colorPlanes == 3 ? ColorMode::Rgb : ColorMode::Gray;
    }
    d.depth = DepthOf(spec.format);
    // Checked after the depth is set, since PixelBytes depends on it.
    if (!SizeFits(d.width, d.height, static_cast<int64_t>(d.PixelBytes()))) {
        *error = "cannot read " + path + ": image size " + std::to_string(spec.width) + " x " +
                 std::to_string(spec.height) + " is not supported";
        return false;
    }
    *geometry = std::move(d);
    return true;
}

bool RoomToFilter(const Document& geometry, int channels, uint64_t need, const std::string& path, std::string* error) {
    const uint64_t limit = MemoryLimit();
    if (need <= limit) return true;
    *error = "cannot read " + path + ": a " + std::to_string(geometry.width) + " x " + std::to_string(geometry.height) +
             " image of " + std::to_string(channels) + " channels needs about " + ByteSize(need) +
             " to filter, more than the " + ByteSize(limit) + " this machine can give";
    return false;
}

void PictureMetadata(const ImageSpec& spec, ImageMetadata* metadata) {
    // Cleared first, so only this file's attributes remain.
    metadata->clear();
    for (const OIIO::ParamValue& p : spec.extra_attribs)
        if (!DescribesTheFile(p.name().string())) metadata->push_back(p);
}

size_t SamplesToHost(int depth, uint8_t* data, size_t bytes) {
    size_t count = 0;
    // Floats are checked 4 bytes at a time, and each non-finite one is zeroed and counted. 16-bit
    // samples are converted in place, 2 bytes at a time. 8-bit data is left as it is, with a count
    // of 0.
    if (depth == 32) {
        // The filter blends neighbouring rows, so one NaN would spread through the picture.
        for (size_t i = 0; i < bytes; i += 4) {
            float v;
            std::memcpy(&v, data + i, 4);
            if (std::isfinite(v)) continue;
            std::memset(data + i, 0, 4);
            ++count;
        }
    } else if (depth == 16) {
        for (size_t i = 0; i < bytes; i += 2) {
            uint16_t v;
            std::memcpy(&v, data + i, 2);
            v = FileToHost16(v);
            std::memcpy(data + i, &v, 2);
        }
    }
    return count;
}

LibraryMessages::LibraryMessages() {
    // Flushing first keeps output buffered before the redirection on the real stderr. The saved
    // copy of descriptor 2 goes to descriptor 3 or above. If the redirection fails, stderr is put
    // back at once.
    std::fflush(stderr);
    file_ = memfd_create("ondex-library-messages", MFD_CLOEXEC);
    if (file_ >= 0) saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0 && dup2(file_, 2) < 0) Restore();
}

LibraryMessages::~LibraryMessages() {
    Restore();
    if (file_ >= 0) close(file_);
}

std::vector<std::string> LibraryMessages::Lines() {
    // Restored before reading, so anything printed from here on reaches the real stderr. pread
    // reads from offset 0, since the file's own position sits at the end of what was written. The
    // file is kept, so a second call reads the same lines again.
    Restore();
    std::string text;
    char buffer[4096];
    ssize_t n;
    for (off_t at = 0; file_ >= 0 && (n = pread(file_, buffer, sizeof buffer, at)) > 0; at += n) text.append(buffer, n);
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        for (const char* prefix : {"libpng error: ", "libpng warning: "})
            if (line.rfind(prefix, 0) == 0) line.erase(0, std::strlen(prefix));
        // Empty lines, including those left by a bare prefix, are dropped.
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

void LibraryMessages::Tell(const std::string& path, bool read, std::string* error, std::set<std::string>* told) {
    // After a failed read, a line is joined to the error unless the error already contains it.
    // After a successful read, told's insert returns false for a line already warned about, so
    // each warning appears once across reads.
    for (const std::string& line : Lines()) {
        if (!read && error->find(line) == std::string::npos)
            *error += " (" + line + ")";
        else if (read && (!told || told->insert(line).second))
            std::fprintf(stderr, "ondex: warning: %s: %s\n", path.c_str(), line.c_str());
    }
}

void LibraryMessages::Restore() {
    // The reset to -1 makes later calls do nothing, so both Lines and the destructor may call it.
    // The flush sends captured output into the memory file before stderr is switched back.
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
}

} // namespace ondex
