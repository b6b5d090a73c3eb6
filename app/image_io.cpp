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

#include "app/image_input.h"
#include "app/pnm_file.h"

namespace ondex {

namespace {

using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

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
    Document d;
    if (!DescribeInput(spec, path, &d, error)) return false;
    // A header may promise any size; what a run cannot hold is refused before anything is allocated.
    const uint64_t need =
        static_cast<uint64_t>(d.width) * static_cast<uint64_t>(d.height) * d.PixelBytes() * kRunCopies;
    if (!RoomToFilter(d, spec.nchannels, need, path, error)) return false;
    try {
        d.Allocate();
    } catch (const std::bad_alloc&) {
        *error = "cannot read " + path + ": not enough memory";
        return false;
    }
    if (!ReadWhole(*in, path, spec.nchannels, TypeOfDepth(d.depth), d.pixels.data(), error)) return false;
    const size_t count = SamplesToHost(d.depth, d.pixels.data(), d.pixels.size());
    if (replaced) *replaced = count;
    *doc = std::move(d);
    if (metadata) PictureMetadata(spec, metadata);
    return true;
}

} // namespace

bool ReadDocument(const std::string& path, Document* doc, std::string* error, ImageMetadata* metadata,
                  size_t* replaced) {
    LibraryMessages messages;
    const bool read = ReadDocumentQuietly(path, doc, error, metadata, replaced);
    messages.Tell(path, read, error);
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
// A write left open by a failed run: the writer ends into its sinks while the temporary file
// it writes is still open, and goes before them. What its library says of the rows that
// never came is not the user's concern: the run has said why it failed.
ImageWriter::~ImageWriter() {
    if (!rows_) return;
    LibraryMessages quiet;
    out_.reset();
    rows_.reset();
    quiet.Lines();
}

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

// One file's write under way: the writer's sinks, kept from Open to Close.
struct ImageWriter::Rows {
    explicit Rows(std::FILE* file, bool tiff) : sink(file), tiffErrors(tiff) {}
    std::vector<unsigned char> encoded;
    OIIO::Filesystem::IOVecOutput memory{encoded};
    CheckedFileSink sink;
    TiffWriteErrors tiffErrors;
    bool inMemory = false, byName = false;
    bool written = true; // every call so far went well
    int depth = 8;
    size_t rowBytes = 0;
    std::vector<uint16_t> scaled;
};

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
    if (!Open(doc, error)) return false;
    // The bands a streamed run sends, so that both give the same file.
    const int32_t band = RowsPerSend(doc.RowBytes(), doc.height);
    for (int32_t top = 0; top < doc.height; top += band)
        if (!Send(top, std::min(top + band, doc.height), doc.pixels.data() + top * doc.RowBytes())) break;
    return Close(error);
}

bool ImageWriter::Open(const Document& doc, std::string* error) {
    if (path_.empty() || !out_) {
        *error = "cannot write " + path_ + ": no file begun for rows";
        return false;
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
    rows_ = std::make_unique<Rows>(file_.Stream(), formatName == "tiff");
    rows_->depth = doc.depth;
    rows_->rowBytes = doc.RowBytes();
    // Encoded in memory where the writer fails silently (a full disk gave a truncated file
    // and success) or ends the process (JPEG), then written by us; the others write into our
    // stream, whose every failed write is seen, or by name and are read back whole.
    rows_->inMemory = EncodesInMemory(formatName);
    // TIFF's writer loses its directory when it writes to a proxy.
    rows_->byName = !rows_->inMemory && (formatName == "tiff" || !out->supports("ioproxy"));
    if (!rows_->byName)
        out->set_ioproxy(rows_->inMemory ? static_cast<OIIO::Filesystem::IOProxy*>(&rows_->memory) : &rows_->sink);
    rows_->written = out->open(file_.TempPath(), spec);
    return true;
}

bool ImageWriter::Send(int32_t top, int32_t bottom, const uint8_t* rows) {
    if (!rows_ || !rows_->written) return false;
    Rows& r = *rows_;
    if (r.depth != 16) {
        r.written = out_->write_scanlines(top, bottom, 0, TypeOfDepth(r.depth), rows);
        return r.written;
    }
    // 16-bit samples leave the host's range for the file's a band at a time.
    const size_t samples = static_cast<size_t>(bottom - top) * r.rowBytes / 2;
    r.scaled.resize(samples);
    for (size_t i = 0; i < samples; ++i) {
        uint16_t v;
        std::memcpy(&v, rows + i * 2, 2);
        r.scaled[i] = HostToFile16(v);
    }
    r.written = out_->write_scanlines(top, bottom, 0, TypeDesc::UINT16, r.scaled.data());
    return r.written;
}

bool ImageWriter::Close(std::string* error) {
    if (!rows_) {
        *error = "cannot write " + path_ + ": no rows begun";
        return false;
    }
    ImageOutput* out = out_.get();
    const bool written = rows_->written && out->close();
    // The writer holds our streams, so it goes before they do: one whose close failed
    // (OpenEXR's) closes again as it is destroyed, through the stream.
    const std::string writerError = written ? "" : OneLine(out->geterror());
    if (written) {
        // The writer's spec now holds the sample type the format took.
        writtenBits_ =
            out->spec().format.basetype == TypeDesc::FLOAT ? 32 : static_cast<int>(out->spec().format.size()) * 8;
    }
    out_.reset();
    const std::unique_ptr<Rows> rows = std::move(rows_);
    if (rows->sink.Error() != 0 || rows->tiffErrors.Failed()) {
        const int why = rows->sink.Error() != 0 ? rows->sink.Error() : rows->tiffErrors.Errno();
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
    if (rows->inMemory) return file_.Write(rows->encoded.data(), rows->encoded.size(), error) && file_.Seal(error);
    if (rows->byName && !ReadsBackWhole(file_.TempPath())) {
        *error = "cannot write " + path_ + ": the file written cannot be read back whole (is the disk full?)";
        file_.Abandon();
        return false;
    }
    return file_.Seal(error);
}

} // namespace ondex
