#include "app/streamed_exchange.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

namespace ondex {

StreamedExchange::StreamedExchange(const Document& geometry, RowSource& input, RowSink& output, bool samplingSupport)
    : height_(geometry.height), input_(input), output_(output), sampling_(samplingSupport),
      sendRows_(RowsPerSend(geometry.RowBytes(), geometry.height)) {
    assert(!geometry.HasMask() && "a selection needs the whole source");
    held_.width = geometry.width;
    held_.mode = geometry.mode;
    held_.colorPlanes = geometry.colorPlanes;
    held_.alpha = geometry.alpha;
    held_.depth = geometry.depth;
}

SampleGrid StreamedExchange::HeldGrid() const {
    return {held_.pixels.data(), held_.width, height_, held_.Planes(), held_.depth, next_};
}

// Rows up to `end` join the held ones, as the input has them.
bool StreamedExchange::Hold(int32_t end) {
    const int32_t from = next_ + held_.height;
    if (end <= from) return true;
    SampleGrid band{};
    if (!input_.Rows(from, end, &band)) return Fail(kRowStreamFailed);
    const size_t rowBytes = held_.RowBytes();
    try {
        held_.pixels.resize(static_cast<size_t>(end - next_) * rowBytes);
    } catch (const std::bad_alloc&) {
        return Fail(memFullErr);
    }
    std::memcpy(held_.pixels.data() + static_cast<size_t>(held_.height) * rowBytes,
                band.data + static_cast<size_t>(from - band.firstRow) * rowBytes,
                static_cast<size_t>(end - from) * rowBytes);
    held_.height = end - next_;
    return true;
}

// Rows above `row` are final.
bool StreamedExchange::Release(int32_t row) {
    final_ = std::max(final_, std::min(row, height_));
    return SendFinal(false);
}

// Final rows go a band at a time, the last band whole or not when `all`.
bool StreamedExchange::SendFinal(bool all) {
    while (final_ - next_ >= sendRows_ || (all && final_ > next_)) {
        const int32_t count = std::min(sendRows_, final_ - next_);
        if (!Hold(next_ + count)) return false;
        if (!output_.Send(next_, next_ + count, held_.pixels.data())) return Fail(kRowStreamFailed);
        const size_t bytes = static_cast<size_t>(count) * held_.RowBytes();
        held_.pixels.erase(held_.pixels.begin(), held_.pixels.begin() + static_cast<ptrdiff_t>(bytes));
        held_.height -= count;
        next_ += count;
    }
    return true;
}

void StreamedExchange::Flush() {
    if (!outPending_) return;
    outPending_ = false;
    AreaRequest at = out_;
    at.rect.top -= next_;
    at.rect.bottom -= next_;
    StoreArea(held_, at, outBuf_.data(), outRowBytes_, held_, nullptr);
}

bool StreamedExchange::Fail(OSErr why) {
    failure_ = why;
    return false;
}

OSErr StreamedExchange::Finish() {
    Flush();
    if (failure_ == noErr) {
        final_ = height_;
        SendFinal(true);
    }
    return failure_;
}

OSErr StreamedExchange::Sync(FilterRecord& rec) {
    Flush();
    const AreaRequest in = InputRequest(rec, sampling_), out = OutputRequest(rec);
    OSErr err = failure_;
    bool passEnded = false;
    if (err == noErr && (!bound_ || !(in == in_))) {
        int32_t begin = 0, end = 0;
        SampleGrid band{nullptr, held_.width, height_, held_.Planes(), held_.depth};
        const bool reads = RowsRead(in, height_, &begin, &end);
        if (reads && !input_.Rows(begin, end, &band))
            err = failure_ = kRowStreamFailed;
        else
            err = FillArea(band, in, &inBuf_, &inRowBytes_);
        // The image's bottom right corner ends a pass in rows or tiles: its band is not asked
        // for again (a filter's own copy of the image is completed then, at its largest).
        passEnded = err == noErr && reads && end == height_ && in.rate == kUnitRate && in.rect.right >= held_.width;
    }
    if (err == noErr && (!bound_ || !(out == out_))) {
        int32_t begin = 0, end = 0;
        const bool reads = RowsRead(out, height_, &begin, &end);
        // The filter has moved below the rows above its output: they are final. An output
        // below the image reads the bottom row again, which is then not final yet.
        if (!RectEmpty(out.rect) && !Release(reads ? begin : std::max(out.rect.top, 0)))
            err = failure_;
        else if (reads && begin < final_)
            err = filterBadParameters; // the filter has left those rows
        else if (reads && !Hold(end))
            err = failure_;
        else
            err = FillArea(HeldGrid(), out, &outBuf_, &outRowBytes_);
    }
    if (err == noErr && passEnded) input_.PassEnded();
    if (err != noErr) {
        bound_ = false;
        inBuf_.clear();
        outBuf_.clear();
    } else {
        bound_ = true;
        in_ = in;
        out_ = out;
    }
    std::vector<uint8_t> noMask;
    PointRecordAt(rec, inBuf_, inRowBytes_, outBuf_, outRowBytes_, noMask, 0);
    outPending_ = !outBuf_.empty();
    return err;
}

} // namespace ondex
