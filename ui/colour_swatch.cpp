/*
 * Draws the water colour's swatch button and lets the user pick that colour. DrawSwatch paints a
 * frame that depends on the item's disabled, focused and pressed state, then fills the inside with
 * the water colour read through WaterColour from g->params. ChooseWaterColour changes that same
 * stored colour in place, so the next draw of the swatch shows the choice. The host's colour
 * service is used when the record offers one, otherwise the desktop chooser. Channels are kept in
 * 16 bits and shown in 8: the high byte is taken for display and the low byte is zero after a
 * choice.
 */
#include "ui/colour_swatch.h"

#include <cstring>
#include <string>

#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/parameter_table.h"
#include "platform/desktop/common_dialogs.h"
#include "ui/control_table.h"

namespace {

constexpr desk::Color kFace = desk::Rgb(222, 222, 222);
constexpr desk::Color kShadow = desk::Rgb(128, 128, 128);
constexpr desk::Color kLight = desk::Rgb(240, 240, 240);
constexpr desk::Color kDisabledFrame = desk::Rgb(140, 140, 140);
// Label index of the chooser's title; LabelText(35) is "- Choose a colour -".
constexpr int kSwatchLabel = 35;

// Top and left in one colour, bottom and right in the other.
void Frame2(const desk::Canvas& c, const desk::Rect& r, desk::Color topLeft, desk::Color bottomRight) {
    desk::FillRect(c, {r.left, r.top, r.right, r.top + 1}, topLeft);
    desk::FillRect(c, {r.left, r.top, r.left + 1, r.bottom}, topLeft);
    // Bottom and right edges are drawn after top and left, so the two shared corners (bottom-left,
    // top-right) end up in bottomRight.
    desk::FillRect(c, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    desk::FillRect(c, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

} // namespace

void DrawSwatch(const desk::DrawItemInfo& item, FilterGlobals* g) {
    const desk::Canvas& c = item.canvas;
    desk::Rect r = item.rect;
    const bool focused = item.state & desk::kItemFocused;
    // A disabled swatch gets a flat grey frame and face with no bevel; its colour is still painted
    // over the inside below.
    if (item.state & desk::kItemDisabled) {
        desk::FrameRect(c, r, kDisabledFrame);
        desk::FillRect(c, r.Inset(1), kFace);
    } else {
        // Focus adds a black outline and moves the bevel one pixel inwards, which is why the
        // colour fill below is inset 3 instead of 2 and the focus rectangle sits at 4, inside the
        // colour.
        if (focused) {
            desk::FrameRect(c, r, desk::kBlack);
            r = r.Inset(1);
        }
        if (item.state & desk::kItemPressed) {
            desk::FrameRect(c, r, desk::kBlack);
            desk::FrameRect(c, r.Inset(1), kShadow);
        } else {
            Frame2(c, r, kLight, desk::kBlack);
            Frame2(c, r.Inset(1), desk::kWhite, kShadow);
        }
        desk::FillRect(c, r.Inset(2), kFace);
    }
    // Without globals or parameters the swatch shows all channels zero.
    const Rgb16 w = g && g->params ? WaterColour(g->params->s) : Rgb16{};
    // Takes the high byte of each 16-bit channel, e.g. 0xABCD becomes 0xAB.
    const desk::Color colour =
        desk::Rgb(static_cast<uint8_t>(w.r >> 8), static_cast<uint8_t>(w.g >> 8), static_cast<uint8_t>(w.b >> 8));
    desk::FillRect(c, item.rect.Inset(focused ? 3 : 2), colour);
    if (focused) desk::DrawFocusRect(c, item.rect.Inset(4));
}

// g, g->params and g->record must be non-null; they are used without checks.
bool ChooseWaterColour(FilterGlobals* g, desk::Win window) {
    Rgb16& w = WaterColour(g->params->s);
    const FilterRecord* r = g->record;
    const std::string title = LabelText(kSwatchLabel);
    if (r->colorServices) {
        // Length-prefixed prompt: byte 0 holds the title length capped at 255, the text follows,
        // e.g. "- Choose a colour -" gives 19 then its 19 characters.
        uint8_t prompt[256] = {static_cast<uint8_t>(std::min<size_t>(title.size(), 255))};
        std::memcpy(prompt + 1, title.data(), prompt[0]);
        ColorServicesInfo info{};
        info.infoSize = sizeof info;
        info.selector = plugIncolorServicesChooseColor;
        info.sourceSpace = info.resultSpace = plugIncolorServicesRGBSpace;
        info.colorComponents[0] = static_cast<int16_t>(w.r >> 8);
        info.colorComponents[1] = static_cast<int16_t>(w.g >> 8);
        info.colorComponents[2] = static_cast<int16_t>(w.b >> 8);
        info.pickerPrompt = prompt;
        // A failed service call leaves the stored colour untouched.
        if (r->colorServices(&info) != noErr) return false;
        // Only the low byte of each returned component is kept and moved up, e.g. 200 becomes
        // 0xC800.
        w.r = static_cast<uint16_t>((info.colorComponents[0] & 0xFF) << 8);
        w.g = static_cast<uint16_t>((info.colorComponents[1] & 0xFF) << 8);
        w.b = static_cast<uint16_t>((info.colorComponents[2] & 0xFF) << 8);
        return true;
    }
    // The sixteen custom colours start white on every call; nothing is kept between calls.
    desk::Color custom[16];
    for (desk::Color& c : custom) c = desk::kWhite;
    const desk::ColourChoice choice = desk::ChooseColour(
        window,
        desk::Rgb(static_cast<uint8_t>(w.r >> 8), static_cast<uint8_t>(w.g >> 8), static_cast<uint8_t>(w.b >> 8)),
        custom, title);
    // Cancelling leaves the stored colour as it was.
    if (!choice.confirmed) return false;
    w.r = static_cast<uint16_t>(choice.colour.r << 8);
    w.g = static_cast<uint16_t>(choice.colour.g << 8);
    w.b = static_cast<uint16_t>(choice.colour.b << 8);
    return true;
}
