// memory_slots.cpp - slot files and the slot map.
#include "settings/memory_slots.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>

#include "host/filter_globals.h"
#include "platform/file_io.h"
#include "platform/scratch.h"
#include "settings/scratch_files.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"

std::string SlotFilePath(int slot) {
    if (slot < 0 || slot >= kSlotCount) return {};
    char name[64];
    std::snprintf(name, sizeof name, "%s memory dot %d%s", "Ondex", slot, ".z8e");
    return ScratchPath(name);
}

namespace {

// The 25 state words of the map file into words; words a short file lacks are left alone.
// True when the file is exactly what the writer would make of them.
bool ReadMapWords(const std::string& path, int32_t* words) {
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) return false;
    ByteSource source = FileSource(file);
    uint32_t word, version = 0;
    int read = 0;
    if (ReadWordBE(&source, &version)) { // the version, not tested
        for (; read < kSlotCount && ReadWordBE(&source, &word); ++read) words[read] = static_cast<int32_t>(word);
    }
    const bool whole = version == kSettingsVersion && read == kSlotCount && std::fgetc(file) == EOF;
    std::fclose(file);
    return whole;
}

} // namespace

void LoadSlotMap(FilterGlobals* g) {
    SettingsState* st = g->settingsState;
    if (!st) return;
    std::fill(std::begin(st->slotWords), std::end(st->slotWords), 0);
    ReadMapWords(ScratchPath(kSlotMapFile), st->slotWords);
    std::copy(std::begin(st->slotWords), std::end(st->slotWords), st->slotWordsRead);
}

int16_t SaveSlotMap(FilterGlobals* g) {
    SettingsState* st = g->settingsState;
    if (!st) return kFileWriteError;
    std::string path = ScratchPath(kSlotMapFile);
    if (path.empty()) return kFileOpenError;
    // Another run may have stored or cleared slots since this one read the map: its words
    // stay except where this run changed one. The lock makes reading and replacing one step.
    const int lock = LockScratchFolder();
    int32_t now[kSlotCount] = {};
    const bool whole = ReadMapWords(path, now);
    for (int i = 0; i < kSlotCount; ++i)
        if (st->slotWords[i] == st->slotWordsRead[i]) st->slotWords[i] = now[i];
    std::copy(std::begin(st->slotWords), std::end(st->slotWords), st->slotWordsRead);
    // A map that already says it all is not written again: no needless write can fail.
    if (whole && std::equal(std::begin(now), std::end(now), std::begin(st->slotWords))) {
        UnlockScratchFolder(lock);
        return noErr;
    }

    AtomicFile file;
    file.mode = kScratchFileMode;
    int16_t status = kFileOpenError;
    if (AtomicFileOpen(&file, path.c_str())) {
        ByteSink sink = FileSink(file.file);
        bool ok = WriteWordBE(&sink, static_cast<uint32_t>(kSettingsVersion));
        for (int32_t word : st->slotWords) ok = ok && WriteWordBE(&sink, static_cast<uint32_t>(word));
        if (!ok) {
            file.error = errno;
            AtomicFileAbort(&file);
        } else {
            ok = AtomicFileCommit(&file);
        }
        status = OkOr(ok, kFileWriteError);
    }
    if (status != noErr) ReportScratchWriteFailure(path, file.error != 0 ? file.error : EIO);
    UnlockScratchFolder(lock);
    return status;
}

int16_t StoreSlot(FilterGlobals* g, int slot, int32_t state) {
    if (slot < 0 || slot >= kSlotCount || !g->settingsState) return kFileOpenError;
    g->settingsState->slotWords[slot] = state;
    std::string path = SlotFilePath(slot);
    if (path.empty()) return kFileOpenError;
    return SaveScratchSettings(g, path);
}

int16_t RecallSlot(FilterGlobals* g, int slot) {
    std::string path = SlotFilePath(slot);
    if (path.empty()) return kFileOpenError;
    LoadSettingsFile(g, path.c_str());
    return noErr;
}

bool ReadSlotThumbnail(FilterGlobals* g, int slot) {
    std::string path = SlotFilePath(slot);
    if (path.empty()) return false;
    bool present = false;
    ReadSettings(g, path.c_str(), kReadThumbnailsOnly, &present);
    return present;
}
