#include "app/file_row_source.h"

#include <algorithm>
#include <new>

#include "app/image_input.h"
#include "app/pnm_file.h"

namespace ondex {

namespace {

// The filter's own copy of the source, four samples a pixel with its smaller levels (a third
// more), and room for the bands and buffers besides: a streamed run holds no whole image.
uint64_t StreamedNeed(const Document& d) {
    const uint64_t samples = static_cast<uint64_t>(d.width) * static_cast<uint64_t>(d.height) *
                             static_cast<uint64_t>(std::max(d.Planes(), 4));
    return samples * d.BytesPerSample() * 3 / 2;
}

} // namespace

FileRowSource::FileRowSource(const std::string& path, const Document& geometry, int channels)
    : path_(path), geometry_(geometry), channels_(channels), chunk_(RowsPerSend(geometry.RowBytes(), geometry.height)) {
}

std::unique_ptr<FileRowSource> FileRowSource::Open(const std::string& path, Document* geometry, std::string* error,
                                                   ImageMetadata* metadata, size_t* replaced) {
    error->clear();
    *replaced = 0;
    if (IsBinaryPnm(path)) return nullptr;
    LibraryMessages messages;
    std::unique_ptr<OIIO::ImageInput> in = OpenInput(path, error);
    Document d;
    bool opened = in && DescribeInput(in->spec(), path, &d, error);
    if (opened && in->spec().tile_width > 0) {
        // A tiled file gives whole tiles, not rows: read whole.
        messages.Lines();
        return nullptr;
    }
    opened = opened && RoomToFilter(d, in->spec().nchannels, StreamedNeed(d), path, error);
    std::set<std::string> told;
    messages.Tell(path, opened, error, &told);
    if (!opened) return nullptr;
    std::unique_ptr<FileRowSource> source(new FileRowSource(path, d, in->spec().nchannels));
    source->told_ = std::move(told);
    PictureMetadata(in->spec(), metadata);
    source->in_ = std::move(in);
    if (d.depth == 32) {
        for (int32_t y = 0; y < d.height; y = source->next_) {
            source->band_.clear();
            source->top_ = y;
            if (!source->Decode(std::min(y + source->chunk_, d.height), replaced)) {
                *error = source->error_;
                return nullptr;
            }
        }
        // The run's first request reads from the top again.
        source->in_.reset();
        std::vector<uint8_t>().swap(source->band_);
        source->top_ = source->next_ = 0;
    }
    *geometry = d;
    return source;
}

bool FileRowSource::Reopen() {
    LibraryMessages messages;
    in_ = OpenInput(path_, &error_);
    messages.Tell(path_, in_ != nullptr, &error_, &told_);
    // The band's memory goes too: the run's next requests are a row or so.
    std::vector<uint8_t>().swap(band_);
    top_ = next_ = 0;
    return in_ != nullptr;
}

// Decodes rows next_ .. end onto the band, a chunk at least.
bool FileRowSource::Decode(int32_t end, size_t* replaced) {
    end = std::max(end, std::min(next_ + chunk_, geometry_.height));
    const size_t rowBytes = geometry_.RowBytes();
    const size_t kept = band_.size();
    try {
        band_.resize(kept + static_cast<size_t>(end - next_) * rowBytes);
    } catch (const std::bad_alloc&) {
        error_ = "cannot read " + path_ + ": not enough memory";
        return false;
    }
    const OIIO::ImageSpec& spec = in_->spec();
    // Asked for in another type, even the file's own, the reader converts through a scratch
    // copy of the rows; in its native type it decodes straight into the band.
    const OIIO::TypeDesc type = TypeOfDepth(geometry_.depth);
    const bool native = spec.format == type && spec.channelformats.empty();
    LibraryMessages messages;
    const bool read = in_->read_scanlines(0, 0, spec.y + next_, spec.y + end, 0, 0, channels_,
                                          native ? OIIO::TypeDesc::UNKNOWN : type, band_.data() + kept);
    error_ = ReadFailure(*in_, path_, read);
    messages.Tell(path_, error_.empty(), &error_, &told_);
    if (!error_.empty()) return false;
    const size_t count = SamplesToHost(geometry_.depth, band_.data() + kept, band_.size() - kept);
    if (replaced) *replaced += count;
    next_ = end;
    return true;
}

void FileRowSource::PassEnded() {
    std::vector<uint8_t>().swap(band_);
    top_ = next_;
}

bool FileRowSource::Rows(int32_t begin, int32_t end, SampleGrid* band) {
    if (!in_ || begin < top_) {
        if (!Reopen()) return false;
    }
    const size_t rowBytes = geometry_.RowBytes();
    if (end > next_) {
        // Rows above the request go; the reader skips forward to it by itself.
        if (begin >= next_) {
            band_.clear();
            top_ = next_ = begin;
        } else {
            band_.erase(band_.begin(), band_.begin() + static_cast<ptrdiff_t>((begin - top_) * rowBytes));
            top_ = begin;
        }
        if (!Decode(end, nullptr)) return false;
    }
    *band = SampleGrid{band_.data() + (begin - top_) * rowBytes,
                       geometry_.width,
                       geometry_.height,
                       geometry_.Planes(),
                       geometry_.depth,
                       begin};
    return true;
}

} // namespace ondex
