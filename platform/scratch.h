// scratch.h - the private per-user folder that keeps working files between runs:
// $ONDEX_SCRATCH when set, else $XDG_STATE_HOME/ondex/, else ~/.local/state/ondex/.
// Never the shared /tmp itself, where another user could plant links under our
// fixed file names.
#pragma once

#include <string>

// The folder with a trailing '/', created with mode 0700 when missing; empty when
// no folder can be found or created, or when it must not be used (ScratchFolderProblem).
std::string ScratchFolder();

// Empty when the folder can be used; else one line naming it and what is wrong: not a
// folder, not the user's own, or writable by group or others.
std::string ScratchFolderProblem();

// The folder followed directly by name; empty when there is no folder.
std::string ScratchPath(const char* name);

// Files in the folder are the user's alone, whatever the umask.
constexpr unsigned kScratchFileMode = 0600;

// Holds the folder's lock (flock) until unlocked, so that a read-modify-write of a file in
// it is one step among concurrent runs. -1 when there is no folder to lock.
int LockScratchFolder();
void UnlockScratchFolder(int lock);
