// desktop.h - the desktop layer: top-level windows and modal dialogs built from
// templates, child controls, messages, timers, mouse capture, cursors, focus and keys.
//
// One instance per process: the plug-in and the host link the same shared library and
// so see one window system. All state lives in one context inside the library; the
// backend (SDL2 for a real display, headless for tests) only delivers input and time
// and presents the windows' surfaces.
//
// Index:
//   [basics]     window handles, messages, parameters packing
//   [backend]    choosing and starting a backend; "no display" errors
//   [templates]  dialog and control templates
//   [windows]    dialogs, modal loop, geometry, text, data, enable and show
//   [messages]   send, post, pump
//   [timers]     timers and the layer's clock
//   [input]      capture, focus, cursors
//   [painting]   invalidation and direct drawing
//   [controls]   control-specific operations
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/desktop/draw.h"

namespace desk {

// ---- [basics] ----

// A window handle: 0 is none; handles are never reused, so a stale one is simply invalid.
using Win = uint32_t;
using WParam = uintptr_t;
using LParam = intptr_t;

enum class Msg : uint32_t {
    InitDialog = 1,  // lParam: the creation parameter; return 1 to let the layer set the first focus
    Destroy,         // the window is going away
    Close,           // the user asked to close (window manager, Alt-F4); dialogs default to Cancel
    EraseBackground, // wParam: Canvas*; return non-zero when the background was painted
    Paint,           // wParam: Canvas* clipped to the area to repaint
    CtlColorStatic,  // wParam: Brush* (in: parent background, out: the static's brush); lParam: the static
    DrawItem,        // lParam: DrawItemInfo*; return non-zero when drawn
    Command,         // wParam: id | code << 16; lParam: the control (0 for keys and menus)
    Notify,          // wParam: id | code << 16; lParam: a message-specific record
    Timer,           // wParam: timer id
    MouseMove,       // wParam: key flags; lParam: client point (PackPoint)
    LButtonDown,
    LButtonUp,
    RButtonDown,
    RButtonUp,
    MouseWheel, // wParam: key flags | signed steps << 16 (up is positive); lParam: client point
    KeyDown,    // wParam: Key; lParam: key flags
    Char,       // wParam: a Unicode code point
    SetFocus,
    KillFocus,
    CaptureChanged, // the window lost the mouse capture
    User = 0x400,   // first message number free for dialogs' own use
};

// Key flags of mouse and key messages.
enum KeyFlags : uint32_t {
    kKeyLButton = 0x0001,
    kKeyRButton = 0x0002,
    kKeyShift = 0x0004,
    kKeyControl = 0x0008,
    kKeyAlt = 0x0020,
};

enum class Key : uint32_t {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    PageUp = 0x100,
    PageDown,
    End,
    Home,
    Left,
    Up,
    Right,
    Down,
    Delete,
    F4,
};

// Notification codes of Command messages.
enum Notification : uint16_t {
    kClicked = 0,          // button, or a key that stands for one
    kSelectionChanged = 1, // combo box and list box: the user picked another entry
    kDoubleClicked = 2,    // list box
    kEditChanged = 0x300,  // edit box text changed, by the user or by SetWindowText
};

// Command ids that the dialog manager sends for Enter and Escape.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

constexpr uint16_t LoWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HiWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
constexpr WParam MakeWParam(int lo, int hi) {
    return static_cast<WParam>(static_cast<uint16_t>(lo)) | static_cast<WParam>(static_cast<uint16_t>(hi)) << 16;
}
// Client points travel as two signed 16-bit halves: x low, y high.
constexpr LParam PackPoint(int x, int y) {
    return static_cast<LParam>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                               static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
}
constexpr Point UnpackPoint(LParam l) {
    return {static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF)};
}

