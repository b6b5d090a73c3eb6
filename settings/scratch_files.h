// scratch_files.h - the settings kept in the scratch folder between runs: the cached
// settings of the last accepted dialog and the two undo snapshots with their files;
// plus the settings pieces of the start step and of the end of a pass.
#pragma once

#include <cstdint>
#include <string>

struct FilterGlobals;

constexpr const char* kCachedSettingsFile = "Ondex cached settings C";
constexpr const char* kUndoFileFormat = "Ondex undo %d";

// Writes the current settings to path in the scratch folder, private to the user; a
// failure is told on stderr with the file's name, as nothing else would show it.
// Returns the file status.
int16_t SaveScratchSettings(FilterGlobals* g, const std::string& path);
// One stderr line: path could not be written, and why (an errno).
void ReportScratchWriteFailure(const std::string& path, int why);

// Writes the current settings to the cached settings file. Returns the file status.
int16_t SaveCachedSettings(FilterGlobals* g);
// Loads the cached settings file (mode 0); a missing file changes nothing.
int16_t LoadCachedSettings(FilterGlobals* g);

// Marks both undo snapshots not valid and makes slot 0 the one written last.
void ResetUndo(FilterGlobals* g);
// Flips the undo slot, copies the current settings and name into it and, with
// writeFile, writes them to that slot's undo file too (has-file is set only when the
// write succeeded, so a stale file is never loaded back).
void PushUndo(FilterGlobals* g, bool writeFile);
// Restores the other slot when it is valid (X center, Y center and setting 19 come
// back only from its file) and flips the slot index; two pops swap the last two states.
void PopUndo(FilterGlobals* g);

// The start step's set-up: the cached settings when the host gave no usable scripting
// descriptor, no thumbnail recorded, both undo snapshots reset, the memory-slot map
// loaded (cleared first).
void SettingsStartSetup(FilterGlobals* g, bool usableDescriptor);
// End of a rendering pass, and a cancelled dialog: the memory-slot map is written.
void SettingsPassEnd(FilterGlobals* g);
