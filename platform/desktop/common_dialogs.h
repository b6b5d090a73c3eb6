// common_dialogs.h - the layer's own common dialogs: message box, open and save file
// dialogs (with a template extension and hook), colour chooser; and opening a file
// with the user's default viewer. They are dialogs of this layer like any other.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace desk {

// ---- message box ----

enum MessageBoxStyle : uint32_t {
    kMbOk = 0,
    kMbOkCancel = 1,
    kMbYesNo = 2,
    kMbIconInformation = 1 << 4,
    kMbIconWarning = 2 << 4,
    kMbIconError = 3 << 4,
};
// Modal; returns kIdOk, kIdCancel, kIdYes or kIdNo, or kDialogFailed without a display.
DESK_API intptr_t MessageBox(Win owner, std::string_view text, std::string_view caption, uint32_t style);

// ---- file dialogs ----

struct FileFilter {
    std::string description; // "Photoshop files (*.psd)"
    std::string pattern;     // "*.psd"; several separated by ';'
};

// Ids of the standard controls, for hooks and tests.
constexpr int kFileListId = 1120, kFileNameId = 1152, kFileTypeId = 1136, kFileUpId = 1092;

// Messages a hook receives besides the ordinary ones of its extension dialog.
enum FileDialogNotify : uint16_t {
    kFileSelectionChanged = 1, // Msg::Notify: the selected entry of the list changed
    kFileFolderChanged = 2,    // Msg::Notify: another folder is shown
};

struct FileDialogRequest {
    bool save = false;
    Win owner = 0;
    std::string title;
    std::vector<FileFilter> filters;
    std::string initialDir; // empty: the current directory
    std::string fileName;   // proposed name (a bare name or a full path)
    std::string defaultExt; // added to a typed name without extension, without the dot
    bool overwritePrompt = false;
    bool mustExist = false;
    // Template extension: a child dialog placed beside the standard controls. A control
    // with id extensionPlaceholder marks where the standard controls go; controls right
    // of it or below it move by however much larger the standard area is.
    const DialogTemplate* extension = nullptr;
    int extensionPlaceholder = 0;
    // The extension's procedure: Msg::InitDialog gets hookParam, Msg::Notify brings
    // FileDialogNotify codes. A static that the hook paints itself during Msg::Paint
    // should answer Msg::CtlColorStatic with kNullBrush, or it paints over the hook.
    DialogProc hook = nullptr;
    LParam hookParam = 0;
};

struct FileDialogResult {
    bool confirmed = false;
    std::string path;     // full path of the chosen file
    std::string fileName; // its last component
    std::string folder;   // the folder shown when the dialog closed, with a trailing '/'
};

DESK_API FileDialogResult RunFileDialog(const FileDialogRequest& request);
// For a hook: the full path of the entry selected in the file dialog that owns the
// extension `hookWindow` ("" when nothing is selected).
DESK_API std::string FileDialogSelectedPath(Win hookWindow);
// Whether name matches one of the ';'-separated patterns ("*" and "?" wildcards,
// letters compared without regard to case).
DESK_API bool MatchesPattern(std::string_view name, std::string_view patterns);

// ---- colour chooser ----

struct ColourChoice {
    bool confirmed = false;
    Color colour;
};
// Starts at `initial`; `custom` (16 entries) is shown and kept as the user's own colours.
DESK_API ColourChoice ChooseColour(Win owner, Color initial, Color custom[16], std::string_view title);

// ---- default viewer ----

// Opens path with the user's default viewer (xdg-open), passing it as one argument and
// never through a shell. Returns false when the viewer could not be started.
DESK_API bool OpenWithDefaultViewer(const std::string& path);

} // namespace desk
