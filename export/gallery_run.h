// gallery_run.h - the preset gallery: a web page of framed preset pictures, five to a
// row, made from the thumbnails stored in a folder of settings files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/plugin_api.h"
#include "platform/status_codes.h"

struct FilterGlobals;

constexpr int kGalleryQuality = 80;

// Writes the page `pagePath`, and beside it the folder "web_images" with the four frame
// images and one picture of its own per preset. Presets are the files of `presetsFolder`
// whose name ends in ".z8e" in any case, in name order. Each is read for its thumbnail
// only (the settings and the globals' thumbnail stay as they are); a preset that cannot
// be read, or holds no thumbnail, shows the placeholder. Returns noErr; kFileOpenError when the page cannot be created (only
// the frame images are written then); kFileWriteError when a write to the page failed;
// kGalleryBusy at once while another run is in progress. Opening the page in a viewer
// is the caller's part. On a file error, *why (when given) gets the system's reason, 0 when
// there is none. With `files`, each frame and picture is written over the file the host
// gives for it, which the host puts in place with the page; without, each goes in place
// as it is written.
int16_t WriteGallery(FilterGlobals* g, const std::string& presetsFolder, const std::string& pagePath,
                     int* why = nullptr, const OndexGalleryFiles* files = nullptr);

// The settings files of a folder as the gallery lists them.
std::vector<std::string> ListPresetFiles(const std::string& folder);
