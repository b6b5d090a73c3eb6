/*
 * Draws the dialog's value sliders and keeps each slider's value, held in Dialog().values by
 * control id, in step with its paired edit box. A drag maps the pointer through SpanOf to a value
 * and writes that value to the edit box. Typing maps the edit text to a value, redraws the thumb
 * and restarts the commit timer. SetSlider loads a value from the stored parameters. DrawSlider
 * and SliderDragStep share one span, so a thumb position and a pointer position map onto each
 * other.
 */
#include "ui/value_slider.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "host/filter_globals.h"
#include "host/param_block.h"
#include "resources/bitmaps.h"
#include "ui/control_table.h"
#include "ui/dialog_paint.h"
#include "ui/dialog_state.h"

namespace {

constexpr desk::Color kTrackGrey = desk::Rgb(140, 140, 140);
constexpr desk::Color kDisabledFace = desk::Rgb(222, 222, 222);
constexpr desk::Color kPlainTrack = desk::Rgb(222, 222, 255);
// The thumb's hot spot lies this far right of its left edge.
constexpr int kThumbHotSpot = 4;

struct TrackSpan {
    int32_t range; // at least 1
    int start, span;
};

// With left 10 and right 110, the track starts at 11 and spans 86 pixels. A range of 0 is raised
// to 1 so the divisions below cannot divide by zero.
TrackSpan SpanOf(int id, const desk::Rect& r) {
    const ControlValues& v = Dialog().values;
    const int start = r.left + 1, end = r.right - 13;
    return {std::max(v.maximum[id] - v.minimum[id], 1), start, end - start};
}

// Lines as a pen draws them: left edge up, top edge right, one pixel down the right
// edge in the first colour; right and bottom edges in the second.
void Bevel(const desk::Canvas& c, const desk::Rect& r, desk::Color first, desk::Color second) {
    const int l = r.left, t = r.top, rt = r.right - 1, b = r.bottom - 1;
    desk::DrawLine(c, {l, b}, {l, t - 1}, first);
    desk::DrawLine(c, {l, t}, {rt + 1, t}, first);
    desk::SetPixel(c, {rt, t + 1}, first);
    desk::DrawLine(c, {rt, t + 1}, {rt, b + 1}, second);
    desk::DrawLine(c, {l + 1, b}, {rt + 1, b}, second);
}

void RedrawSlider(int id) { DrawSlider(DialogCanvas(), id); }

} // namespace

void DrawSlider(const desk::Canvas& c, int id) {
    MainDialogState& d = Dialog();
    const desk::Rect r = LayoutRect(id);
    const bool enabled = d.enabled[id];
    PaintBackground(c, r);
    const desk::Picture* track =
        d.trackBitmap[id] >= 0 ? LoadPicture(kBitmapType, static_cast<int16_t>(d.trackBitmap[id])) : nullptr;
    // The track picture is drawn only when the slider is enabled and has a bitmap id that loads;
    // otherwise a plain strip 11 pixels high stands in.
    if (track && enabled) {
        desk::DrawPicture(c, r.left, r.top, *track);
    } else {
        const desk::Rect plain{r.left, r.top, r.right - 2, r.top + 11};
        if (!enabled) {
            desk::FillRect(c, plain, kDisabledFace);
            desk::FrameRect(c, plain, kTrackGrey);
        } else {
            desk::FillRect(c, plain, kPlainTrack);
            desk::FrameRect(c, plain, desk::kBlack);
            Bevel(c, plain.Inset(1), kTrackGrey, desk::kWhite);
        }
    }
    if (!enabled) return; // a disabled slider shows no thumb
    const TrackSpan t = SpanOf(id, r);
    // With min 0, max 100 and the span 86, the value 100 puts the thumb at 11 + 85 = 96 and the
    // value 50 puts it at 11 + 4250 / 100 = 53.
    const int thumbLeft = t.start + (d.values.value[id] - d.values.minimum[id]) * (t.span - 1) / t.range;
    if (const desk::Picture* thumb = LoadPicture(kBitmapType, kThumbBitmap))
        desk::DrawPicture(c, thumbLeft, r.top + 1, *thumb);
}

void SliderDragStep(int id, desk::LParam lParam) {
    MainDialogState& d = Dialog();
    ParamBlock* p = d.g->params;
    const desk::Point pt = desk::UnpackPoint(lParam);
    const int16_t v = static_cast<int16_t>(pt.y), h = static_cast<int16_t>(pt.x - kThumbHotSpot);
    // A move to the point already stored in the parameters changes nothing; h is stored already
    // shifted by the hot spot.
    if (v == p->dragPointV && h == p->dragPointH) return;
    const TrackSpan t = SpanOf(id, LayoutRect(id));
    // The inverse of DrawSlider's mapping: a pointer at x = 58 gives h = 54 and the value (54 -
    // 11) * 100 / 86 = 50. Points beyond either end are clamped to the slider's range.
    const int64_t value = d.values.minimum[id] + static_cast<int64_t>(h - t.start) * t.range / std::max(t.span, 1);
    d.values.value[id] = static_cast<int32_t>(std::clamp<int64_t>(value, d.values.minimum[id], d.values.maximum[id]));
    RedrawSlider(id);
    WriteEditText(Spec(id).editPartner, d.values.value[id]);
    p->dragPointV = v;
    p->dragPointH = h;
}

void EditChanged(int editId) {
    MainDialogState& d = Dialog();
    const int id = Spec(editId).sliderPartner;
    // Acts only when the edit and the slider name each other as partners.
    if (Spec(id).kind != kKindSlider || Spec(id).editPartner != editId) return;
    std::string text = desk::GetWindowText(desk::GetDlgItem(d.window, editId));
    if (text.size() > 255) text.resize(255);
    double number = std::strtod(text.c_str(), nullptr); // no number gives 0
    // NaN is the only value unequal to itself; it becomes 0 before the clamp, while infinities
    // simply clamp to the bounds.
    if (!(number == number)) number = 0.0;
    number = std::clamp(number, static_cast<double>(d.values.minimum[id]), static_cast<double>(d.values.maximum[id]));
    // Truncates toward zero, so a typed 7.9 becomes 7.
    d.values.value[id] = static_cast<int32_t>(number);
    RedrawSlider(id);
    desk::SetTimer(d.window, kCommitTimer, kCommitDelayMs);
}

void SetSlider(int id, float value) {
    MainDialogState& d = Dialog();
    // the stored parameters may hold anything; keep the truncation defined
    d.values.value[id] = std::isfinite(value) ? static_cast<int32_t>(std::clamp(value, -2.0e9f, 2.0e9f)) : 0;
    RedrawSlider(id);
    WriteEditText(Spec(id).editPartner, d.values.value[id]);
}

int32_t GetSlider(int id) { return Dialog().values.value[id]; }

void WriteEditText(int editId, int32_t value) {
    MainDialogState& d = Dialog();
    desk::SetWindowText(desk::GetDlgItem(d.window, editId), std::to_string(value));
    StopCommitTimer(d.window);
}
