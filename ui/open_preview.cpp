/*
 * Extends the open dialog for settings files with a preview of the selected file's thumbnail.
 * AddOpenPreview fills in the request and puts the placeholder into the globals' thumbnail buffer.
 * The hook receives the globals at InitDialog, rereads the thumbnail on each change of selection
 * and paints it centred in the preview control. The globals pointer is held at file scope between
 * the hook's messages.
 */
#include "ui/open_preview.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "host/filter_globals.h"
#include "host/param_block.h"
#include "settings/settings_file.h"
#include "settings/thumbnail_block.h"

namespace {

// Sizes are in dialog units: the standard controls go into the 204 by 74 placeholder, the
// thumbnail into a 64 by 57 box to its right.
constexpr desk::ControlTemplate kControls[] = {
    {desk::ControlClass::Static, kOpenPlaceholderId, 0, 0, 204, 74, "", desk::kVisible},
    {desk::ControlClass::Static, kOpenPreviewId, 209, 14, 64, 57, "", desk::kVisible},
};
constexpr desk::DialogTemplate kFancyOpen2{"", 275, 75, desk::kDialogUnits, kControls};

void ShowPlaceholder(FilterGlobals* g) {
    FillThumbnailPlaceholder(g);
    g->thumbnailWidth = g->thumbnailHeight = 0; // the placeholder's own 88 x 88
}

// The path is taken by value, so lowering it leaves the caller's string alone; ".z8e" may stand
// anywhere in the path and in any case, so "A.Z8E" matches.
bool NamesSettingsFile(std::string path) {
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    return path.find(".z8e") != std::string::npos;
}

// The thumbnail's pixels centred in the preview control.
void DrawThumbnail(FilterGlobals* g, desk::Win hook, const desk::Canvas& c) {
    if (!g || !g->thumbnailPixels) return;
    int w = 0, h = 0;
    ThumbnailBufferSize(g, &w, &h);
    const desk::Rect r = desk::GetWindowRect(desk::GetDlgItem(hook, kOpenPreviewId));
    desk::FillRect(c, r, desk::kFaceColor);
    desk::DrawPixels(c, r.left + (r.Width() - w) / 2, r.top + (r.Height() - h) / 2, w, h, g->thumbnailPixels, w * 3, 3,
                     1, 3);
}

FilterGlobals* gHookGlobals = nullptr;

intptr_t PreviewHook(desk::Win w, desk::Msg m, desk::WParam wp, desk::LParam lp) {
    switch (m) {
    case desk::Msg::InitDialog: gHookGlobals = reinterpret_cast<FilterGlobals*>(lp); return 1;
    case desk::Msg::CtlColorStatic: // the hook paints the preview itself
        *reinterpret_cast<desk::Brush*>(wp) = desk::kNullBrush;
        return 1;
    case desk::Msg::Notify: {
        if (desk::HiWord(wp) != desk::kFileSelectionChanged || !gHookGlobals) return 0;
        const std::string path = desk::FileDialogSelectedPath(w);
        // Returns without touching the buffer, so the previous picture stays.
        if (path.size() >= kPathChars) return 1; // too long to preview
        // The placeholder goes in before the read and again if nothing was read, so whatever a
        // failed read leaves in the buffer is replaced.
        ShowPlaceholder(gHookGlobals);
        bool read = false;
        if (NamesSettingsFile(path)) ReadSettings(gHookGlobals, path.c_str(), kReadThumbnailsOnly, &read);
        if (!read) ShowPlaceholder(gHookGlobals);
        // Invalidating brings the Paint message that draws the new picture.
        desk::Invalidate(w);
        return 1;
    }
    case desk::Msg::Paint: DrawThumbnail(gHookGlobals, w, *reinterpret_cast<desk::Canvas*>(wp)); return 1;
    default: return 0;
    }
}

} // namespace

void AddOpenPreview(FilterGlobals* g, desk::FileDialogRequest* request) {
    // The buffer holds the placeholder before any selection, so the first Paint has something to
    // show.
    ShowPlaceholder(g);
    request->extension = &kFancyOpen2;
    request->extensionPlaceholder = kOpenPlaceholderId;
    request->hook = PreviewHook;
    request->hookParam = reinterpret_cast<desk::LParam>(g);
}
