// metadata.cpp - EXIF, IPTC, keywords and ICC chunk headers.
#include "imagestore/metadata.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/byte_order.h"

namespace {

// Appends into a fixed block, or only counts when measuring; refuses what would
// not fit, so measuring and building always agree.
struct BlockWriter {
    uint8_t* block;
    bool measureOnly;
    size_t used;

    bool Fits(size_t n) const { return used + n <= kMetadataBlockSize; }
    void Bytes(const void* data, size_t n) {
        if (!measureOnly) std::memcpy(block + used, data, n);
        used += n;
    }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v) {
        uint8_t b[2];
        PutBE16(b, v);
        Bytes(b, 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4];
        PutBE32(b, v);
        Bytes(b, 4);
    }
};

// One IPTC-IIM dataset of record 2; false when it would not fit with a pad byte after it.
bool Dataset(BlockWriter* w, uint8_t number, const void* data, size_t size) {
    if (!w->Fits(5 + size + 1)) return false;
    w->U8(0x1C);
    w->U8(2);
    w->U8(number);
    w->U16(static_cast<uint16_t>(size));
    w->Bytes(data, size);
    return true;
}

bool Dataset(BlockWriter* w, uint8_t number, const char* text) { return Dataset(w, number, text, std::strlen(text)); }

} // namespace

void KeywordListClear(KeywordList* list) { std::memset(list, 0, sizeof *list); }

bool KeywordListAdd(KeywordList* list, const char* text) {
    size_t length = std::strlen(text);
    if (length == 0 || length >= kKeywordBytes || list->count >= kMaxKeywords) return false;
    for (int i = 0; i < list->count; ++i) {
        if (std::strncmp(list->entries[i], text, length) == 0) return false;
    }
    std::memcpy(list->entries[list->count], text, length + 1);
    ++list->count;
    return true;
}

void AddExportKeywords(KeywordList* list, bool floatData, int glueMode, const char* glueName) {
    if (floatData) {
        KeywordListAdd(list, "HDR");
        KeywordListAdd(list, "high dynamic range");
    }
    if (glueMode != 1 && glueName) KeywordListAdd(list, glueName);
}

size_t BuildExif(uint8_t* block, bool exifIdentifier, bool measureOnly) {
    if (!block) return 0;
    BlockWriter w{block, measureOnly, 0};
    static const uint8_t kIdentifier[6] = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00};
    if (exifIdentifier) w.Bytes(kIdentifier, sizeof kIdentifier);
    uint32_t count = static_cast<uint32_t>(std::strlen(kProductName) + 1);
    w.Bytes("MM", 2);
    w.U16(0x002A);
    w.U32(8);      // first IFD
    w.U16(1);      // one entry
    w.U16(0x0131); // Software
    w.U16(2);      // ASCII
    w.U32(count);
    w.U32(26); // the text follows the IFD: 8 + 2 + 12 + 4
    w.U32(0);  // no next IFD
    w.Bytes(kProductName, count);
    if (count & 1) w.U8(0);
    return w.used;
}

size_t BuildIptc(uint8_t* block, bool photoshopPrefix, bool measureOnly, const KeywordList* keywords,
                 const char* date) {
    if (!block) return 0;
    BlockWriter w{block, measureOnly, 0};
    if (photoshopPrefix) w.Bytes("Photoshop 3.0", 14); // with its terminating zero
    w.Bytes("8BIM", 4);
    w.U16(0x0404);
    w.U16(0); // empty name, padded to even
    size_t lengthAt = w.used;
    w.U32(0); // patched below
    size_t start = w.used;

    char today[40];
    if (!date) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::snprintf(today, sizeof today, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        date = today;
    }
    static const uint8_t kRecordVersion[2] = {0x00, 0x02};
    Dataset(&w, 0, kRecordVersion, sizeof kRecordVersion);
    Dataset(&w, 115, kMakerSite);
    Dataset(&w, 55, date);
    Dataset(&w, 120, kIptcCaption);
    Dataset(&w, 25, kProductName);
    // Nineteen long keywords would overrun the block: those that do not fit are dropped.
    if (keywords) {
        for (int i = 0; i < keywords->count && i < kMaxKeywords; ++i) {
            const char* word = keywords->entries[i];
            size_t n = strnlen(word, kKeywordBytes - 1);
            if (n > 0 && !Dataset(&w, 25, word, n)) break;
        }
    }
    size_t total = w.used - start;
    if (total & 1) w.U8(0);
    if (!measureOnly) PutBE32(block + lengthAt, static_cast<uint32_t>(total));
    return w.used;
}

int IccChunkCount(size_t profileSize) {
    if (profileSize == 0) return 0;
    size_t chunks = (profileSize + kIccChunkBytes - 1) / kIccChunkBytes;
    return chunks > 255 ? 0 : static_cast<int>(chunks);
}

void PutIccChunkHeader(uint8_t out[kIccChunkHeaderBytes], int sequence, int count) {
    std::memcpy(out, "ICC_PROFILE", 12); // with its terminating zero
    out[12] = static_cast<uint8_t>(sequence);
    out[13] = static_cast<uint8_t>(count);
}
