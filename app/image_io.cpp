#include "app/image_io.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/strutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "app/memory_limit.h"
#include "app/pnm_file.h"

namespace ondex {

namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

// OpenImageIO messages may span lines; ours are one line.
std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text.empty() ? "unknown error" : text;
}

// A reader that stumbles repeats itself for every strip or row it cannot decode; the first says why.
std::string FirstLine(const std::string& text) { return OneLine(text.substr(0, text.find('\n'))); }

// The library's own debugging notes (EXR metadata it cannot store, for one) are not the user's.
void QuietenLibrary() {
    static const bool quiet = OIIO::attribute("debug", 0);
    (void)quiet;
}

// Reads every pixel; a file cut short or damaged is refused even where its reader filled
// the rest with grey or black and called the read a success.
bool ReadWhole(ImageInput& in, const std::string& path, int channels, TypeDesc type, void* data, std::string* error) {
    const ImageSpec& spec = in.spec();
    bool read = true;
    if (spec.tile_width > 0) {
        read = in.read_image(0, 0, 0, channels, type, data);
    } else {
        // The library's whole-image read fills a scratch buffer of up to 64 MiB of rows first,
        // a second copy of a large image; a band at a time keeps that scratch to the band.
        const size_t rowBytes = static_cast<size_t>(spec.width) * channels * type.size();
        const int band = static_cast<int>(std::clamp<size_t>((size_t{4} << 20) / rowBytes, 1, spec.height));
        for (int y = 0; read && y < spec.height; y += band)
            read = in.read_scanlines(0, 0, spec.y + y, spec.y + std::min(y + band, spec.height), 0, 0, channels, type,
                                     static_cast<uint8_t*>(data) + y * rowBytes);
    }
    if (read && !in.has_error()) return true;
    *error = "cannot read " + path + ": " +
             (read ? "the file is damaged or cut short (" + FirstLine(in.geterror()) + ")" : OneLine(in.geterror()));
    return false;
}

int DepthOf(TypeDesc format) {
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
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = ImageInput::open(path, &config);
    if (!in) *error = "cannot read " + path + ": " + OneLine(OIIO::geterror());
    return in;
}

