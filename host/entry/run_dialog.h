// run_dialog.h - the start step's hand-over to the main dialog.
#pragma once

struct FilterGlobals;

// Runs the main dialog modally and leaves its outcome in the call's result:
// noErr after OK, userCanceledErr after Cancel, kMessageShown when no dialog could be
// shown (after saying why).
void RunMainDialog(FilterGlobals* g);
