// drawable_document.h - a GIMP drawable as the document the filter runs on, and back.
//
// Pixels keep the drawable's own colour model and tone curve; only the sample type changes:
// 8-bit stays 8-bit, 16-bit is mapped to the host's 0..32768 range, every other precision
// (32-bit integer, half, float, double) becomes float 0..1.
#pragma once

#include <babl/babl.h>

#include <string>

#include "app/document.h"

namespace ondex::gimp {

struct DrawableDocument {
    Document doc;
    const Babl* format = nullptr; // what the pixels were read as and are written back as
};

// The whole drawable, with the selection under it as the mask when the image has one.
// False with a reason when the drawable is not grey or RGB.
bool ReadDrawable(int image, int drawable, DrawableDocument* out, std::string* error);
// Replaces the drawable's pixels as one undo step; the selection stays as it was.
void WriteDrawable(int image, int drawable, const DrawableDocument& in);

} // namespace ondex::gimp
