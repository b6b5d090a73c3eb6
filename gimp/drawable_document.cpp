/*
 * Moves pixels between a GIMP drawable and the host's Document, in both directions. ReadDrawable
 * takes the document's mode, planes, alpha and depth from the drawable's babl format. It then
 * reads the pixels through a format built from the same model and space, changing only the sample
 * type, and keeps that format so WriteDrawable sends the pixels back through it. 16-bit samples
 * pass through FileToHost16 on reading and HostToFile16 on writing. The selection becomes a
 * one-byte-per-pixel mask and is set aside while the result is merged.
 */
#include "gimp/drawable_document.h"

#include <libgimp/gimp.h>

#include <cstring>

namespace ondex::gimp {

namespace {

// Only the first component's type is checked: "u8" and "u16" keep their depth, and any other type,
// such as "u32" or "half", gives 32.
int DepthOf(const Babl* format) {
    const std::string type = babl_get_name(babl_format_get_type(format, 0));
    if (type == "u8") return 8;
    if (type == "u16") return 16;
    return 32;
}

// The inverse of DepthOf, so a depth of 32 reads and writes as "float".
const char* TypeName(int depth) { return depth == 8 ? "u8" : depth == 16 ? "u16" : "float"; }

// Maps each 2-byte sample in place, in native byte order; a trailing odd byte is skipped because
// the loop needs i + 1 inside the buffer.
void MapSamples16(std::vector<uint8_t>& pixels, uint16_t (*map)(uint16_t)) {
    for (size_t i = 0; i + 1 < pixels.size(); i += 2) {
        uint16_t v;
        std::memcpy(&v, &pixels[i], 2);
        v = map(v);
        std::memcpy(&pixels[i], &v, 2);
    }
}

} // namespace

bool ReadDrawable(int image, int drawable, DrawableDocument* out, std::string* error) {
    const Babl* native = gimp_drawable_get_format(drawable);
    const std::string model = babl_get_name(babl_format_get_model(native));
    Document& d = out->doc;
    // Models are matched by prefix, so grey and RGB models with or without alpha are both taken;
    // anything else is refused.
    if (model.rfind("Y", 0) == 0) {
        d.mode = ColorMode::Gray;
        d.colorPlanes = 1;
    } else if (model.rfind("R", 0) == 0) {
        d.mode = ColorMode::Rgb;
        d.colorPlanes = 3;
    } else {
        *error = "the drawable's colour model " + model + " is neither grey nor RGB";
        return false;
    }
    d.alpha = babl_format_has_alpha(native);
    d.depth = DepthOf(native);
    d.width = gimp_drawable_width(drawable);
    d.height = gimp_drawable_height(drawable);
    // The pixel buffer must be sized before gegl_buffer_get writes width x height pixels into it.
    d.Allocate();
    // The drawable's own space, so that reading converts nothing but the sample type.
    out->format = babl_format_with_space((model + " " + TypeName(d.depth)).c_str(), native);

    const GeglRectangle whole = {0, 0, d.width, d.height};
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    // With GEGL_AUTO_ROWSTRIDE the rows are packed with no padding between them, and scale 1.0
    // reads at full size.
    gegl_buffer_get(buffer, &whole, 1.0, out->format, d.pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    g_object_unref(buffer);
    if (d.depth == 16) MapSamples16(d.pixels, FileToHost16);

    if (!gimp_selection_is_empty(image)) {
        gint x = 0, y = 0;
        gimp_drawable_offsets(drawable, &x, &y);
        // The selection channel covers the whole image, so the drawable's offsets pick the part
        // that lies under this layer.
        const GeglRectangle under = {x, y, d.width, d.height};
        d.mask.assign(static_cast<size_t>(d.width) * d.height, 0);
        GeglBuffer* selection = gimp_drawable_get_buffer(gimp_image_get_selection(image));
        gegl_buffer_get(selection, &under, 1.0, babl_format("Y u8"), d.mask.data(), GEGL_AUTO_ROWSTRIDE,
                        GEGL_ABYSS_NONE);
        g_object_unref(selection);
    }
    return true;
}

void WriteDrawable(int image, int drawable, const DrawableDocument& in) {
    const Document& d = in.doc;
    // Works on a copy, so the document's host-range samples are left unchanged.
    std::vector<uint8_t> pixels = d.pixels;
    if (d.depth == 16) MapSamples16(pixels, HostToFile16);
    const GeglRectangle whole = {0, 0, d.width, d.height};
    GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(drawable);
    // The shadow buffer is not shown until it is merged below.
    gegl_buffer_set(shadow, &whole, 0, in.format, pixels.data(), GEGL_AUTO_ROWSTRIDE);
    g_object_unref(shadow);

    gimp_image_undo_group_start(image);
    // The filter has already blended its result through the selection; merging the shadow
    // under the selection would blend feathered edges a second time.
    gint32 saved = -1;
    if (d.HasMask()) {
        // The selection is saved as a channel so it can be put back once the merge is done.
        saved = gimp_selection_save(image);
        gimp_selection_none(image);
    }
    gimp_drawable_merge_shadow(drawable, TRUE);
    if (saved != -1) {
        gimp_image_select_item(image, GIMP_CHANNEL_OP_REPLACE, saved);
        // The temporary channel is removed, so the image ends with the same channels it had.
        gimp_image_remove_channel(image, saved);
    }
    gimp_image_undo_group_end(image);
    // Marks the whole drawable for redrawing.
    gimp_drawable_update(drawable, 0, 0, d.width, d.height);
}

} // namespace ondex::gimp
