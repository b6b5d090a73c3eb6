/*
 * Runs the dialog's live preview. It fits the image into the pane, zooms, pans by dragging and
 * turns a click into the water centre, then hands the host's output buffer to the host's
 * displayPixels. The view lives in the parameter block: viewScale is image pixels per screen pixel
 * (1 is 100%, larger takes in more of the image) and viewOrigin is the view's top-left in
 * full-size image pixels. SetUpPreview must run first, because it sets largestZoom, the bound
 * every zoom and pan obeys. A drag starts in PreviewPress with the mouse captured, and PanStep
 * moves the view on each move, showing the source without water.
 */
#include "ui/preview_pane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/band_driver.h"
#include "host/filter_globals.h"
#include "host/host_services.h"
#include "host/param_block.h"
#include "host/preview_render.h"
#include "host/render_job_setup.h"
#include "render/renderer.h"
#include "resources/bitmaps.h"
#include "ui/control_table.h"
#include "ui/dialog_state.h"

namespace {

int32_t Width(const PlugRect& r) { return r.right - r.left; }
int32_t Height(const PlugRect& r) { return r.bottom - r.top; }

// Top-left of the displayed image: centred in the image area.
desk::Point ImageTopLeft(int width, int height) {
    // Example: an area from 10 to 310 and an image 200 wide give x = (10 + 310 - 200) / 2 = 60.
    const desk::Rect a = PreviewImageArea();
    return {(a.left + a.right - width) / 2, (a.top + a.bottom - height) / 2};
}

// Keeps the view inside the image at factor f.
void ClampOrigin(FilterGlobals* g, int32_t f) {
    ParamBlock* p = g->params;
    const desk::Rect a = PreviewImageArea();
    // The largest origin still leaves a full view of image: at factor 2, a 1000-pixel image and a
    // 300-pixel area give (1000 / 2 - 300) * 2 = 400, and an image smaller than the view gives 0.
    // The 64-bit arithmetic keeps the product from overflowing.
    const int64_t maxX = std::max<int64_t>((static_cast<int64_t>(g->filterWidth) / f - a.Width()) * f, 0);
    const int64_t maxY = std::max<int64_t>((static_cast<int64_t>(g->filterHeight) / f - a.Height()) * f, 0);
    p->viewOriginX = static_cast<int32_t>(std::clamp<int64_t>(p->viewOriginX, 0, maxX));
    p->viewOriginY = static_cast<int32_t>(std::clamp<int64_t>(p->viewOriginY, 0, maxY));
}

void ShowCursor(int16_t id) {
    // Without the cursor picture the default cursor is set.
    const desk::Picture* pic = LoadPicture(kCursorType, id);
    desk::SetCursor(pic ? desk::Cursor{desk::CursorShape::Picture, pic} : desk::Cursor{});
}

template <class T>
struct Depth;
template <>
struct Depth<uint8_t> {
    // 204 is 0.8 of 255, the dark checker square. Weight raises masks above 127 by one, so a full
    // mask of 255 becomes 256 and Mix returns the sample unchanged: (v * 256 + check * 0) >> 8 =
    // v.
    static constexpr int32_t kLight = 255, kDark = 204, kOpaque = 255;
    static int32_t Weight(int32_t m, int32_t a, bool alpha) {
        if (m > 127) m += 1;
        return alpha ? (m * a) >> 8 : m;
    }
    static uint8_t Mix(int32_t v, int32_t m, int32_t check) {
        return static_cast<uint8_t>((v * m + check * (256 - m)) >> 8);
    }
};
template <>
struct Depth<uint16_t> {
    // Samples run 0..32768, so the checker shades are the 8-bit ones times 128 (255 * 128 = 32640,
    // 204 * 128 = 26112); with alpha, Weight scales the 0..255 mask by alpha / 32768.
    static constexpr int32_t kLight = 32640, kDark = 26112, kOpaque = 32768;
    static int32_t Weight(int32_t m, int32_t a, bool alpha) { return alpha ? (m * a) >> 15 : m; }
    static uint16_t Mix(int32_t v, int32_t m, int32_t check) {
        return static_cast<uint16_t>((v * m + check * (255 - m)) >> 8);
    }
};

// The source of the view over the checkerboard, weighted by the selection, as the
// renderer's preview writes it but without water: what a pan shows until the release.
template <class T>
void CopyOverCheckerboard(const RenderJob& job, PreviewMargins shift, bool alpha, int inAlpha, int outAlpha) {
    const int colours = job.grey ? 1 : 3;
    for (int y = 0; y < job.outHeight; ++y) {
        const auto* in = reinterpret_cast<const T*>(static_cast<const uint8_t*>(job.inData) +
                                                    static_cast<int64_t>(y) * job.inRowBytes);
        auto* out =
            reinterpret_cast<T*>(static_cast<uint8_t*>(job.outData) + static_cast<int64_t>(y) * job.outRowBytes);
        for (int x = 0; x < job.outWidth; ++x) {
            const T* s = in + static_cast<int64_t>(x) * job.inPlanes;
            T* o = out + static_cast<int64_t>(x) * job.outPlanes;
            // Checker squares are 8 pixels: bit 3 of the x and y positions, shifted by the view's
            // margins, picks the shade, so x + left = 8 with y + top = 0 gives a dark square.
            const bool light = (((x + shift.left) ^ (y + shift.top)) & 8) == 0;
            if constexpr (std::is_same_v<T, float>) {
                float m = static_cast<float>(PreviewMask(job, x, y)) / 255.0f;
                // Float samples take the mask as a 0..1 fraction times the alpha limited to 0..1,
                // and the output alpha carries that weight; the integer paths write a fully opaque
                // alpha instead.
                if (alpha) m = m * std::clamp(s[inAlpha], 0.0f, 1.0f);
                const float check = light ? 1.0f : 0.8f;
                for (int c = 0; c < colours; ++c) o[c] = s[c] * m + (1.0f - m) * check;
                if (alpha) o[outAlpha] = m;
            } else {
                const int32_t m = Depth<T>::Weight(PreviewMask(job, x, y), alpha ? s[inAlpha] : 0, alpha);
                const int32_t check = light ? Depth<T>::kLight : Depth<T>::kDark;
                for (int c = 0; c < colours; ++c) o[c] = Depth<T>::Mix(s[c], m, check);
                if (alpha) o[outAlpha] = static_cast<T>(Depth<T>::kOpaque);
            }
        }
    }
}

void ShowSourceWithoutWater(FilterGlobals* g) {
    const FilterRecord* r = g->record;
    const RenderJob job = MakeRenderJob(g, PreviewBuffers);
    // Nothing is drawn when either buffer is missing.
    if (!job.inData || !job.outData) return;
    const bool alpha = job.editableAlpha;
    // the checkerboard lies where the rendering will put it
    const PreviewMargins m = MarginsOfView(g);
    switch (job.channels.depth) {
    case SampleDepth::Int8: CopyOverCheckerboard<uint8_t>(job, m, alpha, r->inLayerPlanes, r->outLayerPlanes); break;
    case SampleDepth::Int16: CopyOverCheckerboard<uint16_t>(job, m, alpha, r->inLayerPlanes, r->outLayerPlanes); break;
    case SampleDepth::Float32: CopyOverCheckerboard<float>(job, m, alpha, r->inLayerPlanes, r->outLayerPlanes); break;
    }
}

// 8 bits per sample for the display: 16-bit samples shifted right by 7, floats times
// 255, both limited to 0..255.
template <class T>
void ToBytes(const uint8_t* src, int32_t srcRowBytes, uint8_t* dst, int32_t dstRowBytes, int samplesPerRow, int rows) {
    for (int y = 0; y < rows; ++y) {
        const auto* s = reinterpret_cast<const T*>(src + static_cast<int64_t>(y) * srcRowBytes);
        uint8_t* d = dst + static_cast<int64_t>(y) * dstRowBytes;
        for (int i = 0; i < samplesPerRow; ++i) {
            if constexpr (std::is_same_v<T, float>) {
                const float v = 255.0f * s[i];
                d[i] = v >= 255.0f ? 255 : v > 0.0f ? static_cast<uint8_t>(v) : 0; // NaN gives 0
            } else {
                d[i] = static_cast<uint8_t>(std::min<int32_t>(s[i] >> 7, 255));
            }
        }
    }
}

} // namespace

