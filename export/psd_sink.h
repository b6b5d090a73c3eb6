// psd_sink.h - the measuring byte stream of the export writers (PSD document,
// gallery page) over a ByteSink, and the export files they write into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_io.h"
#include "platform/status_codes.h"

// Counts or writes: in measuring mode nothing reaches the sink (data may then be
// null) and only the byte count grows. The first failed write is remembered.
class ByteStream {
public:
    ByteStream(ByteSink* sink, bool measuring) : sink_(sink), measuring_(measuring) {}

    bool Measuring() const { return measuring_; }
    int64_t Count() const { return count_; }
    int16_t FirstError() const { return firstError_; }
    int FirstErrno() const { return firstErrno_; } // the system's reason for FirstError, 0 when none

    void Bytes(const void* data, size_t size);
    void Text(const char* text); // without its terminator
    void U8(uint8_t v) { Bytes(&v, 1); }
    void BE16(uint16_t v);
    void BE32(uint32_t v);
    void Zeros(size_t count);

private:
    ByteSink* sink_;
    bool measuring_;
    int64_t count_ = 0;
    int16_t firstError_ = noErr;
    int firstErrno_ = 0;
};

// A file created or replaced for an export, written beside its path and put in place
// by Close, so a failed export leaves the previous file as it was. Close gives noErr, or
// kFileWriteError (and no file) when a write through the sink or the commit failed.
struct ExportFile {
    AtomicFile atomic;
    ByteSink sink{};
};
int16_t ExportFileOpen(ExportFile* f, const std::string& path); // noErr or kFileOpenError
int16_t ExportFileClose(ExportFile* f);
// Drops what was written, for writers that failed on their own.
void ExportFileAbort(ExportFile* f);
