// settings_file.h - the settings file (".z8e"): user files, cached settings, undo and
// memory-slot files all share it. Big-endian 32-bit words, the version first (no magic
// number), every field from the version that introduced it, then the thumbnail blocks.
// The writer always writes version 40; the reader takes every version from 1 up and
// converts old values.
//
// The scripting descriptor (the writer's descriptor mode) is written by
// WriteScriptingParameters in host/; this file writes files only.
#pragma once

#include <cstdint>

#include "platform/file_io.h"
#include "platform/status_codes.h"

struct FilterGlobals;
struct ParamBlock;

constexpr int32_t kSettingsVersion = 40;
constexpr const char* kDefaultSettingsName = "Ondex settings.z8e";

enum SettingsReadMode : int {
    kReadSettingsAll = 0,    // every setting into the parameter block, and the thumbnails
    kReadThumbnailsOnly = 1, // the thumbnail blocks only; no setting changes
};

// Writes the whole file: version 40, every field, the absent legacy thumbnail and the
// ThumbnailBlock of the globals' thumbnail buffer (88 x 88, quality 60; the single word
// 0 without a buffer). Returns noErr or kFileWriteError.
int16_t WriteSettings(FilterGlobals* g, ByteSink* sink);

// Reads a settings file from source. A short file leaves the fields it did not reach
// as they were and returns kFileReadError; so does a file whose version word is missing
// or below 1, which changes nothing. *thumbnailPresent (may be null) tells whether a thumbnail was
// stored into the globals' buffer.
int16_t ReadSettingsFrom(FilterGlobals* g, ByteSource* source, int mode, bool* thumbnailPresent);

// ReadSettingsFrom on a file; kFileOpenError when it cannot be opened (nothing changes).
int16_t ReadSettings(FilterGlobals* g, const char* path, int mode, bool* thumbnailPresent);

// Writes the file under a temporary name beside path and renames it over path, so a
// failed write leaves the previous file intact. kFileOpenError when the file cannot be
// created, kFileWriteError for a failed write. mode 0 keeps the replaced file's mode;
// *why (may be null) gets the errno of a failure.
int16_t SaveSettingsFile(FilterGlobals* g, const char* path, unsigned mode = 0, int* why = nullptr);

// ReadSettings in mode 0.
int16_t LoadSettingsFile(FilterGlobals* g, const char* path);

// The current settings name: shown in the dialog's file-name label (statusText) and
// kept as the current settings file name.
void SetSettingsName(ParamBlock* params, const char* name);
