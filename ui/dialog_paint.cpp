/*
 * Draws pieces of the main dialog straight onto a canvas: a white fill with the background bitmap
 * under any rectangle, and label or status text on top of it. DrawLabel takes enabled flags and
 * label indexes from the shared dialog state and positions from the control table, and it repaints
 * the background before drawing, so old text is erased.
 */
#include "ui/dialog_paint.h"

#include <algorithm>
#include <string>

#include "host/filter_globals.h"
#include "host/param_block.h"
#include "resources/bitmaps.h"
#include "ui/control_table.h"
#include "ui/dialog_state.h"

namespace {

// Labels ask for "Arial" at 8 points (11 pixels), fixed pitch, as the texts were set.
const desk::Font* LabelFont() {
    // The font is opened on the first call and kept in a static for the rest of the run.
    static const desk::Font* font = desk::OpenFont(desk::FontRequest{"Arial", 11, false, true});
    return font;
}

} // namespace

void PaintBackground(const desk::Canvas& c, const desk::Rect& r) {
    const desk::Canvas piece = c.ClippedTo(r);
    // An invalid clipped canvas means nothing of r can be drawn, so painting stops here.
    if (!piece.Valid()) return;
    desk::FillRect(piece, r, desk::kWhite);
    // Without the bitmap the area stays plain white.
    if (const desk::Picture* bg = LoadPicture(kBitmapType, kDialogBackgroundBitmap))
        desk::DrawPicture(piece, 0, 0, *bg);
}

desk::Canvas DialogCanvas() { return desk::GetCanvas(Dialog().window); }

void DrawLabel(const desk::Canvas& c, int id) {
    MainDialogState& d = Dialog();
    const ControlSpec& spec = Spec(id);
    const desk::Rect r = LayoutRect(id);
    const desk::Color colour = d.enabled[id] ? desk::kBlack : desk::kGreyText;
    const desk::Font* font = LabelFont();
    if (id == kIdStatus) {
        PaintBackground(c, r);
        // The status line shows empty text until the dialog has globals with parameters.
        const std::string text = d.g && d.g->params ? d.g->params->statusText : "";
        desk::DrawTextInRect(c.ClippedTo(r), font, r.Inset(1), text, colour, desk::kAlignCentre | desk::kAlignMiddle);
        return;
    }
    const char* text = LabelText(d.labelIndex[id]);
    const int width = desk::MeasureText(font, text);
    // A 16-pixel line of text is centred vertically and then raised by 2: a label 20 high gives
    // top = r.top - 2 + 2 = r.top.
    const int top = r.top - 2 + (r.Height() - 16) / 2;
    // The spec's minValue selects the alignment: 1 is left, 0 is right, anything else is centred;
    // a 60-pixel text in a 100-wide label is centred at left + 20.
    const int x = spec.minValue == 1 ? r.left : spec.minValue == 0 ? r.right - width : r.left + (r.Width() - width) / 2;
    // A text wider than its label reaches left of it: repaint what it covers too.
    PaintBackground(c, desk::Union(r, desk::Rect{x, r.top, x + width, r.bottom}));
    desk::DrawText(c, font, x, top, text, colour);
}