// The two-pixel inset leaves room for the frame that DrawPreview draws one pixel outside the area.
desk::Rect PreviewImageArea() { return LayoutRect(kIdPreview).Inset(2); }

bool SetUpPreview(FilterGlobals* g) {
    FilterRecord* r = g->record;
    ParamBlock* p = g->params;
    const desk::Rect a = PreviewImageArea();
    g->displayWidth = a.Width();
    g->displayHeight = a.Height();
    // PlugRect runs top, left, bottom, right, so this is the area's height and width from the
    // origin.
    PlugRect area{0, 0, a.Height(), a.Width()};
    // Without a live preview everything stays at factor 1 and no source is loaded.
    const int32_t fit = p->livePreviewPossible ? FitScale(g, r->filterRect, &area) : 1;
    g->largestZoom = fit;
    p->viewScale = fit;
    p->viewOriginX = p->viewOriginY = 0;
    if (!p->livePreviewPossible) return false;
    g->savedSampling = fit; // the source load asks for this view when it ends
    // A failed source load or view request does not fail the call: the result is cleared, the
    // preview falls back to factor 1 and false is returned.
    if (EnsureSourcePyramid(g) != noErr || SetView(g, fit) != noErr) {
        *g->result = noErr;
        g->largestZoom = 1;
        p->viewScale = 1;
        return false;
    }
    return true;
}

