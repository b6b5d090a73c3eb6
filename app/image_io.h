// image_io.h - image files in and out of a Document, through OpenImageIO.
//
// Alpha stays unassociated (straight) both ways. 16-bit files are scaled to and from the
// host's 0..32768 range. The output format comes from the file name's extension.
#pragma once

#include <OpenImageIO/paramlist.h>

#include <memory>
#include <string>

#include "app/atomic_file.h"
#include "app/document.h"
#include "app/row_stream.h"

OIIO_NAMESPACE_BEGIN
class ImageOutput;
OIIO_NAMESPACE_END

namespace ondex {

// What a file says about its picture beyond the pixels (EXIF with GPS, IPTC, XMP, the ICC
// profile), as OpenImageIO names it; what describes the file's own layout is left out.
using ImageMetadata = OIIO::ParamValueList;

// Grey, grey+alpha, RGB or RGBA, and beyond four channels multichannel; 8-bit, 16-bit or
// float (wider integers become 16-bit, half and double become float). False with a
// one-line reason naming the file. `metadata`, when given, receives the file's metadata.
// Float samples that are NaN or infinite are read as 0; `replaced`, when given, receives
// how many there were.
bool ReadDocument(const std::string& path, Document* doc, std::string* error, ImageMetadata* metadata = nullptr,
                  size_t* replaced = nullptr);
// A grey selection mask of exactly width x height, as bytes; grey with a fully opaque alpha
// counts as grey.
bool ReadMask(const std::string& path, int32_t width, int32_t height, std::vector<uint8_t>* mask, std::string* error);

// Choices of the output format; a format not named ignores none of them: Begin refuses it.
struct OutputOptions {
    int quality = 0;      // JPEG 1..100; 0 = the writer's default (98, chroma halved both ways)
    int compression = -1; // PNG zlib level 0..9; -1 = the writer's default (6)
};

// Writes a document atomically. Begin checks what can be checked before filtering (a known
// format, a writable folder); Finish writes and renames; a writer dropped before Finish
// leaves nothing behind. A run with several outputs calls Write instead, which leaves the
// whole file under its temporary name, and puts File() in place with the others.
class ImageWriter : public RowSink {
public:
    ImageWriter();
    ~ImageWriter() override;
    ImageWriter(const ImageWriter&) = delete;
    ImageWriter& operator=(const ImageWriter&) = delete;

    bool Begin(const std::string& path, std::string* error, const OutputOptions& options = {});
    // Written into the file as far as its format holds it.
    void KeepMetadata(const ImageMetadata& metadata) { metadata_ = metadata; }
    bool Finish(const Document& doc, std::string* error) { return Write(doc, error) && file_.Commit(error); }
    bool Write(const Document& doc, std::string* error);
    // Row by row instead, for a run that never holds the image whole (not PNM): Open with the
    // image's layout, its rows from the top through Send, then Close, which ends as Write
    // does. Send's failure is told by Close.
    bool Open(const Document& geometry, std::string* error);
    bool Send(int32_t top, int32_t bottom, const uint8_t* rows) override;
    bool Close(std::string* error);
    AtomicFile& File() { return file_; }
    // After Finish: bits per sample the file holds, fewer than the document's where its
    // format has no deeper samples (8 for JPEG).
    int WrittenBits() const { return writtenBits_; }
    const std::string& FormatName() const { return formatName_; }

private:
    std::string path_;
    struct Rows;
    std::unique_ptr<Rows> rows_; // between Open and Close
    std::unique_ptr<OIIO::ImageOutput> out_;
    AtomicFile file_;
    int writtenBits_ = 0;
    std::string formatName_;
    ImageMetadata metadata_;
    OutputOptions options_;
};

} // namespace ondex
