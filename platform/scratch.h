// scratch.h - the private per-user folder that keeps working files between runs:
// $ONDEX_SCRATCH when set, else $XDG_STATE_HOME/ondex/, else ~/.local/state/ondex/.
// Never the shared /tmp itself, where another user could plant links under our
// fixed file names.
#pragma once

#include <string>

// The folder with a trailing '/', created with mode 0700 when missing; empty when
// no folder can be found or created.
std::string ScratchFolder();

// The folder followed directly by name; empty when there is no folder.
std::string ScratchPath(const char* name);
