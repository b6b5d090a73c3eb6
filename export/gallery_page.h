// gallery_page.h - the markup of the preset gallery page: head, preset cells with
// their frame tables, filler cells, row trailers and the closing lines. Five
// framed pictures to a row; the page is HTML 4.01 Transitional in ISO-8859-1.
#pragma once

#include <string>
#include <string_view>

#include "export/psd_sink.h"
#include "platform/plugin_api.h"

constexpr const char* kWebImagesFolder = ONDEX_GALLERY_PICTURES_FOLDER;
constexpr int kGalleryColumns = 5;
constexpr int kGalleryPicture = 88; // the pictures' width and height on the page

struct GalleryWriter {
    ByteStream* page = nullptr;
    int column = 1;
    int row = 1;
    int columnsPerRow = kGalleryColumns;
};

// The head, up to and including the opening of the table of presets.
void WriteGalleryHead(GalleryWriter& w, std::string_view presetsFolder);

// The cell of the settings file `fileName` (a name, no folder): the frame table
// around its picture "web_images/<pictureStem>.jpg" and the caption. The caller
// writes the picture, then advances.
void WritePresetCell(GalleryWriter& w, std::string_view fileName, std::string_view pictureStem);
void WriteFillerCell(GalleryWriter& w);
// Closes the row when the column passes the last one.
void AdvanceColumn(GalleryWriter& w);
// Fills the open row with filler cells and closes the table and the page.
void FinishGalleryPage(GalleryWriter& w);

// The file name of a preset's picture inside "web_images": the cleaned name without
// its extension, then ".jpg". Always a single plain path component; two presets can
// clean to the same one.
std::string PictureFileName(std::string_view fileName);
// The name without its extension (up to the last '.'; the whole name without one).
std::string_view StemOf(std::string_view fileName);
