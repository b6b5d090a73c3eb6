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

namespace {

const desk::FileFilter kSettingsFilter{"Ondex settings files (*.z8e)", "*.z8e"};

// The last folder a settings file was loaded from or saved to.
char* SettingsFolder(ParamBlock* p) { return p->fileNames[0]; }

// One file dialog at a time: a second request while one is open is a cancel.
desk::FileDialogResult RunGuarded(const desk::FileDialogRequest& request) {
    MainDialogState& d = Dialog();
    if (d.fileDialogOpen) return {};
    d.fileDialogOpen = true;
    desk::FileDialogResult result = desk::RunFileDialog(request);
    d.fileDialogOpen = false;
    return result;
}

void Remember(ParamBlock* p, const desk::FileDialogResult& r) {
    std::snprintf(SettingsFolder(p), kPathChars, "%s", r.folder.c_str());
}

// The status text as a settings file name without its extension: empty gives the default name.
std::string ProposedName(const ParamBlock* p) {
    std::string name = p->statusText;
    if (name.empty()) name = kDefaultSettingsName;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

} // namespace

bool LoadSettingsFromDialog(FilterGlobals* g) {
    ParamBlock* p = g->params;
    desk::FileDialogRequest request;
    request.owner = Dialog().window;
    request.title = "Open a settings file";
    request.filters = {kSettingsFilter};
    request.initialDir = SettingsFolder(p);
    request.defaultExt = "z8e";
    request.mustExist = true;
    const desk::FileDialogResult chosen = RunGuarded(request);
    if (!chosen.confirmed) return false;
    Remember(p, chosen);
    // values an older file lacks keep their factory settings
    ApplyFactoryDefaults(p);
    const int16_t status = LoadSettingsFile(g, chosen.path.c_str());
    SetSettingsName(p, chosen.fileName.c_str());
    ParamsToControls(g);
    if (status != noErr)
        SetStatusText(
            g,
            (chosen.fileName + (status == kFileOpenError ? " cannot be opened" : " is damaged or cut short")).c_str());
    else
        DrawLabel(DialogCanvas(), kIdStatus);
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
    request.fileName = ProposedName(p);
    request.defaultExt = "z8e";
    request.overwritePrompt = true;
    MakeResultThumbnail(g);
    const desk::FileDialogResult chosen = RunGuarded(request);
    if (!chosen.confirmed) return;
    Remember(p, chosen);
    const int16_t status = SaveSettingsFile(g, chosen.path.c_str());
    if (status != noErr) {
        SetStatusText(g, (chosen.fileName + " could not be written").c_str());
        return;
    }
    SetSettingsName(p, chosen.fileName.c_str());
    DrawLabel(DialogCanvas(), kIdStatus);
}
