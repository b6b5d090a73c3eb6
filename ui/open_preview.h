// open_preview.h - the settings files' open dialog extension FANCY_OPEN2: the selected
// file's thumbnail beside the list, the placeholder ramp for anything else.
#pragma once

#include "platform/desktop/common_dialogs.h"

struct FilterGlobals;

constexpr int kOpenPlaceholderId = 1119; // where the standard controls go
constexpr int kOpenPreviewId = 123;      // the thumbnail

// Adds the extension and its hook to an open dialog request, and puts the placeholder
// into the globals' thumbnail buffer.
void AddOpenPreview(FilterGlobals* g, desk::FileDialogRequest* request);