// Attributes that describe how a file was stored, not the picture: its reader's and writer's
// own ("jpeg:subsampling", "oiio:ColorSpace"), what the profile's bytes already hold, an
// embedded thumbnail of the old pixels. Carried over they would override the output's own.
bool DescribesTheFile(std::string_view name) {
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

// Writers that ignore a failed write or end the process on one. Memory is their sink;
// it is not for every writer (TIFF's loses its directory there). PNG's ignores one too, but
// our stream sees it; there a large image needs no encoded copy in memory.
bool EncodesInMemory(std::string_view format) {
    static constexpr std::string_view kFormats[] = {"jpeg", "gif", "bmp", "targa", "jpeg2000"};
    return std::find(std::begin(kFormats), std::end(kFormats), format) != std::end(kFormats);
}

// The atomic file as a writer's sink, by its descriptor, keeping the reason of the first
// failed write: writers do not all pass it on (TIFF's loses the last bytes of a full disk).
// It reads too, as TIFF's writer does to link its directory.
class CheckedFileSink : public OIIO::Filesystem::IOProxy {
public:
    explicit CheckedFileSink(std::FILE* file) : IOProxy("", Write), fd_(file ? fileno(file) : -1) {}
    const char* proxytype() const override { return "ondex-file"; }
    size_t read(void* buf, size_t size) override {
        const size_t n = pread(buf, size, m_pos);
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t pread(void* buf, size_t size, int64_t offset) override {
        const ssize_t n = ::pread(fd_, buf, size, offset);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    size_t write(const void* buf, size_t size) override {
        const size_t n = pwrite(buf, size, m_pos);
        m_pos += static_cast<int64_t>(n);
        return n;
    }
    size_t pwrite(const void* buf, size_t size, int64_t offset) override {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(fd_, static_cast<const char*>(buf) + done, size - done, offset + done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                if (error_ == 0) error_ = n < 0 ? errno : EIO;
                break;
            }
            done += static_cast<size_t>(n);
        }
        return done;
    }
    size_t size() const override {
        struct stat st;
        return fstat(fd_, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }
    int Error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
};

// The document's pixels into an open writer. 16-bit samples leave the host's range for the
// file's a band of rows at a time, so that no scaled copy of the whole image is made.
bool WritePixels(ImageOutput* out, const Document& doc) {
    if (doc.depth != 16) return out->write_image(TypeOfDepth(doc.depth), doc.pixels.data());
    const size_t rowBytes = doc.RowBytes();
    const int32_t band = static_cast<int32_t>(std::clamp<size_t>((size_t{1} << 20) / rowBytes, 1, doc.height));
    std::vector<uint16_t> scaled(band * rowBytes / 2);
    for (int32_t top = 0; top < doc.height; top += band) {
        const int32_t bottom = std::min(top + band, doc.height);
        const uint8_t* rows = doc.pixels.data() + top * rowBytes;
        const size_t samples = (bottom - top) * rowBytes / 2;
        for (size_t i = 0; i < samples; ++i) {
            uint16_t v;
            std::memcpy(&v, rows + i * 2, 2);
            scaled[i] = HostToFile16(v);
        }
        if (!out->write_scanlines(top, bottom, 0, TypeDesc::UINT16, scaled.data())) return false;
    }
    return true;
}

// The image as read, the filter's output copy and its working buffers, measured on a
// whole run (peak memory beyond the program's own grows about four times the image).
constexpr uint64_t kRunCopies = 4;

// libtiff tells a failed write only to its error handler, and the image library's TIFF
// writer loses those that come as it closes the file (its close returns no status): while a
// TIFF is written, errors come here, and the first failure's system reason is kept. libtiff
// is found by name, as the image library has loaded it.
class TiffWriteErrors {
public:
    explicit TiffWriteErrors(bool tiff) {
        failed_ = false;
        errno_ = 0;
        if (tiff) set_ = reinterpret_cast<SetHandler>(dlsym(RTLD_DEFAULT, "TIFFSetErrorHandler"));
        if (set_) previous_ = set_(&Keep);
    }
    ~TiffWriteErrors() {
        if (set_) set_(previous_);
    }
    TiffWriteErrors(const TiffWriteErrors&) = delete;
    TiffWriteErrors& operator=(const TiffWriteErrors&) = delete;
    bool Failed() const { return failed_; }
    int Errno() const { return errno_; }

private:
    using Handler = void (*)(const char*, const char*, va_list);
    using SetHandler = Handler (*)(Handler);
    // It also reports, as errors, what the image library's writer does without harm (an
    // unknown tag, an empty directory); a failed read or write says "error".
    static void Keep(const char*, const char* format, va_list args) {
        const int why = errno;
        char message[256];
        std::vsnprintf(message, sizeof message, format, args);
        if (failed_ || !strcasestr(message, "error")) return;
        failed_ = true;
        errno_ = why;
    }
    static inline bool failed_ = false;
    static inline int errno_ = 0;
    SetHandler set_ = nullptr;
    Handler previous_ = nullptr;
};

// Whether every pixel of a file decodes without an error.
bool ReadsBackWhole(const std::string& path) {
    auto in = ImageInput::open(path);
    if (!in) {
        OIIO::geterror(); // clears the message
        return false;
    }
    const ImageSpec& spec = in->spec();
    std::vector<uint8_t> pixels(spec.image_bytes());
    return in->read_image(0, 0, 0, spec.nchannels, spec.format, pixels.data()) && !in->has_error();
}

bool SizeFits(int64_t width, int64_t height, int64_t pixelBytes) {
    // Rows are addressed with 32-bit strides in the filter record.
    return width > 0 && height > 0 && width <= std::numeric_limits<int32_t>::max() / pixelBytes &&
           height <= std::numeric_limits<int32_t>::max();
}

// libpng prints its errors and warnings on stderr itself, before its reader reports the
// error again: while alive, what goes to stderr is kept aside, to be told in our words.
class LibraryMessages {
public:
    LibraryMessages() {
        std::fflush(stderr);
        file_ = memfd_create("ondex-library-messages", MFD_CLOEXEC);
        if (file_ >= 0) saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved_ >= 0 && dup2(file_, 2) < 0) Restore();
    }
    ~LibraryMessages() {
        Restore();
        if (file_ >= 0) close(file_);
    }
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;

    // Puts stderr back; the lines printed meanwhile, without the library's prefix.
    std::vector<std::string> Lines() {
        Restore();
        std::string text;
        char buffer[4096];
        ssize_t n;
        for (off_t at = 0; file_ >= 0 && (n = pread(file_, buffer, sizeof buffer, at)) > 0; at += n)
            text.append(buffer, n);
        std::vector<std::string> lines;
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            for (const char* prefix : {"libpng error: ", "libpng warning: "})
                if (line.rfind(prefix, 0) == 0) line.erase(0, std::strlen(prefix));
            if (!line.empty()) lines.push_back(line);
            start = end + 1;
        }
        return lines;
    }

private:
    void Restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    int file_ = -1;
    int saved_ = -1;
};

bool ReadDocumentQuietly(const std::string& path, Document* doc, std::string* error, ImageMetadata* metadata,
                         size_t* replaced) {
    if (replaced) *replaced = 0;
    if (IsBinaryPnm(path)) {
        if (metadata) metadata->clear(); // the format has none
        if (ReadPnm(path, doc, error)) return true;
        *error = "cannot read " + path + ": " + *error;
        return false;
    }
    auto in = OpenInput(path, error);
    if (!in) return false;
    const ImageSpec& spec = in->spec();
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
    if (!SizeFits(d.width, d.height, static_cast<int64_t>(d.PixelBytes()))) {
        *error = "cannot read " + path + ": image size " + std::to_string(spec.width) + " x " +
                 std::to_string(spec.height) + " is not supported";
        return false;
    }
    // A header may promise any size; what a run cannot hold is refused before anything is allocated.
    const uint64_t need =
        static_cast<uint64_t>(d.width) * static_cast<uint64_t>(d.height) * d.PixelBytes() * kRunCopies;
    if (const uint64_t limit = MemoryLimit(); need > limit) {
        *error = "cannot read " + path + ": a " + std::to_string(spec.width) + " x " + std::to_string(spec.height) +
                 " image of " + std::to_string(spec.nchannels) + " channels needs about " + ByteSize(need) +
                 " to filter, more than the " + ByteSize(limit) + " this machine can give";
        return false;
    }
    try {
        d.Allocate();
    } catch (const std::bad_alloc&) {
        *error = "cannot read " + path + ": not enough memory";
        return false;
    }
    if (!ReadWhole(*in, path, spec.nchannels, TypeOfDepth(d.depth), d.pixels.data(), error)) return false;
    if (d.depth == 32) {
        // The filter blends neighbouring rows, so one NaN would spread through the picture.
        size_t count = 0;
        for (size_t i = 0; i < d.pixels.size(); i += 4) {
            float v;
            std::memcpy(&v, &d.pixels[i], 4);
            if (std::isfinite(v)) continue;
            std::memset(&d.pixels[i], 0, 4);
            ++count;
        }
        if (replaced) *replaced = count;
    }
    if (d.depth == 16) {
        for (size_t i = 0; i < d.pixels.size(); i += 2) {
            uint16_t v;
            std::memcpy(&v, &d.pixels[i], 2);
            v = FileToHost16(v);
            std::memcpy(&d.pixels[i], &v, 2);
        }
    }
    *doc = std::move(d);
    if (metadata) {
        metadata->clear();
        for (const OIIO::ParamValue& p : spec.extra_attribs)
            if (!DescribesTheFile(p.name().string())) metadata->push_back(p);
    }
    return true;
}

} // namespace

