// memory_slots.cpp - slot files and the slot map.
#include "settings/memory_slots.h"

#include <cstdio>

#include "host/filter_globals.h"
#include "platform/file_io.h"
#include "platform/scratch.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"

std::string SlotFilePath(int slot) {
    if (slot < 0 || slot >= kSlotCount) return {};
    char name[64];
    std::snprintf(name, sizeof name, "%s memory dot %d%s", "Ondex", slot, ".z8e");
    return ScratchPath(name);
}

void LoadSlotMap(FilterGlobals* g) {
    if (!g->settingsState) return;
    for (int32_t& word : g->settingsState->slotWords) word = 0;
    std::string path = ScratchPath(kSlotMapFile);
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) return;
    ByteSource source = FileSource(file);
    uint32_t word;
    if (ReadWordBE(&source, &word)) { // the version, not tested
        for (int32_t& slotWord : g->settingsState->slotWords) {
            if (!ReadWordBE(&source, &word)) break;
            slotWord = static_cast<int32_t>(word);
        }
    }
    std::fclose(file);
}

int16_t SaveSlotMap(FilterGlobals* g) {
    if (!g->settingsState) return kFileWriteError;
    std::string path = ScratchPath(kSlotMapFile);
    AtomicFile file;
    if (path.empty() || !AtomicFileOpen(&file, path.c_str())) return kFileOpenError;
    ByteSink sink = FileSink(file.file);
    bool ok = WriteWordBE(&sink, static_cast<uint32_t>(kSettingsVersion));
    for (int32_t word : g->settingsState->slotWords) ok = WriteWordBE(&sink, static_cast<uint32_t>(word)) && ok;
    if (!ok) {
        AtomicFileAbort(&file);
        return kFileWriteError;
    }
    return OkOr(AtomicFileCommit(&file), kFileWriteError);
}

int16_t StoreSlot(FilterGlobals* g, int slot, int32_t state) {
    if (slot < 0 || slot >= kSlotCount || !g->settingsState) return kFileOpenError;
    g->settingsState->slotWords[slot] = state;
    std::string path = SlotFilePath(slot);
    if (path.empty()) return kFileOpenError;
    return SaveSettingsFile(g, path.c_str());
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
