/*
 * Holds the single dialog state and stops its commit timer.
 */
#include "ui/dialog_state.h"

MainDialogState& Dialog() {
    static MainDialogState state{};
    return state;
}

void StopCommitTimer(desk::Win window) { desk::KillTimer(window, kCommitTimer); }
