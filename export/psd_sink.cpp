// psd_sink.cpp - the measuring byte stream and the export files.
#include "export/psd_sink.h"

#include <cerrno>
#include <cstring>

#include "platform/byte_order.h"

// The count grows before the measuring check and whether or not the write succeeds, so a measuring
// pass and a writing pass of the same data end with the same Count. Outside measuring, a missing
// sink counts as a failed write. Only the first failure sets the error and its errno; later ones
// leave both as they are.
void ByteStream::Bytes(const void* data, size_t size) {
    count_ += static_cast<int64_t>(size);
    if (measuring_ || size == 0) return;
    if (!(sink_ && SinkWrite(sink_, data, size)) && firstError_ == noErr) {
        firstError_ = kFileWriteError;
        firstErrno_ = errno;
    }
}

void ByteStream::Text(const char* text) { Bytes(text, std::strlen(text)); }

void ByteStream::BE16(uint16_t v) {
    uint8_t b[2];
    PutBE16(b, v);
    Bytes(b, 2);
}

void ByteStream::BE32(uint32_t v) {
    uint8_t b[4];
    PutBE32(b, v);
    Bytes(b, 4);
}

// Writes in chunks of at most 64 bytes from one static zero block, so any count needs no
// allocation: 150 goes out as 64, 64 and 22.
void ByteStream::Zeros(size_t count) {
    static const uint8_t zeros[64] = {};
    while (count > 0) {
        size_t n = count < sizeof zeros ? count : sizeof zeros;
        Bytes(zeros, n);
        count -= n;
    }
}

int16_t ExportFileOpen(ExportFile* f, const std::string& path) {
    if (!AtomicFileOpen(&f->atomic, path.c_str())) return kFileOpenError;
    f->sink = AtomicFileSink(&f->atomic);
    return noErr;
}

// A failed commit becomes kFileWriteError.
int16_t ExportFileClose(ExportFile* f) { return OkOr(AtomicFileCommit(&f->atomic), kFileWriteError); }

void ExportFileAbort(ExportFile* f) { AtomicFileAbort(&f->atomic); }
