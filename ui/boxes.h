// boxes.h - the small modal boxes of the filter: about, information, refusal.
#pragma once

#include "platform/status_codes.h"

struct FilterGlobals;

// About box; ownerWindow is the host's window or null. Does nothing when one is open.
// Returns noErr, or kMessageShown when no window could be opened (after saying so on
// stderr): the about selector's result.
int ShowAboutBox(void* ownerWindow);
// Information box over ownerWindow, closing itself once mainDialog is gone. Does
// nothing when one is open. Returns noErr, or kMessageShown when no window could be
// opened.
int ShowInfoBox(void* ownerWindow, void* mainDialog);
// Message box that the filter cannot run on this kind of image.
void ShowRefusalMessage(FilterGlobals* g);
// Asks an about or information box that is still open to close (the main dialog is
// closing); the boxes end within their own loops.
void CloseAuxiliaryBoxes();
