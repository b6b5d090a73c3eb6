// metadata.h - the metadata blocks that go with our JPEG and PSD pictures: an EXIF
// block naming the software, an IPTC block with source, date, caption and keywords,
// the keyword list, and the chunking of an ICC profile over JPEG APP2 markers.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* kProductName = "Ondex";
constexpr const char* kMakerSite = "https://varnholt.example/ondex";
constexpr const char* kIptcCaption = "Made with Ondex";

// Both builders work in blocks of this size.
constexpr size_t kMetadataBlockSize = 1000;
// A block longer than this does not fit one JPEG marker and is not emitted.
constexpr size_t kMaxMarkerPayload = 65533;

// --- keyword list ---
constexpr int kKeywordSlots = 21; // storage; only kMaxKeywords are used
constexpr int kKeywordBytes = 50;
constexpr int kMaxKeywords = 19;

struct KeywordList {
    char entries[kKeywordSlots][kKeywordBytes];
    int count;
};

void KeywordListClear(KeywordList* list);
// Refuses (false) an empty text, one of 50 or more characters, a full list, and a text
// already present (compared over the new text's length).
bool KeywordListAdd(KeywordList* list, const char* text);
// The keywords every export adds: "HDR" and "high dynamic range" for 32-bit data, the
// glue mode's name unless the mode is 1 (pass GlueName(glueMode)).
void AddExportKeywords(KeywordList* list, bool floatData, int glueMode, const char* glueName);

// --- EXIF ---
// With the identifier it is the JPEG APP1 form ("Exif\0\0" first), without it the PSD
// form. Writes into block (kMetadataBlockSize bytes) unless measureOnly; returns the
// byte count, 0 for a null block.
size_t BuildExif(uint8_t* block, bool exifIdentifier, bool measureOnly);

// --- IPTC ---
// "Photoshop 3.0" prefix for the JPEG APP13 form; without it the PSD image resource.
// date: "YYYYMMDD", or null for today's local date. keywords may be null. A keyword
// dataset that would not fit the block is left out. Returns the byte count, 0 for a
// null block.
size_t BuildIptc(uint8_t* block, bool photoshopPrefix, bool measureOnly, const KeywordList* keywords, const char* date);

// --- ICC profile over APP2 markers ---
constexpr size_t kIccChunkHeaderBytes = 14; // "ICC_PROFILE\0", sequence, count
constexpr size_t kIccChunkBytes = 65519;    // profile bytes per marker
// Markers needed for a profile; 0 when it is empty or needs more than 255.
int IccChunkCount(size_t profileSize);
void PutIccChunkHeader(uint8_t out[kIccChunkHeaderBytes], int sequence, int count);
