// Until the main dialog lands, a run that asks for it ends without rendering.
#include "host/entry/run_dialog.h"

#include <cstdio>

#include "host/filter_globals.h"
#include "platform/status_codes.h"

void RunMainDialog(FilterGlobals* g) {
    std::fprintf(stderr, "Ondex: the dialog is not available in this build\n");
    *g->result = kMessageShown;
}
