// The start step hands the run to the main dialog.
#include "host/entry/run_dialog.h"

#include "host/filter_globals.h"
#include "ui/main_dialog.h"

void RunMainDialog(FilterGlobals* g) { RunMainDialogBox(g); }
