/*
 * Runs the desktop open and save dialogs for settings files and exports, and remembers where the
 * user went. Every dialog goes through RunGuarded, which uses the shared dialog state's
 * fileDialogOpen flag so that a request made while a dialog is open gets a default result and no
 * dialog. After a confirmed choice, Remember copies the chosen file's folder into a kPathChars
 * buffer: fileNames[0] of the parameter block for settings, fileNames[1] for exports, or a buffer
 * the caller passes in for opens. Loading applies factory defaults before reading the file and
 * then shows the parameters in the controls. Saving builds the result thumbnail before the dialog
 * opens and renames the settings only after a successful write.
 */
#include "ui/dialog_files.h"

#include <cstdio>
#include <string>

#include "export/result_thumbnail.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "platform/desktop/common_dialogs.h"
#include "settings/settings_file.h"
#include "ui/dialog_paint.h"
#include "ui/dialog_state.h"
#include "ui/main_dialog.h"
#include "ui/open_preview.h"

namespace {

// The filters by file kind; kind 5 is for opening only.
const desk::FileFilter kKinds[] = {
    {"Bitmap files (*.bmp)", "*.bmp"},    {"Ondex settings files (*.z8e)", "*.z8e"},
    {"Photoshop files (*.psd)", "*.psd"}, {"HTML files (*.html)", "*.html"},
    {"LDraw files (*.ldr)", "*.ldr"},     {"All files (*.*)", "*.*"},
    {"Wavefront files (*.obj)", "*.obj"},
};
// The entries are indexed by FileKind values, so the array order must match the enum; this copies
// entry 1 when the program starts.
const desk::FileFilter kSettingsFilter = kKinds[kFileKindSettings];

// The last folder a settings file was loaded from or saved to; the exports' folder.
char* SettingsFolder(ParamBlock* p) { return p->fileNames[0]; }
char* ExportFolder(ParamBlock* p) { return p->fileNames[1]; }

// One file dialog at a time: a second request while one is open is a cancel.
desk::FileDialogResult RunGuarded(const desk::FileDialogRequest& request) {
    MainDialogState& d = Dialog();
    // A default-constructed result is returned at once: the dialog already running still owns the
    // flag.
    if (d.fileDialogOpen) return {};
    d.fileDialogOpen = true;
    // The flag stays set for the whole call, so any file request that arrives while this dialog
    // runs is refused by the check above.
    desk::FileDialogResult result = desk::RunFileDialog(request);
    d.fileDialogOpen = false;
    return result;
}

// The chosen file's folder with its trailing separator: where the next dialog starts.
void Remember(char* folder, const desk::FileDialogResult& r) {
    // With no '/', find_last_of gives npos, npos + 1 wraps to 0 and the folder is empty;
    // "/home/u/a.z8e" gives "/home/u/".
    const std::string dir = r.path.substr(0, r.path.find_last_of('/') + 1);
    // folder must hold kPathChars bytes; a longer folder is cut to kPathChars - 1 characters and
    // still ends with a terminator.
    std::snprintf(folder, kPathChars, "%s", dir.c_str());
}
void Remember(ParamBlock* p, const desk::FileDialogResult& r) { Remember(SettingsFolder(p), r); }

// The status text as a settings file name without its extension: empty gives the default name.
std::string ProposedName(const ParamBlock* p) {
    std::string name = p->statusText;
    if (name.empty()) name = kDefaultSettingsName;
    // The folder part is removed first, so dots in folder names never count as the extension:
    // "dir.v2/water.z8e" gives "water".
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    // dot > 0 keeps a name that only starts with a dot whole, so ".z8e" stays ".z8e" rather than
    // becoming empty.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

// The open dialog of a file kind, starting in `folder`.
desk::FileDialogResult OpenDialog(FilterGlobals* g, int kind, const char* title, const char* folder) {
    desk::FileDialogRequest request;
    request.owner = Dialog().window;
    request.title = title;
    // There is one filter only; for a kind outside 0..6 it is empty, and DefaultExtension then
    // gives "".
    request.filters = {FileKindFilter(kind)};
    request.initialDir = folder;
    // For "*.*" (all files) there is no default extension, because pattern[2] is '*'.
    request.defaultExt = DefaultExtension(request.filters[0].pattern);
    request.mustExist = true;
    // Only opens of settings files get the preview panel added to the request.
    if (kind == kFileKindSettings) AddOpenPreview(g, &request);
    return RunGuarded(request);
}

} // namespace

bool LoadSettingsFromDialog(FilterGlobals* g) {
    ParamBlock* p = g->params;
    const desk::FileDialogResult chosen = OpenDialog(g, kFileKindSettings, "Open a settings file", SettingsFolder(p));
    if (!chosen.confirmed) return false;
    // The folder is remembered before the file is read, so it is kept even when loading fails.
    Remember(p, chosen);
    // values an older file lacks keep their factory settings
    ApplyFactoryDefaults(p);
    // The file is read over the defaults just applied; a failing or short file leaves some values
    // at factory settings.
    const int16_t status = LoadSettingsFile(g, chosen.path.c_str());
    // The name is set whatever the status, so the status line names the chosen file in every case.
    SetSettingsName(p, chosen.fileName.c_str());
    ParamsToControls(g);
    // kFileOpenError means the file cannot be opened; any other failure is reported as damaged or
    // cut short. On success only the status label is redrawn, because SetStatusText already
    // redraws it.
    if (status != noErr)
        SetStatusText(
            g,
            (chosen.fileName + (status == kFileOpenError ? " cannot be opened" : " is damaged or cut short")).c_str());
    else
        DrawLabel(DialogCanvas(), kIdStatus);
    // This is true even after a failed load, because the defaults already replaced the parameters
    // and the preview must follow.
    return true;
}

void SaveSettingsFromDialog(FilterGlobals* g) {
    ParamBlock* p = g->params;
    desk::FileDialogRequest request;
    request.save = true;
    request.owner = Dialog().window;
    request.title = "Save a settings file";
    request.filters = {kSettingsFilter};
    request.initialDir = SettingsFolder(p);
    // The proposal is the status text's file name without its folder or extension, or the default
    // name when the text is empty.
    request.fileName = ProposedName(p);
    request.defaultExt = "z8e";
    request.overwritePrompt = true;
    // The thumbnail is made before the dialog opens, so it is built even when the user cancels.
    MakeResultThumbnail(g);
    const desk::FileDialogResult chosen = RunGuarded(request);
    if (!chosen.confirmed) return;
    Remember(p, chosen);
    const int16_t status = SaveSettingsFile(g, chosen.path.c_str());
    // On a failed write the settings name keeps its old value and only the status line reports the
    // error.
    if (status != noErr) {
        SetStatusText(g, (chosen.fileName + " could not be written").c_str());
        return;
    }
    SetSettingsName(p, chosen.fileName.c_str());
    DrawLabel(DialogCanvas(), kIdStatus);
}

desk::FileFilter FileKindFilter(int kind) {
    // Any kind outside the table, negative or too large, gives a default-constructed filter
    // instead of reading past kKinds.
    return kind >= 0 && kind < static_cast<int>(std::size(kKinds)) ? kKinds[kind] : desk::FileFilter{};
}

std::string DefaultExtension(const std::string& pattern) {
    // rfind(..., 0) tests for a "*." prefix: "*.bmp" gives "bmp", while "*.*", "*." and "bmp" give
    // "".
    if (pattern.rfind("*.", 0) != 0 || pattern.size() == 2 || pattern[2] == '*') return {};
    return pattern.substr(2);
}

bool ChooseFileToSave(FilterGlobals* g, int kind, const char* title, const char* proposed, std::string* path) {
    ParamBlock* p = g->params;
    desk::FileDialogRequest request;
    request.save = true;
    request.owner = Dialog().window;
    request.title = title;
    request.filters = {FileKindFilter(kind)};
    // Save dialogs for exports start in fileNames[1], the folder of the last confirmed export of
    // any kind.
    request.initialDir = ExportFolder(p);
    request.fileName = proposed;
    request.defaultExt = DefaultExtension(request.filters[0].pattern);
    request.overwritePrompt = true;
    const desk::FileDialogResult chosen = RunGuarded(request);
    if (!chosen.confirmed) return false;
    // Only a confirmed choice updates the export folder; on cancel both it and *path stay as they
    // were.
    Remember(ExportFolder(p), chosen);
    *path = chosen.path;
    return true;
}

bool ChooseFileToOpen(FilterGlobals* g, int kind, const char* title, char* folder, std::string* path) {
    // folder must be a writable kPathChars buffer; it is both the starting folder and, after a
    // confirmed choice, the chosen file's folder.
    const desk::FileDialogResult chosen = OpenDialog(g, kind, title, folder);
    if (!chosen.confirmed) return false;
    Remember(folder, chosen);
    *path = chosen.path;
    return true;
}
