// main_dialog.h - the filter's main dialog DISSOLVESANSPARAM: eleven sliders, the glue
// list, the water colour, the live preview with zoom, settings buttons, OK and Cancel.
#pragma once

#include <cstdint>

#include "platform/desktop/desktop.h"

struct FilterGlobals;

// The dialog's template: its child windows, ids and classes; the procedure places them.
extern const desk::DialogTemplate kDissolveSansParam;

// The dialog procedure (exported by the module as DissolveProc).
intptr_t MainDialogProc(desk::Win window, desk::Msg message, desk::WParam wParam, desk::LParam lParam);

// Runs the dialog modally over the host's window. Returns true after OK (the call's
// result cleared); false after Cancel (userCanceledErr, the opening parameters back) or
// when no window could open (kMessageShown, after saying why on stderr).
bool RunMainDialogBox(FilterGlobals* g);

// Everything the dialog shows from the parameters, and back; the colour swatch, the
// sliders in kSliderIds order, then the glue list.
void ParamsToControls(FilterGlobals* g);
void ControlsToParams(FilterGlobals* g);
// Reads the controls into the parameters and takes the undo snapshot a change of id calls for.
void CommitChange(FilterGlobals* g, int id);
// Reads the controls and renders and draws the preview (busy cursor meanwhile).
void RefreshPreview(FilterGlobals* g);
// One line in the status text, redrawn at once.
void SetStatusText(FilterGlobals* g, const char* text);
