// dialog_files.h - Load and Save of the main dialog: settings files (".z8e") through
// the desktop layer's open and save dialogs.
#pragma once

struct FilterGlobals;

// Open dialog for a settings file; on confirmation the factory values, then the file's,
// become the parameters and the controls show them. True when they changed.
bool LoadSettingsFromDialog(FilterGlobals* g);
// Save dialog proposing the current settings name; writes the file on confirmation.
void SaveSettingsFromDialog(FilterGlobals* g);
