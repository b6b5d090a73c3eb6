// boxes.h - the small modal boxes of the filter: about, information, refusal.
#pragma once

struct FilterGlobals;

// About box; ownerWindow is the host's window or null. Does nothing when one is open.
void ShowAboutBox(void* ownerWindow);
// Message box that the filter cannot run on this kind of image.
void ShowRefusalMessage(FilterGlobals* g);
