// streamed_exchange.h - a run whose image is never held whole: input rows come from a row
// source as the filter asks for them, output rows go to a row sink, in order, once final.
//
// The filter must not ask for output rows above those it asks for now once it has moved
// below them (OndexInputBeforeOutput promises as much for input and output): rows above the
// current output request are final and go to the sink; a later request that reaches them is
// refused. A row written out of order is held until the rows above it are sent; a row the
// filter never writes is sent as the input's row. Input requests always see the input as
// it was read, whatever has been written.
#pragma once

#include <cstdint>
#include <vector>

#include "app/buffer_protocol.h"
#include "app/document.h"
#include "app/row_stream.h"

namespace ondex {

// What Sync returns when the source or the sink failed; they keep the reason.
constexpr OSErr kRowStreamFailed = -36;

class StreamedExchange : public PixelExchange {
public:
    // `geometry`: the image's size and sample layout; its pixels and mask are not used.
    StreamedExchange(const Document& geometry, RowSource& input, RowSink& output, bool samplingSupport);

    OSErr Sync(FilterRecord& rec) override;
    void Flush() override;
    // After a run that succeeded: every row not sent yet goes to the sink. kRowStreamFailed
    // when a row could not be read or sent, now or during the run; memFullErr when rows could
    // not be held.
    OSErr Finish();

private:
    bool Hold(int32_t end);
    bool Release(int32_t row);
    bool SendFinal(bool all);
    bool Fail(OSErr why); // keeps why for every later call; false
    SampleGrid HeldGrid() const;

    int32_t height_;
    RowSource& input_;
    RowSink& output_;
    bool sampling_;
    int32_t sendRows_;

    // Rows next_ .. next_ + held_.height: the output as written so far, the input's rows
    // where nothing was written. Rows above final_ are final.
    Document held_;
    int32_t next_ = 0, final_ = 0;
    OSErr failure_ = noErr;

    bool bound_ = false;
    AreaRequest in_, out_;
    std::vector<uint8_t> inBuf_, outBuf_;
    int32_t inRowBytes_ = 0, outRowBytes_ = 0;
    bool outPending_ = false;
};

} // namespace ondex
