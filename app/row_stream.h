// row_stream.h - an image that a run reads and writes a band of rows at a time, never whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "app/buffer_protocol.h"

namespace ondex {

// The input's rows, decoded as requests come.
class RowSource {
public:
    virtual ~RowSource() = default;
    // A band holding at least rows [begin, end) (0 <= begin < end <= height), valid until the
    // next call. False on a failure, which the source keeps to tell.
    virtual bool Rows(int32_t begin, int32_t end, SampleGrid* band) = 0;
    // A pass over the image has read its last rows: the band may let its memory go, and the
    // next request decodes afresh.
    virtual void PassEnded() {}
};

// Where the output's rows go, each once, from the top.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Rows [top, bottom), packed tightly, in the host's sample ranges. False on a failure,
    // which the sink keeps to tell; no more rows come after one.
    virtual bool Send(int32_t top, int32_t bottom, const uint8_t* rows) = 0;
};

// Rows that go to a sink at a time, for rows of `rowBytes`: about a megabyte. A file written
// whole goes in the same bands, so that a streamed run writes the same bytes.
inline int32_t RowsPerSend(size_t rowBytes, int32_t height) {
    return static_cast<int32_t>(std::clamp<size_t>((size_t{1} << 20) / std::max<size_t>(rowBytes, 1), 1,
                                                   static_cast<size_t>(std::max(height, 1))));
}

} // namespace ondex