int16_t SetView(FilterGlobals* g, int32_t factor) {
    // With the preview off and no live preview possible, only factor 1 is requested.
    if (!Dialog().previewOn && !g->params->livePreviewPossible) factor = 1;
    return RequestRegion(g, factor);
}

void DrawPreview(FilterGlobals* g, const desk::Canvas& c, bool erase) {
    const FilterRecord* r = g->record;
    const desk::Rect a = PreviewImageArea();
    desk::FrameRect(c, a.Inset(-1), desk::kBlack);
    // The drawn size is the output rectangle limited to the area; erase paints white bands above,
    // below, left and right of it, so a smaller image leaves no stale pixels around it.
    const int w = std::clamp(Width(r->outRect), 0, a.Width()), h = std::clamp(Height(r->outRect), 0, a.Height());
    const desk::Point at = ImageTopLeft(w, h);
    if (erase) {
        desk::FillRect(c, {a.left, a.top, a.right, at.y}, desk::kWhite);
        desk::FillRect(c, {a.left, at.y + h, a.right, a.bottom}, desk::kWhite);
        desk::FillRect(c, {a.left, at.y, at.x, at.y + h}, desk::kWhite);
        desk::FillRect(c, {at.x + w, at.y, a.right, at.y + h}, desk::kWhite);
    }
    if (!r->displayPixels || !r->outData || w == 0 || h == 0) return;

    // Planes are interleaved: after any conversion each pixel has one byte per plane, in rows of
    // map.rowBytes.
    const int planes = r->outHiPlane - r->outLoPlane + 1;
    const int bytes = r->depth == 16 ? 2 : r->depth == 32 ? 4 : 1;
    PSPixelMap map{};
    map.version = 1;
    map.bounds = PlugRect{0, 0, h, w};
    map.imageMode = r->planes < 3 ? plugInModeGrayScale : plugInModeRGBColor;
    map.colBytes = planes;
    map.planeBytes = 1;
    map.rowBytes = r->outRowBytes;
    map.baseAddr = r->outData;
    WorkBuffer converted{};
    if (bytes > 1) {
        // Deeper samples are first brought to 8 bits in a work buffer whose rows keep their sample
        // count: at 16 bits an outRowBytes of 1200 gives rows of 600 bytes. A failed allocation
        // draws nothing but the frame and the erased bands.
        map.rowBytes = r->outRowBytes / bytes;
        if (!AllocWorkBuffer(r, static_cast<int64_t>(map.rowBytes) * h, &converted)) return;
        const auto* src = static_cast<const uint8_t*>(r->outData);
        auto* dst = static_cast<uint8_t*>(converted.data);
        if (bytes == 2)
            ToBytes<uint16_t>(src, r->outRowBytes, dst, map.rowBytes, w * planes, h);
        else
            ToBytes<float>(src, r->outRowBytes, dst, map.rowBytes, w * planes, h);
        map.baseAddr = converted.data;
    }
    const PlugRect src{0, 0, h, w};
    r->displayPixels(&map, &src, at.y, at.x, desk::PlatformDataFromWin(Dialog().window));
    if (converted.data) FreeWorkBuffer(r, &converted);
}

