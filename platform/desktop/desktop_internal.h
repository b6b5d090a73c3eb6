// desktop_internal.h - the layer's one context and its window records, shared by
// the core, the controls and the common dialogs. Not for users of the layer.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/desktop/backend.h"
#include "platform/desktop/desktop.h"

namespace desk {

// Per-control state; one plain record for every class, each uses its part.
struct ControlState {
    // buttons
    const Picture* icon = nullptr;
    bool pressed = false;  // drawn pushed in: the mouse holds it inside
    bool tracking = false; // the mouse went down on it and holds the capture
    // static
    const Picture* picture = nullptr;
    // edit: byte offsets into the text
    int caret = 0, anchor = 0, scroll = 0, limit = 32767;
    bool selecting = false;
    // list box and combo box
    std::vector<std::string> items;
    int selection = -1;
    int topIndex = 0;
    int visibleRows = 10;   // combo: rows of its drop-down list
    Win dropList = 0;       // combo: the open drop-down list
    Win notifyTarget = 0;   // list: who gets its notifications (a combo for a drop-down)
    bool thumbDrag = false; // list: dragging the scroll bar's thumb
    int thumbGrab = 0;
    uint32_t lastClickTick = 0;
    int lastClickIndex = -1;
};

struct WindowRec {
    Win id = 0;
    Win parent = 0; // 0: top-level
    Win owner = 0;  // top-level windows: the window they belong to
    ControlClass cls = ControlClass::Group;
    bool isDialog = false;
    int ctrlId = 0;
    Rect rect; // parent client coordinates; screen coordinates for top-level windows
    std::string text;
    uint32_t style = 0;
    bool visible = false;
    bool enabled = true;
    DialogProc proc = nullptr; // dialog procedure, or the control class's procedure
    void* userData = nullptr;
    std::vector<Win> children; // bottom to top

    // dialogs
    bool ended = false;
    intptr_t result = 0;
    uint32_t dialogStyle = 0;
    Win lastFocus = 0;

    // top-level windows
    Surface surface;
    Rect dirty; // client coordinates
    bool needsPresent = false;
    bool backendOpen = false;

    std::unique_ptr<ControlState> control;
};

struct Posted {
    Win window;
    Msg message;
    WParam wParam;
    LParam lParam;
};

struct TimerRec {
    Win window;
    uint32_t id;
    uint32_t period;
    uint32_t due;
};

struct Context {
    const Backend* backend = nullptr;
    bool started = false;
    bool failed = false;
    std::string chosen; // backend name picked before start
    std::string lastError;

    std::unordered_map<Win, std::unique_ptr<WindowRec>> windows;
    Win nextId = 1;
    std::vector<Win> topLevels; // bottom to top
    std::deque<Posted> posted;
    std::vector<TimerRec> timers;
    Win capture = 0;
    Win focus = 0;
    Cursor cursor;
    int modalDepth = 0;
};

Context& Ctx();
WindowRec* Rec(Win window); // null for a stale handle
bool EnsureStarted();

// The topmost visible, enabled top-level window: the one input goes to; 0 when none.
Win ActiveTopLevel();

// Offset of the window's client origin inside its top-level window.
Point OffsetInTopLevel(Win window);
// The window's rectangle in its top-level window's client coordinates, clipped by its ancestors.
Rect VisibleRectInTopLevel(Win window);

// Sends Command(id, code) from a control to the window that should hear it.
void NotifyParent(Win control, uint16_t code);
// Draws a raised or sunken button face; shared by buttons, combo and scroll bars.
void DrawButtonFace(const Canvas& c, const Rect& r, bool pressed, bool enabled);
void DrawSunkenField(const Canvas& c, const Rect& r, Color fill);

// Class procedures of the controls (controls.cpp).
intptr_t ButtonProc(Win w, Msg m, WParam wp, LParam lp);
intptr_t StaticProc(Win w, Msg m, WParam wp, LParam lp);
intptr_t EditProc(Win w, Msg m, WParam wp, LParam lp);
intptr_t ComboProc(Win w, Msg m, WParam wp, LParam lp);
intptr_t ListProc(Win w, Msg m, WParam wp, LParam lp);
DialogProc ClassProc(ControlClass cls);

} // namespace desk
