// psd_command.h - the PSD button: the size dialog CHOOSEPSDWITHSIZE, the save dialog,
// then the export under the progress box.
#pragma once

#include <cstdint>

struct FilterGlobals;

constexpr int kSizeWidthId = 3, kSizeHeightId = 4;
constexpr int kSizeModeFirstId = 10; // radio ids 10, 11, 12 choose modes 1, 2, 3

// The size dialog; on OK the chosen mode and sides (clamped) are stored with the export
// command 6. True on OK.
bool ChoosePsdSize(FilterGlobals* g);

// The whole command; the status line tells what became of it. Returns noErr, the
// runner's 199 when a dialog was cancelled or a runner is already open, or the
// export's failure.
int ExportPsdFromDialog(FilterGlobals* g);
