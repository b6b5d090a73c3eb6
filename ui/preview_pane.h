// preview_pane.h - the preview pane (control 18): the water on the user's image at an
// integer reduction, zoomed with three buttons, panned by dragging, and the ripple
// centre placed by a click.
#pragma once

#include <cstdint>

#include "platform/desktop/desktop.h"

struct FilterGlobals;

// The image area: the pane inset by 2 (dialog client coordinates).
desk::Rect PreviewImageArea();
// At the dialog's start: the fit factor, the source pyramid and the view at that factor.
// False when the preview stays off for this opening (no host support, or the host
// failed to deliver; its error is then cleared).
bool SetUpPreview(FilterGlobals* g);
// Has the host deliver the view at 1/factor (1 without a preview); the host's result.
int16_t SetView(FilterGlobals* g, int32_t factor);
// Frame, the last rendering through the host's displayPixels, and with `erase` white
// around it.
void DrawPreview(FilterGlobals* g, const desk::Canvas& c, bool erase);
// Changes the factor keeping the view's centre (clamped at the image borders) and sets
// the view; false when nothing changed. The caller re-renders.
bool ZoomTo(FilterGlobals* g, int32_t factor);
// Enable states and the "%d%%" label of the zoom buttons.
void UpdateZoomButtons(FilterGlobals* g);
// A press in the pane: at the fit factor a centre click (true: re-render now),
// otherwise the start of a pan (the pane captures the mouse).
bool PreviewPress(FilterGlobals* g, desk::LParam lParam);
// One mouse move of a pan: the view follows, the new source is shown over the
// checkerboard without water.
void PanStep(FilterGlobals* g, desk::LParam lParam);
// X and Y center (and the click position) from a point of the pane.
void CentreClick(FilterGlobals* g, desk::LParam lParam);
