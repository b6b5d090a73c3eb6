// contact_sheet.h - `ondex sheet`: one image rendered small in every glue mode, laid out in a
// labelled grid ("N name" under each picture) so that a person can choose a mode by eye.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/document.h"

namespace ondex {

class PluginModule;

struct SheetOptions {
    std::string input, output;
    std::vector<std::string> settings; // NAME=VALUE, applied to every cell
    int size = 200;                    // longest side of a picture, in pixels
    int columns = 8;
};

// The grid's geometry, in pixels: a margin round the sheet, a gap between cells, and under
// each picture a band for its label. A cell is as wide as its picture or its widest label.
constexpr int kSheetMargin = 12;
constexpr int kSheetGap = 12;
constexpr int kSheetLabelBand = 20;
constexpr int kSheetFontHeight = 12;

// The sheet's background; transparent input is flattened onto it.
constexpr uint8_t kSheetBackground[3] = {240, 240, 240};

// An 8-bit RGB copy of `doc` whose longer side is at most `longest`, by averaging the block
// of source pixels each output pixel covers; alpha is flattened onto the sheet background.
// Images already small enough keep their size. Taken by value: a caller done with the image
// moves it in, and its depth and mode are converted where it lies.
Document ShrinkForSheet(Document doc, int longest);

// "N name" for glue modes 1 up to the highest the filter's glue enumeration lists. The module
// names the modes the enumeration leaves out; without its services they go by number alone.
// Empty with a one-line reason when the filter has no glue enumeration.
std::vector<std::string> GlueModeLabels(PluginModule& module, std::string* error);

int CommandSheet(const CommonOptions& common, const SheetOptions& options);

} // namespace ondex
