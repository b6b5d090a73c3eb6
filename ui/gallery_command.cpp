/*
 * Runs the gallery command. A settings file chosen in an open dialog gives the presets folder, a
 * save dialog gives the page path, and the gallery is then written with the wait cursor showing
 * while the dialog is marked busy. A cancelled dialog or a busy writer returns kRunnerBusy and
 * leaves the status line as it was; a write failure and a success are both reported there.
 */
#include "ui/gallery_command.h"

#include <string>

#include "export/gallery_run.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "platform/desktop/common_dialogs.h"
#include "platform/status_codes.h"
#include "ui/dialog_files.h"
#include "ui/dialog_state.h"
#include "ui/main_dialog.h"
#include "ui/progress_box.h"

namespace {

// The presets folder chosen last time; the page goes where exports go.
char* PresetsFolder(ParamBlock* p) { return p->fileNames[2]; }

// With no '/', npos + 1 wraps to 0: the folder is "" and NameOf returns the whole path.
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('/') + 1); }
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

} // namespace

int GalleryFromDialog(FilterGlobals* g) {
    MainDialogState& d = Dialog();
    // The check comes before any dialog, so no file is chosen while another long operation runs.
    if (d.busy) return kRunnerBusy;
    std::string preset, page;
    if (!ChooseFileToOpen(g, kFileKindSettings, "Choose a settings file of the presets folder",
                          PresetsFolder(g->params), &preset))
        return kRunnerBusy;
    if (!ChooseFileToSave(g, kFileKindHtml, "Save an HTML page", kDefaultGalleryPage, &page)) return kRunnerBusy;
    // busy makes Closing ignore OK and Cancel until the write returns.
    d.busy = true;
    desk::SetCursor(desk::Cursor{desk::CursorShape::Wait});
    const int16_t status = WriteGallery(g, FolderOf(preset), page);
    desk::SetCursor(desk::Cursor{});
    d.busy = false;
    // A busy gallery writer counts as a cancel, so the status line is not changed.
    if (status == kGalleryBusy) return kRunnerBusy;
    if (status != noErr) {
        SetStatusText(g, (NameOf(page) + " could not be written").c_str());
        return status;
    }
    // The page was written in both cases; only the wording says whether the default viewer opened
    // it.
    SetStatusText(g, desk::OpenWithDefaultViewer(page) ? (NameOf(page) + " written").c_str()
                                                       : (NameOf(page) + " written; no viewer could open it").c_str());
    return noErr;
}