// The host's window travels through the plug-in interface as an opaque pointer.
inline Win WinFromPlatformData(void* data) { return static_cast<Win>(reinterpret_cast<uintptr_t>(data)); }
inline void* PlatformDataFromWin(Win window) { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

// Dialog procedures return non-zero for a message they handled; window procedures
// of controls have the same shape.
using DialogProc = intptr_t (*)(Win window, Msg message, WParam wParam, LParam lParam);

// What an owner-drawn button asks its parent to draw.
enum DrawItemState : uint32_t { kItemPressed = 1, kItemFocused = 2, kItemDisabled = 4 };
struct DrawItemInfo {
    int controlId;
    Win control;
    Canvas canvas;  // in the control's client coordinates
    Rect rect;      // the control's client rectangle
    uint32_t state; // DrawItemState
};

// ---- [backend] ----

// Which backend runs the windows: "headless" when ONDEX_DESKTOP=headless (or chosen
// here), else "sdl2" when DISPLAY or WAYLAND_DISPLAY is set, else none.
// Must be called before the first window; returns false for an unknown name.
DESK_API bool SelectBackend(std::string_view name);
// Starts the backend on first need; false when there is no display (see LastError).
DESK_API bool DisplayAvailable();
// "headless", "sdl2", or "" before start or without a display.
DESK_API const char* BackendName();
// The reason of the last failure to start or to open a window, e.g. "no display available";
// DialogBox clears it first, so after a kDialogFailed it tells a window that could not
// open (set) from a dialog ended by running out of headless input (empty).
DESK_API std::string LastError();
// The usual one-line complaint of a caller that needed a window for `what`:
// "Ondex: no display available for <what>" on stderr.
DESK_API void ReportNoDisplay(std::string_view what);
// Closes every window and stops the backend (tests; the host at exit).
DESK_API void Shutdown();

// ---- [templates] ----

enum class ControlClass : uint8_t {
    PushButton,      // text button; kDefaultButton makes it the one Enter presses
    IconButton,      // button showing a picture (SetButtonIcon)
    OwnerDrawButton, // button drawn by its parent through Msg::DrawItem
    Static,          // text, picture (SetStaticPicture) or, invisible, a mere rectangle
    Edit,            // single-line edit box
    Combo,           // drop-down list of strings
    ListBox,         // scrolling list of strings
    Group,           // a child dialog area (file dialog extensions)
};

enum ControlStyle : uint32_t {
    kVisible = 1 << 0,
    kDisabled = 1 << 1,
    kTabStop = 1 << 2,
    kDefaultButton = 1 << 3,
    kDigitsOnly = 1 << 4, // edit: only 0-9 can be typed
    kBorder = 1 << 5,
    kTextLeft = 0, // static text alignment
    kTextCentre = 1 << 6,
    kTextRight = 1 << 7,
    kNotify = 1 << 8, // static: clicks reach the parent as Command kClicked
    kSunken = 1 << 9, // static: a sunken frame around it
};

struct ControlTemplate {
    ControlClass cls;
    int id;
    int x, y, width, height; // in the dialog's units (see DialogTemplate::dialogUnits)
    const char* text;
    uint32_t style; // ControlStyle
};

enum DialogStyle : uint32_t {
    kDialogUnits = 1 << 0, // sizes are dialog units of the dialog font, else pixels
    kSystemMenu = 1 << 1,  // the dialog has a system menu (affects PlaceOverOwner)
    kNoPlacement = 1 << 2, // leave the dialog where the template says, relative to the screen
};

struct DialogTemplate {
    const char* title;
    int width, height; // client area, in the dialog's units
    uint32_t style;    // DialogStyle
    std::span<const ControlTemplate> controls;
    int x = 0, y = 0; // screen position with kNoPlacement
};

// Dialog units of the dialog font: 4 units are 6 pixels across, 8 units 13 pixels down.
constexpr int kBaseUnitX = 6, kBaseUnitY = 13;
constexpr int DialogUnitsToPixelsX(int units) { return (units * kBaseUnitX + 2) / 4; }
constexpr int DialogUnitsToPixelsY(int units) { return (units * kBaseUnitY + 4) / 8; }

// ---- [windows] ----

// Result of a modal dialog that could not run: no display, or the headless input ran out.
constexpr intptr_t kDialogFailed = -1;

// Runs a modal dialog: the owner's top-level window is disabled until EndDialog.
// The proc receives Msg::InitDialog with initParam. Returns EndDialog's result, or
// kDialogFailed (see LastError) when no window could be opened.
DESK_API intptr_t DialogBox(const DialogTemplate& tpl, Win owner, DialogProc proc, LParam initParam);
// A modeless dialog: a top-level window (parent 0) or, with a parent, a child dialog
// inside it. Returns 0 when no window could be opened.
DESK_API Win CreateDialogWindow(const DialogTemplate& tpl, Win parent, DialogProc proc, LParam initParam,
                                Win owner = 0);
// A top-level window that never shows: a program without a window of its own owns its
// dialogs through it, and its text names the document they work on. It covers the screen,
// so dialogs are placed over it as over the desktop. 0 without a display.
DESK_API Win CreateHiddenWindow(std::string_view text);
// Ends the modal loop of a dialog with `result`; the dialog is destroyed by DialogBox.
DESK_API void EndDialog(Win dialog, intptr_t result);
// Destroys a window, its children and the top-level windows it owns.
DESK_API void DestroyWindow(Win window);
DESK_API bool IsWindow(Win window);

// A child window of a dialog from code, in the parent's client pixels.
DESK_API Win CreateControl(Win parent, ControlClass cls, int id, const Rect& rect, std::string_view text,
                           uint32_t style);

DESK_API Win GetDlgItem(Win dialog, int id); // searches child dialogs too
DESK_API int GetDlgCtrlID(Win control);
DESK_API Win GetParent(Win window); // 0 for top-level windows
DESK_API Win GetOwner(Win window);  // top-level windows only
DESK_API Win GetTopLevel(Win window);

DESK_API Rect GetClientRect(Win window); // (0, 0, width, height)
// Child windows: in the parent's client coordinates; top-level windows: on the screen.
DESK_API Rect GetWindowRect(Win window);
DESK_API void MoveWindow(Win window, const Rect& rect);
// Client point of `window` to client point of `to` (0: the screen).
DESK_API Point MapPoint(Win window, Win to, Point p);
DESK_API Rect ScreenRect();
// Width of a caption button of a window frame: dialogs are placed that far left of centre.
// Our windows have no frame of their own, so only placement uses it.
constexpr int kCaptionButtonWidth = 24;
// Places a top-level dialog over its owner (the screen when none): centred, then moved
// left by a caption button's width (two thirds of it without a system menu), its top a
// third of the free height below the owner's top, kept within the screen.
DESK_API void PlaceOverOwner(Win dialog, Win owner);
// Centres a top-level window over its owner (the screen when none), never above or left
// of the screen's origin: where file dialogs go.
DESK_API void CentreOverOwner(Win window, Win owner);
// Puts a top-level window above the others (a progress box during a long job).
DESK_API void BringWindowToTop(Win window);

DESK_API void SetWindowText(Win window, std::string_view text);
DESK_API std::string GetWindowText(Win window);
DESK_API void SetWindowData(Win window, void* data);
DESK_API void* GetWindowData(Win window);
DESK_API void ShowWindow(Win window, bool show);
DESK_API bool IsWindowVisible(Win window);
DESK_API void EnableWindow(Win window, bool enable);
DESK_API bool IsWindowEnabled(Win window);
DESK_API ControlClass GetControlClass(Win window); // Group for dialogs

// ---- [messages] ----

DESK_API intptr_t SendMessage(Win window, Msg message, WParam wParam, LParam lParam);
// Queued for the window's loop, delivered in the order posted. False for a bad window.
DESK_API bool PostMessage(Win window, Msg message, WParam wParam, LParam lParam);
// Delivers everything pending (posted messages, input, due timers, paints) without
// waiting. Modeless windows and tests drive the layer with it.
DESK_API void PumpMessages();

// ---- [timers] ----

// Starts or restarts timer `id` of the window: Msg::Timer every `periodMs`, counted from now.
DESK_API bool SetTimer(Win window, uint32_t id, uint32_t periodMs);
DESK_API bool KillTimer(Win window, uint32_t id);
// Milliseconds of the layer's clock: real time with SDL2, the fake clock when headless.
DESK_API uint32_t TickCount();

// ---- [input] ----

// Mouse messages go to `window` wherever the pointer is, until ReleaseCapture.
DESK_API void SetCapture(Win window);
DESK_API void ReleaseCapture();
DESK_API Win GetCapture();
DESK_API void SetFocus(Win window);
DESK_API Win GetFocus();

enum class CursorShape : uint8_t { Arrow, Wait, Picture };
struct Cursor {
    CursorShape shape = CursorShape::Arrow;
    const Picture* picture = nullptr; // with CursorShape::Picture; must outlive its use
};
DESK_API void SetCursor(const Cursor& cursor);
DESK_API Cursor GetCursor();

// ---- [painting] ----

// Marks the window's area (or r, in its client coordinates) for repainting.
DESK_API void Invalidate(Win window, const Rect* r = nullptr);
// Repaints what is invalid in the window's top-level window now.
DESK_API void UpdateWindow(Win window);
// A canvas for drawing on the window outside of Msg::Paint, clipped to the window.
// What is drawn is shown at the next present and lasts until the area is repainted.
DESK_API Canvas GetCanvas(Win window);
// The pixels of a top-level window as last painted (tests, screenshots).
DESK_API const Surface* GetSurface(Win topLevel);

// ---- [controls] ----

DESK_API void SetButtonIcon(Win button, const Picture* picture); // picture must outlive the button
DESK_API void SetStaticPicture(Win control, const Picture* picture);
DESK_API bool IsButtonPressed(Win button);

DESK_API int ComboAddString(Win combo, std::string_view text); // returns the new index
DESK_API void ComboReset(Win combo);
DESK_API int ComboCount(Win combo);
DESK_API void ComboSetSelection(Win combo, int index); // -1: none; no notification
DESK_API int ComboGetSelection(Win combo);
DESK_API std::string ComboGetText(Win combo, int index);
DESK_API bool ComboIsOpen(Win combo);
DESK_API void ComboSetVisibleRows(Win combo, int rows);

DESK_API int ListAddString(Win list, std::string_view text);
DESK_API void ListReset(Win list);
DESK_API int ListCount(Win list);
DESK_API void ListSetSelection(Win list, int index); // scrolls it into view; no notification
DESK_API int ListGetSelection(Win list);
DESK_API std::string ListGetText(Win list, int index);
DESK_API int ListTopIndex(Win list);

DESK_API void EditSetSelection(Win edit, int start, int end); // byte offsets; end -1: to the end
DESK_API void EditGetSelection(Win edit, int* start, int* end);
DESK_API void EditSetLimit(Win edit, int maxBytes);

} // namespace desk
