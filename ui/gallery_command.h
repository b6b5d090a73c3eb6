// gallery_command.h - the gallery button: a settings file picks the folder of presets,
// a save dialog the page; the page is written and opened in the default viewer.
#pragma once

#include <cstdint>

struct FilterGlobals;

constexpr const char* kDefaultGalleryPage = "Ondex presets.html";

// The whole command; the status line tells what became of it. Returns noErr, 199 when
// a dialog was cancelled or a gallery is being written, or the writer's failure.
int GalleryFromDialog(FilterGlobals* g);
