// dialog_files.h - Load and Save of the main dialog: settings files (".z8e") through
// the desktop layer's open and save dialogs.
#pragma once

#include <string>

#include "platform/desktop/common_dialogs.h"

struct FilterGlobals;

// File kinds of the file dialogs; 5 (all files) only opens.
enum FileKind : int {
    kFileKindBitmap = 0,
    kFileKindSettings = 1,
    kFileKindPsd = 2,
    kFileKindHtml = 3,
    kFileKindLdraw = 4,
    kFileKindAll = 5,
    kFileKindObj = 6,
};
// The kind's filter; an empty one for a kind without one.
desk::FileFilter FileKindFilter(int kind);
// The text after "*." of a pattern, unless it begins with '*' ("" then).
std::string DefaultExtension(const std::string& pattern);

// Open dialog for a settings file; on confirmation the factory values, then the file's,
// become the parameters and the controls show them. True when they changed.
bool LoadSettingsFromDialog(FilterGlobals* g);
// Save dialog proposing the current settings name; writes the file on confirmation.
void SaveSettingsFromDialog(FilterGlobals* g);
// Save dialog for an export of `kind` proposing `proposed`, in the exports' folder of
// the last export. A second file dialog while one is open counts as cancelled. True
// with the full path on confirmation.
bool ChooseFileToSave(FilterGlobals* g, int kind, const char* title, const char* proposed, std::string* path);
// Open dialog of `kind` starting in `folder` (kPathChars), which becomes the folder the
// dialog showed at its end. True with the full path on confirmation.
bool ChooseFileToOpen(FilterGlobals* g, int kind, const char* title, char* folder, std::string* path);
