// run_dialog.h - the start step's hand-over to the main dialog.
#pragma once

struct FilterGlobals;

// Runs the main dialog modally and leaves its outcome in the call's result:
// 0 after OK, userCanceledErr after Cancel, 1 when no dialog could be shown.
void RunMainDialog(FilterGlobals* g);
