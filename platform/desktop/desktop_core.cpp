// The desktop core: window records, the message queue, the modal loop, timers,
// capture, focus and keyboard navigation, and painting into each top-level window's
// surface. It talks to the platform only through the Backend interface.
#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/desktop/desktop_internal.h"
#include "platform/desktop/utf8.h"

namespace desk {

Context& Ctx() {
    static Context context;
    return context;
}

// Handle 0 means no window. A handle whose record DestroyWindow has erased also gives null, so
// callers re-fetch after sending messages.
WindowRec* Rec(Win window) {
    if (window == 0) return nullptr;
    auto& map = Ctx().windows;
    auto it = map.find(window);
    return it == map.end() ? nullptr : it->second.get();
}

// ============================== backend ==============================

bool SelectBackend(std::string_view name) {
    Context& ctx = Ctx();
    assert(!ctx.started && "SelectBackend() must come before the first window");
    // Only the two names that EnsureStarted can start are accepted. Clearing failed lets a later
    // EnsureStarted try again after an earlier start failed.
    if (name != "headless" && name != "sdl2") return false;
    ctx.chosen = std::string(name);
    ctx.failed = false;
    return true;
}

// The backend starts once, on first need. The choice is the name from SelectBackend; failing that,
// an environment override asking for headless; failing that, sdl2 when DISPLAY or WAYLAND_DISPLAY
// is set and non-empty. A failure is kept in failed, so later calls return false at once until
// SelectBackend or Shutdown clears it.
bool EnsureStarted() {
    Context& ctx = Ctx();
    if (ctx.started) return true;
    if (ctx.failed) return false;
    std::string name = ctx.chosen;
    if (name.empty()) {
        const char* env = std::getenv("ONDEX_DESKTOP");
        if (env && std::string_view(env) == "headless")
            name = "headless";
        else if ((std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                 (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY")))
            name = "sdl2";
    }
    if (name.empty()) {
        ctx.lastError = "no display available";
        ctx.failed = true;
        return false;
    }
    // Only headless or sdl2 can reach this point, so any name other than headless picks the SDL2
    // backend.
    const Backend& backend = name == "headless" ? HeadlessBackend() : Sdl2Backend();
    std::string error;
    if (!backend.init(&error)) {
        ctx.lastError = "no display available (" + error + ")";
        ctx.failed = true;
        return false;
    }
    // backend and started are set only after init succeeds, so every started check implies a
    // usable backend pointer.
    ctx.backend = &backend;
    ctx.started = true;
    return true;
}

bool DisplayAvailable() { return EnsureStarted(); }

const char* BackendName() {
    const Context& ctx = Ctx();
    // The name is empty until a backend has started.
    return ctx.started ? ctx.backend->name : "";
}

std::string LastError() { return Ctx().lastError; }

void ReportNoDisplay(std::string_view what) {
    std::fprintf(stderr, "Ondex: no display available for %.*s\n", static_cast<int>(what.size()), what.data());
}

// Windows are destroyed topmost first. DestroyWindow removes each one from topLevels, so the loop
// ends when none remain. The rest resets the context, with no backend choice kept, so a later
// EnsureStarted starts over.
void Shutdown() {
    Context& ctx = Ctx();
    while (!ctx.topLevels.empty()) DestroyWindow(ctx.topLevels.back());
    ctx.posted.clear();
    ctx.timers.clear();
    ctx.capture = ctx.focus = 0;
    if (ctx.started) ctx.backend->shutdown();
    ctx.started = false;
    ctx.failed = false;
    ctx.backend = nullptr;
    ctx.chosen.clear();
    ctx.cursor = Cursor{};
}

// ============================== geometry ==============================

Point OffsetInTopLevel(Win window) {
    Point p{};
    // Each ancestor's rect offset is summed up to, but not including, the top-level window, whose
    // rect is in screen coordinates. Example: a button at (10,5) inside a group at (20,30) inside
    // a dialog gives (30,35).
    for (WindowRec* r = Rec(window); r && r->parent; r = Rec(r->parent)) p.x += r->rect.left, p.y += r->rect.top;
    return p;
}

// The window's own rectangle, placed at its offset, is narrowed by each ancestor below the top
// level. The top level's own client area is not intersected here.
Rect VisibleRectInTopLevel(Win window) {
    WindowRec* r = Rec(window);
    if (!r) return {};
    const Point o = OffsetInTopLevel(window);
    Rect vis = Rect::FromSize(o.x, o.y, r->rect.Width(), r->rect.Height());
    for (WindowRec* p = Rec(r->parent); p && p->parent; p = Rec(p->parent)) {
        const Point po = OffsetInTopLevel(p->id);
        vis = Intersect(vis, Rect::FromSize(po.x, po.y, p->rect.Width(), p->rect.Height()));
    }
    return vis;
}

Rect ScreenRect() {
    // Without a started backend this is a fixed 1280×1024 rectangle at the origin.
    if (!EnsureStarted()) return Rect{0, 0, 1280, 1024};
    return Ctx().backend->screen();
}

Win GetTopLevel(Win window) {
    // Parent links are followed up to the window with no parent; a stale handle at any step gives
    // 0.
    WindowRec* r = Rec(window);
    while (r && r->parent) r = Rec(r->parent);
    return r ? r->id : 0;
}

Rect GetClientRect(Win window) {
    WindowRec* r = Rec(window);
    return r ? Rect{0, 0, r->rect.Width(), r->rect.Height()} : Rect{};
}

Rect GetWindowRect(Win window) {
    WindowRec* r = Rec(window);
    return r ? r->rect : Rect{};
}

// With from 0, p is taken as screen coordinates; with to 0, the result is in screen coordinates.
// Example: a control at offset (30,35) in a top level at screen (100,200) maps (1,2) to screen
// (131,237), and mapping that back to the same control gives (1,2).
Point MapPoint(Win from, Win to, Point p) {
    auto toScreen = [](Win w, Point q) {
        const Point o = OffsetInTopLevel(w);
        const WindowRec* top = Rec(GetTopLevel(w));
        return Point{q.x + o.x + (top ? top->rect.left : 0), q.y + o.y + (top ? top->rect.top : 0)};
    };
    const Point s = from ? toScreen(from, p) : p;
    if (!to) return s;
    const Point origin = toScreen(to, Point{});
    return {s.x - origin.x, s.y - origin.y};
}

// Marks part of the window dirty in its top level's dirty rect, in top-level client coordinates; a
// null r means the whole window. The area is clipped to the top-level client area. Unions
// accumulate until PaintTopLevel paints and clears them; nothing is drawn here.
void Invalidate(Win window, const Rect* r) {
    WindowRec* rec = Rec(window);
    if (!rec) return;
    WindowRec* top = Rec(GetTopLevel(window));
    const Point o = OffsetInTopLevel(window);
    Rect area = r ? r->Offset(o.x, o.y) : Rect::FromSize(o.x, o.y, rec->rect.Width(), rec->rect.Height());
    area = Intersect(area, Rect{0, 0, top->rect.Width(), top->rect.Height()});
    top->dirty = Union(top->dirty, area);
}

void MoveWindow(Win window, const Rect& rect) {
    WindowRec* r = Rec(window);
    if (!r) return;
    // For a visible child, both the old and the new area are invalidated, so the uncovered part
    // repaints too.
    if (r->parent) {
        if (r->visible) Invalidate(window);
        r->rect = rect;
        if (r->visible) Invalidate(window);
        return;
    }
    // A top-level window resizes its surface and repaints fully only when its size changes. The
    // backend hears of the move only once the window is open.
    const bool resized = rect.Width() != r->rect.Width() || rect.Height() != r->rect.Height();
    r->rect = rect;
    if (resized) {
        r->surface.Resize(rect.Width(), rect.Height());
        Invalidate(window);
    }
    if (r->backendOpen) Ctx().backend->moveWindow(window, rect);
}

// A top-level dialog is centred horizontally on its owner's top level (or the screen) and placed a
// third of the way down. It is shifted left by the caption button width, or two thirds of it
// without kSystemMenu, then kept on screen. Example: owner at (0,0) sized 800×600 and dialog
// 200×150 give y = (600−150)/3 = 150 and x = 300 minus the shift. Child dialogs are left where
// they are.
void PlaceOverOwner(Win dialog, Win owner) {
    WindowRec* d = Rec(dialog);
    if (!d || d->parent) return;
    const Rect screen = ScreenRect();
    const Win ownerTop = GetTopLevel(owner);
    const Rect parent = ownerTop ? GetWindowRect(ownerTop) : screen;
    const int w = d->rect.Width(), h = d->rect.Height();
    const int shift = (d->dialogStyle & kSystemMenu) ? kCaptionButtonWidth : kCaptionButtonWidth * 2 / 3;
    int x = parent.left + (parent.Width() - w) / 2 - shift;
    int y = parent.top + (parent.Height() - h) / 3;
    // The right and bottom edges are clamped first, then the left and top, so the top-left corner
    // stays on screen when the dialog is larger than the screen.
    x = std::max(screen.left, std::min(x, screen.right - w));
    y = std::max(screen.top, std::min(y, screen.bottom - h));
    MoveWindow(dialog, Rect::FromSize(x, y, w, h));
}

void CentreOverOwner(Win window, Win owner) {
    WindowRec* d = Rec(window);
    if (!d || d->parent) return;
    const Rect screen = ScreenRect();
    const Win ownerTop = GetTopLevel(owner);
    const Rect parent = ownerTop ? GetWindowRect(ownerTop) : screen;
    const int w = d->rect.Width(), h = d->rect.Height();
    // Centred both ways; the clamp keeps only the left and top edges on screen.
    const int x = std::max(screen.left, parent.left + (parent.Width() - w) / 2);
    const int y = std::max(screen.top, parent.top + (parent.Height() - h) / 2);
    MoveWindow(window, Rect::FromSize(x, y, w, h));
}

void BringWindowToTop(Win window) {
    Context& ctx = Ctx();
    WindowRec* r = Rec(GetTopLevel(window));
    if (!r) return;
    // topLevels runs bottom to top, so moving the top level to the end makes it topmost for
    // ActiveTopLevel and for painting order. A child window raises its top-level window.
    std::erase(ctx.topLevels, r->id);
    ctx.topLevels.push_back(r->id);
    if (r->backendOpen) ctx.backend->raiseWindow(r->id);
}

// ============================== windows ==============================

static Win NewWindow(Win parent, ControlClass cls, int id, const Rect& rect, std::string_view text, uint32_t style) {
    Context& ctx = Ctx();
    auto rec = std::make_unique<WindowRec>();
    // Handles come from a counter starting at 1 and are not reused while it counts up, so a stale
    // handle finds no record.
    const Win handle = ctx.nextId++;
    rec->id = handle;
    rec->parent = parent;
    rec->cls = cls;
    rec->ctrlId = id;
    rec->rect = rect;
    rec->text = std::string(text);
    rec->style = style;
    rec->visible = (style & kVisible) != 0;
    rec->enabled = (style & kDisabled) == 0;
    // Every window gets a ControlState, dialogs included, so control code can use r->control
    // without a null check.
    rec->control = std::make_unique<ControlState>();
    ctx.windows.emplace(handle, std::move(rec));
    // A new child is appended last, making it topmost among its siblings for hit testing and
    // painting.
    if (WindowRec* p = Rec(parent)) p->children.push_back(handle);
    // Only visible children invalidate here. A top-level window gets its full repaint when
    // OpenInBackend marks it dirty.
    if (parent && (style & kVisible)) Invalidate(handle);
    return handle;
}

Win CreateControl(Win parent, ControlClass cls, int id, const Rect& rect, std::string_view text, uint32_t style) {
    // The parent must exist, otherwise the result is 0. The class procedure is attached after
    // NewWindow, so nothing reaches it during creation.
    if (!Rec(parent)) return 0;
    const Win w = NewWindow(parent, cls, id, rect, text, style);
    Rec(w)->proc = ClassProc(cls);
    return w;
}

static Rect TemplateRect(const DialogTemplate& tpl, int x, int y, int w, int h) {
    // With kDialogUnits, both position and size are converted from dialog units; otherwise they
    // are taken as pixels.
    if (!(tpl.style & kDialogUnits)) return Rect::FromSize(x, y, w, h);
    return Rect::FromSize(DialogUnitsToPixelsX(x), DialogUnitsToPixelsY(y), DialogUnitsToPixelsX(w),
                          DialogUnitsToPixelsY(h));
}

static bool OpenInBackend(Win window) {
    Context& ctx = Ctx();
    WindowRec* r = Rec(window);
    // A window that is already open, or an unknown handle, counts as success, so this returns true
    // without calling the backend again.
    if (!r || r->backendOpen) return true;
    std::string error;
    if (!ctx.backend->openWindow(window, r->text, r->rect, r->owner, &error)) {
        ctx.lastError = "cannot open a window: " + error;
        return false;
    }
    r->backendOpen = true;
    // The whole surface is marked dirty, so the first paint round draws everything before the
    // first present.
    r->dirty = Rect{0, 0, r->rect.Width(), r->rect.Height()};
    return true;
}

static void FocusFirstTabStop(Win dialog);

Win CreateDialogWindow(const DialogTemplate& tpl, Win parent, DialogProc proc, LParam initParam, Win owner) {
    Context& ctx = Ctx();
    if (!EnsureStarted()) return 0;
    // Without kNoPlacement a top-level dialog is placed over its owner below: only its size counts here.
    Rect rect = TemplateRect(tpl, 0, 0, tpl.width, tpl.height);
    // A child dialog uses its template position in parent client coordinates, converted like its
    // size. A kNoPlacement top-level dialog is offset by the template x and y as they stand,
    // without unit conversion.
    if (parent)
        rect = TemplateRect(tpl, tpl.x, tpl.y, tpl.width, tpl.height);
    else if (tpl.style & kNoPlacement)
        rect = rect.Offset(tpl.x, tpl.y);
    // The dialog is created with kVisible so that a child dialog is invalidated in NewWindow;
    // visible is then set to its real value just below.
    const Win dlg = NewWindow(parent, ControlClass::Group, 0, rect, tpl.title ? tpl.title : "", kVisible);
    WindowRec* d = Rec(dlg);
    d->isDialog = true;
    d->proc = proc;
    d->dialogStyle = tpl.style;
    d->visible = parent != 0; // a top-level dialog shows after its initialisation
    if (!parent) {
        // The owner is stored as the owner's top level. DestroyWindow's owned-window search
        // compares against that, and openWindow receives it.
        d->owner = GetTopLevel(owner);
        d->surface.Resize(rect.Width(), rect.Height());
        ctx.topLevels.push_back(dlg);
        if (!(tpl.style & kNoPlacement)) PlaceOverOwner(dlg, owner);
    }
    for (const ControlTemplate& c : tpl.controls) {
        const Rect cr = TemplateRect(tpl, c.x, c.y, c.width, c.height);
        CreateControl(dlg, c.cls, c.id, cr, c.text ? c.text : "", c.style);
    }
    // A non-zero result from InitDialog asks for default focus; a dialog without a procedure
    // counts as asking. The procedure may destroy the dialog, which is checked next.
    const intptr_t wantsFocus = proc ? proc(dlg, Msg::InitDialog, 0, initParam) : 1;
    if (!IsWindow(dlg)) return 0;
    // Only top-level dialogs get first-tab-stop focus; a child dialog leaves focus to its host.
    if (wantsFocus && !parent) FocusFirstTabStop(dlg);
    if (!parent) {
        // The window opens only after initialisation, so the first paint already shows the
        // initialised controls and focus. On failure the dialog is destroyed and lastError holds
        // the reason.
        if (!OpenInBackend(dlg)) {
            DestroyWindow(dlg);
            return 0;
        }
        Rec(dlg)->visible = true;
    }
    return dlg;
}

Win CreateHiddenWindow(std::string_view text) {
    if (!EnsureStarted()) return 0;
    // The window is screen-sized and has style 0, so it is invisible. It is never opened in the
    // backend, so PaintTopLevel and ActiveTopLevel skip it.
    const Win window = NewWindow(0, ControlClass::Group, 0, ScreenRect(), text, 0);
    // Below every other window, where the backend never opens it.
    std::vector<Win>& tops = Ctx().topLevels;
    tops.insert(tops.begin(), window);
    return window;
}

static void CollectSubtree(Win w, std::vector<Win>& out) {
    // Pre-order: each window comes before its children, so Destroy reaches a parent before its
    // descendants.
    out.push_back(w);
    if (WindowRec* r = Rec(w))
        for (Win c : r->children) CollectSubtree(c, out);
}

// Destroys the window and its whole subtree. For a top-level window, each top-level window it owns
// is destroyed first, recursively. Every window in the subtree receives Destroy while its record
// still exists. Only afterwards are the parent link, capture, focus and timers cleared and the
// records erased.
void DestroyWindow(Win window) {
    Context& ctx = Ctx();
    WindowRec* rec = Rec(window);
    if (!rec) return;
    // Owned top-level windows go first, as on the desktop OS.
    if (!rec->parent) {
        std::vector<Win> owned;
        for (Win t : ctx.topLevels)
            if (Rec(t) && Rec(t)->owner == window) owned.push_back(t);
        for (Win t : owned) DestroyWindow(t);
        // Destroy handlers of owned windows may have destroyed this window too, so the record is
        // looked up again.
        rec = Rec(window);
        if (!rec) return;
    }
    std::vector<Win> subtree;
    CollectSubtree(window, subtree);
    for (Win w : subtree)
        if (WindowRec* r = Rec(w); r && r->proc) r->proc(w, Msg::Destroy, 0, 0);
    // Destroy handlers in the subtree may likewise have removed this window.
    rec = Rec(window);
    if (!rec) return;
    if (rec->parent) {
        // The area is invalidated before unlinking, while the window still has a parent to measure
        // from, so what it covered is repainted.
        if (rec->visible) Invalidate(window);
        if (WindowRec* p = Rec(rec->parent)) std::erase(p->children, window);
    } else {
        std::erase(ctx.topLevels, window);
        if (rec->backendOpen) ctx.backend->closeWindow(window);
    }
    for (Win w : subtree) {
        // The capture is dropped without a CaptureChanged message, since its holder is going away.
        if (ctx.capture == w) {
            ctx.capture = 0;
            if (ctx.started) ctx.backend->setCapture(false);
        }
        if (ctx.focus == w) ctx.focus = 0;
        std::erase_if(ctx.timers, [w](const TimerRec& t) { return t.window == w; });
    }
    // With the records erased last, Rec returns null for every handle in the subtree from here on.
    for (Win w : subtree) ctx.windows.erase(w);
}

bool IsWindow(Win window) { return Rec(window) != nullptr; }

void EndDialog(Win dialog, intptr_t result) {
    WindowRec* d = Rec(dialog);
    if (!d) return;
    assert(d->isDialog && "EndDialog() is for dialogs; use DestroyWindow() for other windows");
    // This only marks the dialog. DialogBox's loop sees ended, reads result and then destroys the
    // dialog. If called twice, the later result wins.
    d->ended = true;
    d->result = result;
}

static Win FindItem(Win dialog, int id) {
    WindowRec* d = Rec(dialog);
    if (!d) return 0;
    // Direct non-dialog children are searched first, then nested dialogs depth-first, so a control
    // placed directly in the dialog wins over one with the same id in a nested dialog.
    for (Win c : d->children) {
        WindowRec* r = Rec(c);
        if (!r) continue;
        if (!r->isDialog && r->ctrlId == id) return c;
    }
    for (Win c : d->children)
        if (WindowRec* r = Rec(c); r && r->isDialog)
            if (Win found = FindItem(c, id)) return found;
    return 0;
}

Win GetDlgItem(Win dialog, int id) { return FindItem(dialog, id); }
// A stale handle gives 0.
int GetDlgCtrlID(Win control) { return Rec(control) ? Rec(control)->ctrlId : 0; }
Win GetParent(Win window) { return Rec(window) ? Rec(window)->parent : 0; }
Win GetOwner(Win window) { return Rec(window) ? Rec(window)->owner : 0; }

void SetWindowText(Win window, std::string_view text) {
    WindowRec* r = Rec(window);
    if (!r) return;
    r->text = std::string(text);
    // For a top-level window the text is its title, sent to the backend only once the window is
    // open; the edit rules below don't apply.
    if (!r->parent) {
        if (r->backendOpen) Ctx().backend->setTitle(window, r->text);
        return;
    }
    if (r->cls == ControlClass::Edit) {
        // Text in an edit longer than its limit in bytes is cut with Utf8Prefix. Caret and anchor
        // then collapse to the end, and scrolling returns to the start.
        if (static_cast<int>(r->text.size()) > r->control->limit)
            r->text.resize(Utf8Prefix(r->text, static_cast<size_t>(r->control->limit)));
        r->control->caret = r->control->anchor = static_cast<int>(r->text.size());
        r->control->scroll = 0;
        Invalidate(window);
        NotifyParent(window, kEditChanged); // like the OS: code that sets the text hears about it too
        return;
    }
    // Other controls just repaint, with no notification.
    Invalidate(window);
}

std::string GetWindowText(Win window) { return Rec(window) ? Rec(window)->text : std::string(); }
void SetWindowData(Win window, void* data) {
    if (WindowRec* r = Rec(window)) r->userData = data;
}
void* GetWindowData(Win window) { return Rec(window) ? Rec(window)->userData : nullptr; }

void ShowWindow(Win window, bool show) {
    WindowRec* r = Rec(window);
    // An unchanged state does nothing, so repeated calls don't invalidate.
    if (!r || r->visible == show) return;
    // For child windows, the old area is invalidated while still visible and the new area after
    // showing. Visibility changes of top-level windows invalidate nothing here.
    if (r->parent && r->visible) Invalidate(window);
    r->visible = show;
    if (r->parent && show) Invalidate(window);
    // Hiding drops focus only when the hidden window itself holds it.
    if (!show && Ctx().focus && (Ctx().focus == window)) Ctx().focus = 0;
}

bool IsWindowVisible(Win window) { return Rec(window) && Rec(window)->visible; }

void EnableWindow(Win window, bool enable) {
    WindowRec* r = Rec(window);
    if (!r || r->enabled == enable) return;
    r->enabled = enable;
    // A window being disabled loses focus and capture; ReleaseCapture also sends it
    // CaptureChanged.
    if (!enable && Ctx().focus == window) Ctx().focus = 0;
    if (!enable && Ctx().capture == window) ReleaseCapture();
    if (r->parent) Invalidate(window);
}

bool IsWindowEnabled(Win window) { return Rec(window) && Rec(window)->enabled; }
// A stale handle gives Group.
ControlClass GetControlClass(Win window) { return Rec(window) ? Rec(window)->cls : ControlClass::Group; }

// ============================== messages ==============================

intptr_t SendMessage(Win window, Msg message, WParam wParam, LParam lParam) {
    WindowRec* r = Rec(window);
    // A stale handle or a window without a procedure gives 0.
    if (!r || !r->proc) return 0;
    const intptr_t handled = r->proc(window, message, wParam, lParam);
    // The procedure may destroy the window, so its record is checked again before the dialog
    // defaults apply.
    if (handled || !Rec(window) || !Rec(window)->isDialog) return handled;
    // Defaults of a dialog for what its procedure left alone.
    switch (message) {
    // An unhandled Close on a dialog becomes Command(kIdCancel, kClicked) sent to the dialog
    // itself, the same message Escape produces in HandleKey.
    case Msg::Close: SendMessage(window, Msg::Command, MakeWParam(kIdCancel, kClicked), 0); return 1;
    case Msg::EraseBackground:
        // wParam carries a pointer to the Canvas that PaintTree passes with EraseBackground.
        FillRect(*reinterpret_cast<Canvas*>(wParam), GetClientRect(window), kFaceColor);
        return 1;
    default: return 0;
    }
}

bool PostMessage(Win window, Msg message, WParam wParam, LParam lParam) {
    if (!Rec(window)) return false;
    // Step delivers posted messages in order, one per Step, ahead of backend events. If the window
    // is destroyed meanwhile, SendMessage finds no record and drops the message.
    Ctx().posted.push_back(Posted{window, message, wParam, lParam});
    return true;
}

void NotifyParent(Win control, uint16_t code) {
    WindowRec* r = Rec(control);
    if (!r) return;
    // notifyTarget overrides the parent, letting a drop-down list report to its combo. wParam
    // holds the control id and code; lParam holds the control's handle.
    Win target = r->control->notifyTarget ? r->control->notifyTarget : r->parent;
    SendMessage(target, Msg::Command, MakeWParam(r->ctrlId, code), static_cast<LParam>(control));
}

// ============================== timers ==============================

uint32_t TickCount() {
    // Without a backend the tick count is 0.
    if (!EnsureStarted()) return 0;
    return Ctx().backend->now();
}

bool SetTimer(Win window, uint32_t id, uint32_t periodMs) {
    Context& ctx = Ctx();
    if (!Rec(window) || !EnsureStarted()) return false;
    // A period of 0 counts as 1 ms, so the next due time always lies after now.
    const uint32_t due = ctx.backend->now() + std::max<uint32_t>(periodMs, 1);
    // The same window and id restarts the existing timer rather than adding a second one.
    for (TimerRec& t : ctx.timers)
        if (t.window == window && t.id == id) {
            t.period = periodMs, t.due = due;
            return true;
        }
    ctx.timers.push_back(TimerRec{window, id, periodMs, due});
    return true;
}

bool KillTimer(Win window, uint32_t id) {
    // Returns true when a timer was removed.
    return std::erase_if(Ctx().timers, [&](const TimerRec& t) { return t.window == window && t.id == id; }) > 0;
}

// Fires the most overdue timer, if any; true when one fired.
static bool FireDueTimer() {
    Context& ctx = Ctx();
    const uint32_t now = ctx.backend->now();
    TimerRec* best = nullptr;
    for (TimerRec& t : ctx.timers)
        if (static_cast<int32_t>(now - t.due) >= 0 && (!best || static_cast<int32_t>(best->due - t.due) > 0)) best = &t;
    if (!best) return false;
    // Like the OS, a late timer fires once, then keeps its period from now.
    best->due = now + std::max<uint32_t>(best->period, 1);
    // Window and id are copied because the Timer handler may set or kill timers, which can leave
    // best pointing at a moved or erased element.
    const Win w = best->window;
    const uint32_t id = best->id;
    SendMessage(w, Msg::Timer, id, 0);
    return true;
}

static int MillisToNextTimer() {
    Context& ctx = Ctx();
    if (ctx.timers.empty()) return -1;
    const uint32_t now = ctx.backend->now();
    int best = INT32_MAX;
    // The result is the time until the earliest due timer, 0 for an overdue one. With no timers it
    // is -1, which RunLoop passes straight to nextEvent as its wait.
    for (const TimerRec& t : ctx.timers) best = std::min(best, std::max(0, static_cast<int32_t>(t.due - now)));
    return best;
}

// ============================== input ==============================

void SetCapture(Win window) {
    Context& ctx = Ctx();
    if (!Rec(window)) return;
    const Win old = ctx.capture;
    // Capture is updated before CaptureChanged goes to the previous holder, so that handler
    // already sees the new holder. Capturing the same window again sends nothing.
    ctx.capture = window;
    if (old && old != window) SendMessage(old, Msg::CaptureChanged, 0, 0);
    if (ctx.started) ctx.backend->setCapture(true);
}

void ReleaseCapture() {
    Context& ctx = Ctx();
    const Win old = ctx.capture;
    if (!old) return;
    // Capture is cleared before the message, so the old holder's handler sees no capture.
    ctx.capture = 0;
    if (ctx.started) ctx.backend->setCapture(false);
    SendMessage(old, Msg::CaptureChanged, 0, 0);
}

Win GetCapture() { return Ctx().capture; }

void SetFocus(Win window) {
    Context& ctx = Ctx();
    // SetFocus(0) clears the focus; a stale handle is ignored.
    if (window && !Rec(window)) return;
    const Win old = ctx.focus;
    if (old == window) return;
    // Focus is updated before either message. KillFocus carries the new window in wParam and
    // SetFocus carries the old one.
    ctx.focus = window;
    if (old) SendMessage(old, Msg::KillFocus, window, 0);
    if (window) {
        // The focused window is remembered on its top level so that DialogBox can restore focus
        // when a modal dialog closes.
        if (WindowRec* top = Rec(GetTopLevel(window))) top->lastFocus = window;
        SendMessage(window, Msg::SetFocus, old, 0);
    }
}

Win GetFocus() { return Ctx().focus; }

void SetCursor(const Cursor& cursor) {
    Context& ctx = Ctx();
    ctx.cursor = cursor;
    if (ctx.started) ctx.backend->setCursor(cursor);
}

Cursor GetCursor() { return Ctx().cursor; }

static bool TakesFocus(const WindowRec* r) {
    // Dialogs never take focus themselves; CollectTabStops descends into them instead.
    return r && r->visible && r->enabled && (r->style & kTabStop) && !r->isDialog;
}

// Tab stops below w in tree order; w itself may still be hidden (a dialog being created).
static void CollectTabStops(Win w, std::vector<Win>& out) {
    WindowRec* r = Rec(w);
    if (!r) return;
    // Stops are collected in child order. A visible, enabled nested dialog contributes its stops
    // in place; a hidden or disabled one hides all of its stops.
    for (Win c : r->children) {
        WindowRec* cr = Rec(c);
        if (!cr) continue;
        if (cr->isDialog) {
            if (cr->visible && cr->enabled) CollectTabStops(c, out);
        } else if (TakesFocus(cr))
            out.push_back(c);
    }
}

static void FocusFirstTabStop(Win dialog) {
    std::vector<Win> stops;
    CollectTabStops(dialog, stops);
    if (!stops.empty()) SetFocus(stops.front());
}

static void MoveFocus(Win top, bool backwards) {
    std::vector<Win> stops;
    CollectTabStops(top, stops);
    if (stops.empty()) return;
    auto it = std::find(stops.begin(), stops.end(), Ctx().focus);
    // If the focus is not among the stops, the start is the last stop for Tab and the first for
    // Shift+Tab, so the step lands on the first or the last. Example with 3 stops: forward gives i
    // = 2, then (2+1)%3 = 0; backward gives 0, then (0+3−1)%3 = 2.
    size_t i = it == stops.end() ? (backwards ? 0 : stops.size() - 1) : static_cast<size_t>(it - stops.begin());
    i = backwards ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
    const Win next = stops[i];
    SetFocus(next);
    // Tabbing into an edit selects its whole text.
    if (Rec(next)->cls == ControlClass::Edit) EditSetSelection(next, 0, -1);
}

static Win DefaultButton(Win w) {
    WindowRec* r = Rec(w);
    if (!r) return 0;
    // This returns the first visible, enabled kDefaultButton in tree order, searching nested
    // dialogs depth-first where they stand.
    for (Win c : r->children) {
        WindowRec* cr = Rec(c);
        if (!cr) continue;
        if (cr->isDialog) {
            if (Win found = DefaultButton(c)) return found;
        } else if ((cr->style & kDefaultButton) && cr->visible && cr->enabled) {
            return c;
        }
    }
    return 0;
}

// The deepest visible, enabled child at p (top-level client coordinates) that takes the
// mouse; statics without kNotify let it through to their parent. Returns the window and
// the point in its client coordinates.
static Win HitTest(Win w, Point p, Point* local) {
    WindowRec* r = Rec(w);
    // Children run bottom to top, so reverse iteration finds the topmost child at p first. At
    // every level, p and the child rects share the parent's client coordinates.
    for (auto it = r->children.rbegin(); it != r->children.rend(); ++it) {
        WindowRec* c = Rec(*it);
        if (!c || !c->visible || !c->rect.Contains(p)) continue;
        const Point inner{p.x - c->rect.left, p.y - c->rect.top};
        if (c->isDialog) {
            // A disabled nested dialog swallows the click rather than passing it to whatever lies
            // beneath.
            if (!c->enabled) return 0;
            return HitTest(c->id, inner, local);
        }
        // A static without kNotify is transparent, so a lower sibling or the parent gets the
        // point.
        if (c->cls == ControlClass::Static && !(c->style & kNotify)) continue;
        if (!c->enabled) return 0; // a disabled control swallows the click
        *local = inner;
        return c->id;
    }
    *local = p;
    return w;
}

Win ActiveTopLevel() {
    const auto& tops = Ctx().topLevels;
    // The search runs from the top down. The hidden window from CreateHiddenWindow and owners
    // disabled by DialogBox are skipped.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        if (WindowRec* r = Rec(*it); r && r->visible && r->enabled) return *it;
    return 0;
}

static void HandleKey(const BackendEvent& e) {
    Context& ctx = Ctx();
    WindowRec* top = Rec(e.window);
    if (!top || !top->enabled) return;
    // The focus counts only if it lies inside the top level the key arrived for; otherwise the top
    // level itself receives the key.
    const Win focus = (ctx.focus && GetTopLevel(ctx.focus) == e.window) ? ctx.focus : 0;
    WindowRec* f = Rec(focus);
    // While a combo's drop-down is open, Tab, Escape and Return skip navigation and reach the
    // combo as KeyDown.
    const bool comboOpen = f && f->cls == ControlClass::Combo && f->control->dropList;
    if (!comboOpen) {
        switch (e.key) {
        // Tab moves the focus within the whole top level; Shift reverses the direction.
        case Key::Tab: MoveFocus(e.window, (e.keyFlags & kKeyShift) != 0); return;
        case Key::Escape:
            // On a dialog, Escape acts as Cancel. On other windows it is dropped and never becomes
            // KeyDown.
            if (top->isDialog) SendMessage(e.window, Msg::Command, MakeWParam(kIdCancel, kClicked), 0);
            return;
        case Key::Return: {
            // Return on a focused push, icon or owner-draw button clicks it, even in a window that
            // is not a dialog.
            if (f && (f->cls == ControlClass::PushButton || f->cls == ControlClass::IconButton ||
                      f->cls == ControlClass::OwnerDrawButton)) {
                NotifyParent(focus, kClicked);
                return;
            }
            // In a window that is not a dialog, Return falls through to KeyDown.
            if (!top->isDialog) break;
            const Win def = DefaultButton(e.window);
            // In a dialog, Return clicks the default button, or sends Command(kIdOk) when there is
            // none.
            if (def)
                NotifyParent(def, kClicked);
            else
                SendMessage(e.window, Msg::Command, MakeWParam(kIdOk, kClicked), 0);
            return;
        }
        default: break;
        }
    }
    // wParam carries the key and lParam the modifier flags.
    if (focus)
        SendMessage(focus, Msg::KeyDown, static_cast<WParam>(e.key), e.keyFlags);
    else
        SendMessage(e.window, Msg::KeyDown, static_cast<WParam>(e.key), e.keyFlags);
}

static void HandleText(const BackendEvent& e) {
    Context& ctx = Ctx();
    WindowRec* top = Rec(e.window);
    if (!top || !top->enabled) return;
    // If the focus lies in another top level, the characters go to this top level itself.
    const Win target = (ctx.focus && GetTopLevel(ctx.focus) == e.window) ? ctx.focus : e.window;
    const std::string& s = e.text;
    for (size_t i = 0; i < s.size();) {
        // NextCodepoint advances i past one UTF-8 sequence, so one Char message goes out per
        // codepoint.
        SendMessage(target, Msg::Char, NextCodepoint(s, i), 0);
        // A Char handler may destroy the target; the remaining characters are then dropped.
        if (!Rec(target)) return;
    }
}

static void HandleMouse(const BackendEvent& e) {
    Context& ctx = Ctx();
    WindowRec* top = Rec(e.window);
    if (!top) return;
    Win target = 0;
    Point local{e.x, e.y};
    // While capture is held, every mouse event goes to the holder, whatever the position and
    // whether or not its top level is enabled.
    if (ctx.capture) {
        target = ctx.capture;
        const Point o = OffsetInTopLevel(target);
        const WindowRec* ctop = Rec(GetTopLevel(target));
        // The capture may belong to another top-level window: go through the screen.
        const Point screen{e.x + top->rect.left, e.y + top->rect.top};
        // Example: an event at (10,10) in a top level at screen (100,100) is screen point
        // (110,110). For a capture holder at offset (20,30) in a top level at (300,50), local is
        // (110−300−20, 110−50−30) = (−210,30). Negative coordinates are possible.
        local = {screen.x - ctop->rect.left - o.x, screen.y - ctop->rect.top - o.y};
    } else {
        // Without capture, a top level that a modal dialog has disabled ignores the mouse.
        if (!top->enabled) return; // disabled by a modal dialog
        target = HitTest(e.window, Point{e.x, e.y}, &local);
        if (!target) return;
    }
    uint32_t flags = e.keyFlags;
    Msg m = Msg::MouseMove;
    switch (e.kind) {
    case BackendEvent::Kind::MouseDown:
        // Button 1 is left and 2 is right; other buttons are dropped. The button flag is added
        // only on press; a release carries just e.keyFlags.
        if (e.button == 1)
            m = Msg::LButtonDown, flags |= kKeyLButton;
        else if (e.button == 2)
            m = Msg::RButtonDown, flags |= kKeyRButton;
        else
            return;
        break;
    case BackendEvent::Kind::MouseUp:
        if (e.button == 1)
            m = Msg::LButtonUp;
        else if (e.button == 2)
            m = Msg::RButtonUp;
        else
            return;
        break;
    case BackendEvent::Kind::Wheel:
        // The wheel delta goes into the high 16 bits as a uint16, with the flags below it.
        // Example: a delta of −120 is stored as 0xFF88.
        SendMessage(target, Msg::MouseWheel, flags | static_cast<WParam>(static_cast<uint16_t>(e.wheel)) << 16,
                    PackPoint(local.x, local.y));
        return;
    default: break;
    }
    // Moves and button events carry the local point packed in lParam.
    SendMessage(target, m, flags, PackPoint(local.x, local.y));
}

// ============================== painting ==============================

static void PaintTree(Win w, const Canvas& c) {
    WindowRec* r = Rec(w);
    if (!r || !c.Valid()) return;
    // Each window paints on its own copy of the canvas, so a handler changing it does not affect
    // its siblings.
    Canvas mine = c;
    // Dialogs erase their background before painting; SendMessage's dialog default fills it when
    // the procedure doesn't.
    if (r->isDialog) SendMessage(w, Msg::EraseBackground, reinterpret_cast<WParam>(&mine), 0);
    SendMessage(w, Msg::Paint, reinterpret_cast<WParam>(&mine), 0);
    // Paint handlers may destroy the window, so its record is looked up again.
    r = Rec(w);
    if (!r) return;
    // The child list is copied because paint handlers may add or remove children.
    const std::vector<Win> children = r->children;
    for (Win child : children) {
        WindowRec* cr = Rec(child);
        if (!cr || !cr->visible) continue;
        Canvas cc = c;
        cc.originX = c.originX + cr->rect.left;
        cc.originY = c.originY + cr->rect.top;
        // Example: parent origin (10,20) and a child at (50,60) sized 80×70 give the child origin
        // (60,80), with the clip narrowed to the parent clip ∩ (60,80)–(140,150).
        cc.clip = Intersect(c.clip, cr->rect.Offset(c.originX, c.originY));
        // A fully clipped child is skipped together with its whole subtree.
        if (!cc.clip.Empty()) PaintTree(child, cc);
    }
}

static void PaintTopLevel(Win top) {
    WindowRec* r = Rec(top);
    if (!r || !r->backendOpen || !r->visible) return;
    // The dirty rect is clipped to the surface and cleared before painting, so invalidations made
    // while painting wait for the next round rather than being lost.
    const Rect d = Intersect(r->dirty, Rect{0, 0, r->surface.width, r->surface.height});
    r->dirty = {};
    if (d.Empty()) return;
    PaintTree(top, Canvas{&r->surface, 0, 0, d});
    // The record is looked up again because painting may have destroyed the window.
    if (WindowRec* again = Rec(top)) again->needsPresent = true;
}

static void PresentIfNeeded(Win top) {
    WindowRec* r = Rec(top);
    if (r && r->needsPresent && r->backendOpen && r->visible) {
        // The flag is cleared before presenting; the surface goes to the backend only after
        // something drew into it or an Expose asked for it.
        r->needsPresent = false;
        Ctx().backend->present(top, r->surface);
    }
}

static void PaintAndPresent() {
    Context& ctx = Ctx();
    // The list is copied because paint handlers can create or destroy top-level windows. Every top
    // level is painted, bottom to top, before any is presented.
    const std::vector<Win> tops = ctx.topLevels;
    for (Win t : tops) PaintTopLevel(t);
    for (Win t : ctx.topLevels) PresentIfNeeded(t);
}

void UpdateWindow(Win window) {
    // The window's top level is painted and presented at once, outside the loop, when it has dirty
    // areas or pending drawing.
    const Win top = GetTopLevel(window);
    PaintTopLevel(top);
    PresentIfNeeded(top);
}

Canvas GetCanvas(Win window) {
    WindowRec* top = Rec(GetTopLevel(window));
    if (!top) return {};
    const Point o = OffsetInTopLevel(window);
    // The caller draws straight into the surface outside PaintTree, so a present is flagged.
    // Drawing is clipped to the window's visible area, and the dirty rect is left as it was.
    top->needsPresent = true;
    return Canvas{&top->surface, o.x, o.y, VisibleRectInTopLevel(window)};
}

const Surface* GetSurface(Win topLevel) {
    WindowRec* r = Rec(topLevel);
    // Child windows have no surface of their own, so they give null.
    return r && !r->parent ? &r->surface : nullptr;
}

// ============================== the loop ==============================

static void Dispatch(const BackendEvent& e) {
    switch (e.kind) {
    case BackendEvent::Kind::MouseMove:
    case BackendEvent::Kind::MouseDown:
    case BackendEvent::Kind::MouseUp:
    case BackendEvent::Kind::Wheel: HandleMouse(e); break;
    case BackendEvent::Kind::KeyDown: HandleKey(e); break;
    case BackendEvent::Kind::Text: HandleText(e); break;
    case BackendEvent::Kind::Close:
        // A Close from the backend is ignored on a disabled window, so the owner of a modal dialog
        // cannot be closed through it.
        if (WindowRec* r = Rec(e.window); r && r->enabled) SendMessage(e.window, Msg::Close, 0, 0);
        break;
    case BackendEvent::Kind::Expose:
        // Expose re-presents the existing surface without repainting it.
        if (WindowRec* r = Rec(e.window)) r->needsPresent = true;
        break;
    default: break;
    }
}

// One round of work without waiting; false when there was nothing to do.
static bool Step() {
    Context& ctx = Ctx();
    // Work is taken in priority order: one posted message, else one backend event, else painting,
    // presenting and at most one due timer. Timers therefore fire only when the queue and input
    // are empty, after painting.
    if (!ctx.posted.empty()) {
        const Posted p = ctx.posted.front();
        ctx.posted.pop_front();
        SendMessage(p.window, p.message, p.wParam, p.lParam);
        return true;
    }
    BackendEvent e = ctx.backend->nextEvent(0);
    if (e.kind != BackendEvent::Kind::None) {
        Dispatch(e);
        return true;
    }
    PaintAndPresent();
    return FireDueTimer();
}

void PumpMessages() {
    // Runs Step until it reports nothing left to do.
    if (!EnsureStarted()) return;
    // The last, idle Step() has painted and presented.
    while (Step()) {}
}

// Runs until `done`; waits for input or the next timer when idle.
static void RunLoop(const std::function<bool()>& done) {
    Context& ctx = Ctx();
    // done is checked before each Step and again before waiting, so an EndDialog from a handler
    // ends the loop without blocking.
    while (!done()) {
        if (Step()) continue;
        if (done()) break;
        // The wait lasts at most until the next timer is due.
        BackendEvent e = ctx.backend->nextEvent(MillisToNextTimer());
        if (e.kind == BackendEvent::Kind::Starved) {
            // Headless input ran out: end the innermost dialog rather than wait forever.
            const Win top = ActiveTopLevel();
            std::fprintf(stderr, "desktop: headless input ran out; closing \"%s\"\n",
                         top ? Rec(top)->text.c_str() : "");
            // A dialog is ended with kDialogFailed; for any other window the loop stops.
            if (top && Rec(top)->isDialog)
                EndDialog(top, kDialogFailed);
            else
                break;
            continue;
        }
        Dispatch(e);
    }
}

intptr_t DialogBox(const DialogTemplate& tpl, Win owner, DialogProc proc, LParam initParam) {
    Context& ctx = Ctx();
    if (!EnsureStarted()) return kDialogFailed;
    ctx.lastError.clear();
    const Win ownerTop = GetTopLevel(owner);
    // Only an owner that was enabled gets disabled and later re-enabled. Nested modal dialogs
    // sharing an owner therefore leave the outer dialog's disable in place.
    const bool ownerWasEnabled = ownerTop && IsWindowEnabled(ownerTop);
    const Win dlg = CreateDialogWindow(tpl, 0, proc, initParam, owner);
    if (!dlg) return kDialogFailed;
    // The owner is disabled only after creation succeeds, so a failed creation leaves it
    // untouched.
    if (ownerWasEnabled) EnableWindow(ownerTop, false);
    ++ctx.modalDepth;
    RunLoop([dlg] { return !IsWindow(dlg) || Rec(dlg)->ended; });
    --ctx.modalDepth;
    // The result is read before the dialog is destroyed; it is 0 if the procedure destroyed the
    // dialog itself.
    const intptr_t result = IsWindow(dlg) ? Rec(dlg)->result : 0;
    // The owner is re-enabled before the dialog is destroyed and before focus is restored.
    if (ownerWasEnabled && IsWindow(ownerTop)) EnableWindow(ownerTop, true);
    DestroyWindow(dlg);
    if (ownerWasEnabled && IsWindow(ownerTop)) {
        // Focus returns to the control the owner last had focused. Focus changes inside the dialog
        // were recorded on the dialog, not on the owner.
        if (WindowRec* o = Rec(ownerTop); o && o->lastFocus && IsWindow(o->lastFocus)) SetFocus(o->lastFocus);
    }
    return result;
}

} // namespace desk
