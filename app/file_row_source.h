// file_row_source.h - an image file decoded a band of rows at a time, as a streamed run asks.
//
// Rows come forward from the open file; a request behind the band reopens the file and
// decodes forward again (the filter reads its input twice: once for its own copy, once as
// it writes each row).
#pragma once

#include <OpenImageIO/imageio.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/document.h"
#include "app/image_io.h"
#include "app/row_stream.h"

namespace ondex {

class FileRowSource : public RowSource {
public:
    // Opens `path` for a streamed run, with ReadDocument's checks and messages; the memory
    // check counts what a streamed run holds. Null with *error empty when the file must be
    // read whole (PNM, tiled files), null with *error set when it cannot be read. A float
    // file is read through once here, so that *replaced counts its samples that are not
    // finite before the run, as ReadDocument does.
    static std::unique_ptr<FileRowSource> Open(const std::string& path, Document* geometry, std::string* error,
                                               ImageMetadata* metadata, size_t* replaced);

    bool Rows(int32_t begin, int32_t end, SampleGrid* band) override;
    void PassEnded() override;
    // Why the last Rows failed, naming the file as ReadDocument would.
    const std::string& Error() const { return error_; }

private:
    FileRowSource(const std::string& path, const Document& geometry, int channels);
    bool Reopen();
    bool Decode(int32_t end, size_t* replaced);

    std::string path_;
    Document geometry_;
    int channels_;
    int32_t chunk_;
    std::unique_ptr<OIIO::ImageInput> in_;
    // Rows top_ .. next_ of the image; the reader gives row next_ next.
    std::vector<uint8_t> band_;
    int32_t top_ = 0, next_ = 0;
    std::set<std::string> told_; // the library's warnings already said
    std::string error_;
};

} // namespace ondex