bool ReadDocument(const std::string& path, Document* doc, std::string* error, ImageMetadata* metadata,
                  size_t* replaced) {
    LibraryMessages messages;
    const bool read = ReadDocumentQuietly(path, doc, error, metadata, replaced);
    for (const std::string& line : messages.Lines()) {
        if (!read && error->find(line) == std::string::npos)
            *error += " (" + line + ")";
        else if (read)
            std::fprintf(stderr, "ondex: warning: %s: %s\n", path.c_str(), line.c_str());
    }
    return read;
}

bool ReadMask(const std::string& path, int32_t width, int32_t height, std::vector<uint8_t>* mask, std::string* error) {
    auto in = OpenInput(path, error);
    if (!in) return false;
    const ImageSpec& spec = in->spec();
    // Grey with an alpha that covers everything is how many tools write a grey PNG: its grey is the mask.
    const bool greyAlpha = spec.nchannels == 2 && spec.alpha_channel == 1;
    if (spec.nchannels != 1 && !greyAlpha) {
        *error = "cannot use mask " + path + ": it has " + std::to_string(spec.nchannels) +
                 " channels, a mask is one grey channel";
        return false;
    }
    if (spec.width != width || spec.height != height) {
        *error = "cannot use mask " + path + ": it is " + std::to_string(spec.width) + " x " +
                 std::to_string(spec.height) + ", the image is " + std::to_string(width) + " x " +
                 std::to_string(height);
        return false;
    }
    const size_t count = static_cast<size_t>(width) * height;
    std::vector<uint8_t> bytes(count);
    if (greyAlpha) {
        // Read wide, so that an alpha just short of opaque is not rounded up to it.
        std::vector<uint16_t> pairs(count * 2);
        if (!ReadWhole(*in, path, 2, TypeDesc::UINT16, pairs.data(), error)) return false;
        for (size_t i = 0; i < count; ++i) {
            if (pairs[i * 2 + 1] != 0xFFFF) {
                *error =
                    "cannot use mask " + path + ": its alpha channel is not fully opaque, a mask is one grey channel";
                return false;
            }
            bytes[i] = static_cast<uint8_t>((pairs[i * 2] * 255u + 32767u) / 65535u);
        }
    } else if (!ReadWhole(*in, path, 1, TypeDesc::UINT8, bytes.data(), error)) {
        return false;
    }
    *mask = std::move(bytes);
    return true;
}

ImageWriter::ImageWriter() = default;
ImageWriter::~ImageWriter() = default;