bool ZoomTo(FilterGlobals* g, int32_t factor) {
    ParamBlock* p = g->params;
    // Factors run from 1 to largestZoom; an unchanged factor returns false and requests nothing.
    const int32_t old = std::max(p->viewScale, 1);
    factor = std::clamp(factor, 1, std::max(g->largestZoom, 1));
    if (factor == old) return false;
    const desk::Rect a = PreviewImageArea();
    // the point in the middle of the view stays there
    const int64_t cx = p->viewOriginX + static_cast<int64_t>(a.Width()) * old / 2;
    const int64_t cy = p->viewOriginY + static_cast<int64_t>(a.Height()) * old / 2;
    p->viewOriginX = static_cast<int32_t>(cx - static_cast<int64_t>(a.Width()) * factor / 2);
    p->viewOriginY = static_cast<int32_t>(cy - static_cast<int64_t>(a.Height()) * factor / 2);
    ClampOrigin(g, factor);
    // The view is requested with the new factor before viewScale takes it.
    SetView(g, factor);
    p->viewScale = factor;
    return true;
}

void UpdateZoomButtons(FilterGlobals* g) {
    MainDialogState& d = Dialog();
    const ParamBlock* p = g->params;
    const int32_t scale = std::max(p->viewScale, 1);
    const bool on = d.previewOn;
    // Zoom out is offered while the view can take in more of the image, zoom in from factor 2 on,
    // and the 100% button unless the image already fits at 100%. The label shows 100 / scale, so
    // factor 3 reads "33%".
    d.enabled[kIdZoomOut] = on && scale < g->largestZoom;
    d.enabled[kIdZoomIn] = on && scale >= 2;
    d.enabled[kIdZoom100] = on && !(g->largestZoom == 1 && scale == 1);
    for (int id : {kIdZoomOut, kIdZoomIn, kIdZoom100})
        desk::EnableWindow(desk::GetDlgItem(d.window, id), d.enabled[id]);
    char label[16];
    std::snprintf(label, sizeof label, "%d%%", 100 / scale);
    desk::SetWindowText(desk::GetDlgItem(d.window, kIdZoom100), label);
}

bool PreviewPress(FilterGlobals* g, desk::LParam lParam) {
    ParamBlock* p = g->params;
    // With the whole image in view a press does not pan: it places the water centre, stops the
    // commit timer and returns true. Otherwise it starts a drag with the mouse captured and
    // returns false.
    if (p->viewScale == g->largestZoom) {
        CentreClick(g, lParam);
        StopCommitTimer(Dialog().window);
        return true;
    }
    const desk::Point pt = desk::UnpackPoint(lParam);
    p->activeControl = kIdPreview;
    desk::SetCapture(Dialog().window);
    p->dragPointV = static_cast<int16_t>(pt.y);
    p->dragPointH = static_cast<int16_t>(pt.x);
    ShowCursor(kPaneCursor);
    p->dragMoved = 0;
    return false;
}

void PanStep(FilterGlobals* g, desk::LParam lParam) {
    ParamBlock* p = g->params;
    const desk::Point pt = desk::UnpackPoint(lParam);
    const int32_t scale = std::max(p->viewScale, 1);
    // Screen movement times the scale gives image pixels, and the origin moves the opposite way so
    // that the image follows the pointer. The drag point is updated even when nothing moved.
    const int32_t dh = (pt.x - p->dragPointH) * scale, dv = (pt.y - p->dragPointV) * scale;
    if (dh != 0 || dv != 0) {
        p->dragMoved = 1;
        p->viewOriginX -= dh;
        p->viewOriginY -= dv;
        ClampOrigin(g, scale);
        SetView(g, scale);
        ShowCursor(kPanCursor);
        ShowSourceWithoutWater(g);
        DrawPreview(g, desk::GetCanvas(Dialog().window), false);
    }
    p->dragPointV = static_cast<int16_t>(pt.y);
    p->dragPointH = static_cast<int16_t>(pt.x);
}

void CentreClick(FilterGlobals* g, desk::LParam lParam) {
    ParamBlock* p = g->params;
    const FilterRecord* r = g->record;
    const desk::Point pt = desk::UnpackPoint(lParam);
    const desk::Point at = ImageTopLeft(Width(r->outRect), Height(r->outRect));
    const int32_t scale = std::max(p->viewScale, 1);
    // Example: at scale 2, a click 10 pixels right of the image's left edge with origin 100 gives
    // x = 120, and a 1000-pixel-wide image makes xCenter 0.12. The max with 1 keeps an empty image
    // from dividing by zero.
    const int32_t x = (pt.x - at.x) * scale + p->viewOriginX;
    const int32_t y = (pt.y - at.y) * scale + p->viewOriginY;
    p->centreX = x;
    p->centreY = y;
    p->s.water.xCenter = static_cast<float>(x) / static_cast<float>(std::max(g->filterWidth, 1));
    p->s.water.yCenter = static_cast<float>(y) / static_cast<float>(std::max(g->filterHeight, 1));
}
