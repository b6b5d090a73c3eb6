// scratch_files.cpp - cached settings, undo snapshots and the start and end hooks.
#include "settings/scratch_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/filter_globals.h"
#include "host/host_services.h"
#include "host/param_block.h"
#include "platform/file_io.h"
#include "platform/scratch.h"
#include "settings/memory_slots.h"
#include "settings/settings_file.h"
#include "settings/settings_state.h"

namespace {

// Callers check for an empty result and treat it as having no undo file.
std::string UndoFilePath(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, kUndoFileFormat, slot);
    return ScratchPath(name);
}

} // namespace

void ReportScratchWriteFailure(const std::string& path, int why) {
    std::fprintf(stderr, "Ondex: cannot write %s: %s\n", path.c_str(), std::strerror(why));
}

// The status passes through unchanged. `why` is only meaningful to the report when the status is
// not noErr.
int16_t SaveScratchSettings(FilterGlobals* g, const std::string& path) {
    int why = 0;
    const int16_t status = SaveSettingsFile(g, path.c_str(), kScratchFileMode, &why);
    if (status != noErr) ReportScratchWriteFailure(path, why);
    return status;
}

int16_t SaveCachedSettings(FilterGlobals* g) {
    std::string path = ScratchPath(kCachedSettingsFile);
    // Without a scratch path nothing is read and nothing changes.
    if (path.empty()) return kFileOpenError;
    return SaveScratchSettings(g, path);
}

int16_t LoadCachedSettings(FilterGlobals* g) {
    std::string path = ScratchPath(kCachedSettingsFile);
    if (path.empty()) return kFileOpenError;
    // A damaged file would leave a mix of its values and the ones before: all or nothing.
    const StoredSettings before = g->params->s;
    char name[kPathChars];
    std::memcpy(name, g->params->settingsName, sizeof name);
    const int16_t status = LoadSettingsFile(g, path.c_str());
    // Every failure restores the snapshot, including a missing file (kFileOpenError), after which
    // nothing changed anyway.
    if (status != noErr) {
        g->params->s = before;
        std::memcpy(g->params->settingsName, name, sizeof name);
    }
    // Said once, as the run starts: the settings used are not the ones last accepted.
    if (status == kFileReadError)
        std::fprintf(stderr, "Ondex: warning: %s is damaged (it ends too soon); the cached settings are not used\n",
                     path.c_str());
    return status;
}

void ResetUndo(FilterGlobals* g) {
    // Without a settings state only the index is reset.
    if (g->settingsState) {
        for (UndoSnapshot& u : g->settingsState->undo) {
            u.valid = 0;
            u.hasFile = 0;
        }
    }
    // With 0 as the last slot written, the next PushUndo writes slot 1.
    g->undoSlot = 0;
}

void PushUndo(FilterGlobals* g, bool writeFile) {
    ParamBlock* params = g->params;
    if (!g->settingsState || !params) return;
    // The index toggles 0 → 1 → 0. The mask keeps any stray value in 0..1.
    g->undoSlot = (g->undoSlot ^ 1) & 1;
    UndoSnapshot& u = g->settingsState->undo[g->undoSlot];
    u.settings = params->s;
    std::memcpy(u.settingsName, params->settingsName, sizeof u.settingsName);
    u.settingsName[sizeof u.settingsName - 1] = '\0';
    // This is cleared before the write, so a failed write cannot leave the flag pointing at an
    // older file.
    u.hasFile = 0;
    if (writeFile) {
        std::string path = UndoFilePath(g->undoSlot);
        if (!path.empty() && SaveScratchSettings(g, path) == noErr) u.hasFile = 1;
    }
    // The snapshot is marked valid only once its contents and file flag are final.
    u.valid = 1;
}

void PopUndo(FilterGlobals* g) {
    ParamBlock* params = g->params;
    if (!g->settingsState || !params) return;
    // The other slot holds the state pushed before the latest one.
    const int other = (g->undoSlot ^ 1) & 1;
    const UndoSnapshot& u = g->settingsState->undo[other];
    if (!u.valid) return;
    // The snapshot does not carry these three; they keep their values unless the file restores them.
    const float xCenter = params->s.water.xCenter;
    const float yCenter = params->s.water.yCenter;
    const int32_t setting19 = params->s.setting[18];
    params->s = u.settings;
    params->s.water.xCenter = xCenter;
    params->s.water.yCenter = yCenter;
    params->s.setting[18] = setting19;
    SetSettingsName(params, u.settingsName);
    // The file is loaded after the in-memory copy, so its values win, including the three kept
    // fields.
    if (u.hasFile) {
        std::string path = UndoFilePath(other);
        if (!path.empty()) LoadSettingsFile(g, path.c_str());
    }
    // The restored slot becomes the current one. The next PushUndo therefore writes over the slot
    // that was current before this pop.
    g->undoSlot = other;
}

void SettingsStartSetup(FilterGlobals* g, bool usableDescriptor) {
    // Runs killed while saving leave hidden temporary files; nothing reads them, this clears them.
    if (const std::string folder = ScratchFolder(); !folder.empty()) RemoveStaleTemporaryFiles(folder);
    // A usable descriptor takes the place of the cached file, which is then not read.
    if (!usableDescriptor) LoadCachedSettings(g);
    // Zero width and height record that no thumbnail is held.
    g->thumbnailWidth = 0;
    g->thumbnailHeight = 0;
    ResetUndo(g);
    LoadSlotMap(g);
}

// SaveSlotMap's status is dropped; a failed write is not reported here.
void SettingsPassEnd(FilterGlobals* g) { SaveSlotMap(g); }

bool AllocSettingsState(FilterGlobals* g) {
    // On failure settingsState is left as it was and false is returned.
    if (!AllocWorkBuffer(g->record, sizeof(SettingsState), &g->settingsStateBuffer)) return false;
    g->settingsState = static_cast<SettingsState*>(g->settingsStateBuffer.data);
    return true;
}