bool ImageWriter::Begin(const std::string& path, std::string* error, const OutputOptions& options) {
    // Said before the format is looked for, which a folder's name may lack.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "cannot write " + path + ": it is a folder";
        return false;
    }
    if (!IsPnmName(path)) {
        QuietenLibrary();
        out_ = ImageOutput::create(path);
        if (!out_) {
            *error = "cannot write " + path + ": " + OneLine(OIIO::geterror());
            return false;
        }
    }
    const std::string format = out_ ? out_->format_name() : "pnm";
    if ((options.quality > 0 && format != "jpeg") || (options.compression >= 0 && format != "png")) {
        *error = "cannot write " + path + ": " +
                 (options.quality > 0 ? "--quality is for JPEG" : "--compression is for PNG") + " files, not " + format;
        return false;
    }
    path_ = path;
    options_ = options;
    formatName_ = format;
    return file_.Begin(path, error);
}

bool ImageWriter::Write(const Document& doc, std::string* error) {
    if (path_.empty()) {
        *error = "cannot write: no file begun";
        return false;
    }
    if (!out_) {
        std::vector<uint8_t> bytes;
        std::string why;
        if (!EncodePnm(doc, &bytes, &writtenBits_, &why)) {
            *error = "cannot write " + path_ + ": " + why;
            file_.Abandon();
            return false;
        }
        return file_.Write(bytes.data(), bytes.size(), error) && file_.Seal(error);
    }
    ImageOutput* out = out_.get();
    const std::string formatName = out->format_name();
    // 16-bit where the format has it, float where it has floats; the writer narrows the rest.
    const bool floatFormat = formatName == "tiff" || formatName == "openexr";
    TypeDesc fileType = TypeOfDepth(doc.depth);
    if (doc.depth == 16 && formatName == "openexr") fileType = TypeDesc::FLOAT; // half would lose bits
    if (doc.depth == 32 && !floatFormat) fileType = TypeDesc::UINT16;
    ImageSpec spec(doc.width, doc.height, doc.Planes(), fileType);
    spec.extra_attribs = metadata_;
    if (options_.quality > 0) spec.attribute("Compression", "jpeg:" + std::to_string(options_.quality));
    if (options_.compression >= 0) spec.attribute("png:compressionLevel", options_.compression);
    if (doc.alpha) {
        spec.alpha_channel = doc.colorPlanes;
        spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    // Encoded in memory where the writer fails silently (a full disk gave a truncated file
    // and success) or ends the process (JPEG), then written by us; the others write into our
    // stream, whose every failed write is seen, or by name and are read back whole.
    std::vector<unsigned char> encoded;
    OIIO::Filesystem::IOVecOutput memory(encoded);
    CheckedFileSink sink(file_.Stream());
    const bool inMemory = EncodesInMemory(formatName);
    // TIFF's writer loses its directory when it writes to a proxy.
    const bool byName = !inMemory && (formatName == "tiff" || !out->supports("ioproxy"));
    if (!byName) out->set_ioproxy(inMemory ? static_cast<OIIO::Filesystem::IOProxy*>(&memory) : &sink);
    TiffWriteErrors tiffErrors(formatName == "tiff");
    const bool written = out->open(file_.TempPath(), spec) && WritePixels(out, doc) && out->close();
    // The writer holds our streams, so it goes before they do: one whose close failed
    // (OpenEXR's) closes again as it is destroyed, through the stream.
    const std::string writerError = written ? "" : OneLine(out->geterror());
    if (written) {
        // The writer's spec now holds the sample type the format took.
        writtenBits_ =
            out->spec().format.basetype == TypeDesc::FLOAT ? 32 : static_cast<int>(out->spec().format.size()) * 8;
    }
    out_.reset();
    if (sink.Error() != 0 || tiffErrors.Failed()) {
        const int why = sink.Error() != 0 ? sink.Error() : tiffErrors.Errno();
        *error = "cannot write " + path_ + ": " + (why != 0 ? std::strerror(why) : "the TIFF library failed");
        file_.Abandon();
        return false;
    }
    if (!written) {
        // The writer names the file it was given, which is the temporary one.
        std::string why = writerError;
        const std::string temp = file_.TempPath().substr(file_.TempPath().rfind('/') + 1);
        for (size_t at; (at = why.find(temp)) != std::string::npos;) why.replace(at, temp.size(), path_);
        *error = "cannot write " + path_ + ": " + why;
        file_.Abandon();
        return false;
    }
    if (inMemory) return file_.Write(encoded.data(), encoded.size(), error) && file_.Seal(error);
    if (byName && !ReadsBackWhole(file_.TempPath())) {
        *error = "cannot write " + path_ + ": the file written cannot be read back whole (is the disk full?)";
        file_.Abandon();
        return false;
    }
    return file_.Seal(error);
}

} // namespace ondex
