// SDL2 backend: one SDL window per top-level window, our RGBA surface copied onto its
// window surface at present, real input and cursors, time from SDL's tick counter.
// With sdl2_calls, the only files of the layer that know SDL.
#include <unordered_map>

#include "platform/desktop/desktop_internal.h"
#include "platform/desktop/sdl2_calls.h"

namespace desk {

namespace {

// Maps our window ids to SDL windows and SDL's numeric window ids back to ours; OpenWindow and
// CloseWindow update both maps together, so events can find their window.
struct Sdl2Data {
    bool running = false;
    std::unordered_map<Win, SDL_Window*> windows;
    std::unordered_map<uint32_t, Win> bySdlId;
    SDL_Cursor* arrow = nullptr;
    SDL_Cursor* wait = nullptr;
    // custom is the cursor built from customPicture; a request with the same picture pointer
    // reuses it without building it again.
    SDL_Cursor* custom = nullptr;
    const Picture* customPicture = nullptr;
};

Sdl2Data& Data() {
    static Sdl2Data data;
    return data;
}

// Set by Init; the core calls nothing else before Init succeeds.
const Sdl2Calls* sdl = nullptr;

// Loads SDL at run time. If loading fails, init returns false with the loader's reason and sdl
// stays null.
bool Init(std::string* error) {
    sdl = LoadSdl2(error);
    if (!sdl) return false;
    // Hints are set before SDL_InitSubSystem so that video init sees them; with
    // quit-on-last-window off, closing the last window produces only a window Close event.
    sdl->SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // A dialog has no business holding off the screen saver (and the inhibition goes
    // through a session bus connection that is never released).
    sdl->SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (sdl->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (error) *error = sdl->SDL_GetError();
        return false;
    }
    Sdl2Data& d = Data();
    d.arrow = sdl->SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    d.wait = sdl->SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    // Text input stays on for the whole session, so typing arrives as Text events alongside
    // KeyDown.
    sdl->SDL_StartTextInput();
    d.running = true;
    return true;
}

// Destroys every window and cursor and clears both maps before video quits, and sets running false
// last.
void Stop() {
    Sdl2Data& d = Data();
    for (auto& [w, win] : d.windows) sdl->SDL_DestroyWindow(win);
    d.windows.clear();
    d.bySdlId.clear();
    for (SDL_Cursor* c : {d.arrow, d.wait, d.custom})
        if (c) sdl->SDL_FreeCursor(c);
    d.arrow = d.wait = d.custom = nullptr;
    d.customPicture = nullptr;
    sdl->SDL_QuitSubSystem(SDL_INIT_VIDEO);
    d.running = false;
}

bool OpenWindow(Win w, const std::string& title, const Rect& r, Win owner, std::string* error) {
    Sdl2Data& d = Data();
    // r supplies both the screen position and the size; SDL_WINDOW_SHOWN makes the window visible
    // at once.
    SDL_Window* win = sdl->SDL_CreateWindow(title.c_str(), r.left, r.top, r.Width(), r.Height(), SDL_WINDOW_SHOWN);
    if (!win) {
        if (error) *error = sdl->SDL_GetError();
        return false;
    }
    // An owner that is one of our windows makes the new window modal for it; an unknown or zero
    // owner leaves the new window standalone.
    if (auto it = d.windows.find(owner); it != d.windows.end()) sdl->SDL_SetWindowModalFor(win, it->second);
    d.windows[w] = win;
    // SDL's numeric id is recorded so that Translate can map incoming events back to w.
    d.bySdlId[sdl->SDL_GetWindowID(win)] = w;
    sdl->SDL_RaiseWindow(win);
    return true;
}

void CloseWindow(Win w) {
    Sdl2Data& d = Data();
    auto it = d.windows.find(w);
    if (it == d.windows.end()) return;
    // The reverse entry is erased while the SDL window still exists, since its id is read from it.
    d.bySdlId.erase(sdl->SDL_GetWindowID(it->second));
    sdl->SDL_DestroyWindow(it->second);
    d.windows.erase(it);
}

void SetTitle(Win w, const std::string& title) {
    if (auto it = Data().windows.find(w); it != Data().windows.end())
        sdl->SDL_SetWindowTitle(it->second, title.c_str());
}

void MoveWin(Win w, const Rect& r) {
    auto it = Data().windows.find(w);
    if (it == Data().windows.end()) return;
    sdl->SDL_SetWindowPosition(it->second, r.left, r.top);
    sdl->SDL_SetWindowSize(it->second, r.Width(), r.Height());
}

void Raise(Win w) {
    if (auto it = Data().windows.find(w); it != Data().windows.end()) sdl->SDL_RaiseWindow(it->second);
}

void Present(Win w, const Surface& s) {
    auto it = Data().windows.find(w);
    // Unknown windows and surfaces of zero or negative width are skipped.
    if (it == Data().windows.end() || s.width <= 0) return;
    SDL_Surface* target = sdl->SDL_GetWindowSurface(it->second);
    if (!target) return;
    // Wraps our pixel buffer as an SDL surface with rows of width*4 bytes in RGBA order; the
    // wrapper is freed right after the blit.
    SDL_Surface* source = sdl->SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(s.pixels.data()), s.width,
                                                                  s.height, 32, s.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!source) return;
    // With blending off the blit is a plain copy, alpha included, rather than a blend over the old
    // window contents.
    sdl->SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    sdl->SDL_UpperBlit(source, nullptr, target, nullptr);
    sdl->SDL_FreeSurface(source);
    sdl->SDL_UpdateWindowSurface(it->second);
}

// Gives 0 for SDL windows this backend did not open; Translate drops any event whose window is 0.
Win WinOf(uint32_t sdlId) {
    auto it = Data().bySdlId.find(sdlId);
    return it == Data().bySdlId.end() ? 0 : it->second;
}

// Either the left or the right modifier key sets the flag; all other SDL modifiers are dropped.
uint32_t Flags(uint16_t mod) {
    uint32_t f = 0;
    if (mod & KMOD_SHIFT) f |= kKeyShift;
    if (mod & KMOD_CTRL) f |= kKeyControl;
    if (mod & KMOD_ALT) f |= kKeyAlt;
    return f;
}

// Motion events also carry the held mouse buttons in keyFlags, so a drag can be recognised from a
// move event alone.
uint32_t MouseFlags() {
    const uint32_t buttons = sdl->SDL_GetMouseState(nullptr, nullptr);
    uint32_t f = Flags(static_cast<uint16_t>(sdl->SDL_GetModState()));
    if (buttons & SDL_BUTTON_LMASK) f |= kKeyLButton;
    if (buttons & SDL_BUTTON_RMASK) f |= kKeyRButton;
    return f;
}

Key KeyOf(SDL_Keycode k) {
    switch (k) {
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_TAB: return Key::Tab;
    // Keypad Enter counts as Return.
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Return;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_SPACE: return Key::Space;
    case SDLK_PAGEUP: return Key::PageUp;
    case SDLK_PAGEDOWN: return Key::PageDown;
    case SDLK_END: return Key::End;
    case SDLK_HOME: return Key::Home;
    case SDLK_LEFT: return Key::Left;
    case SDLK_UP: return Key::Up;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_DOWN: return Key::Down;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_F4: return Key::F4;
    default:
        // Letters travel as their capital, for shortcuts such as Ctrl+A.
        if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>('A' + (k - SDLK_a));
        return Key::None;
    }
}

// Translates one SDL event; Kind::None for events of no interest.
BackendEvent Translate(const SDL_Event& ev) {
    using Kind = BackendEvent::Kind;
    BackendEvent e;
    switch (ev.type) {
    case SDL_MOUSEMOTION:
        e.kind = Kind::MouseMove, e.window = WinOf(ev.motion.windowID), e.x = ev.motion.x, e.y = ev.motion.y;
        e.keyFlags = MouseFlags();
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        e.kind = ev.type == SDL_MOUSEBUTTONDOWN ? Kind::MouseDown : Kind::MouseUp;
        e.window = WinOf(ev.button.windowID), e.x = ev.button.x, e.y = ev.button.y;
        // Button numbers follow BackendEvent: left is 1, right is 2, and any other button is 3.
        e.button = ev.button.button == SDL_BUTTON_LEFT ? 1 : ev.button.button == SDL_BUTTON_RIGHT ? 2 : 3;
        e.keyFlags = Flags(static_cast<uint16_t>(sdl->SDL_GetModState()));
        break;
    case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        // A wheel event carries no position, so the pointer's current position is queried instead.
        sdl->SDL_GetMouseState(&x, &y);
        e.kind = Kind::Wheel, e.window = WinOf(ev.wheel.windowID), e.x = x, e.y = y;
        // Flipped devices report y reversed; negating it gives the same sign for the same physical
        // direction.
        e.wheel = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
        break;
    }
    case SDL_KEYDOWN:
        e.kind = Kind::KeyDown, e.window = WinOf(ev.key.windowID), e.key = KeyOf(ev.key.keysym.sym);
        e.keyFlags = Flags(ev.key.keysym.mod);
        // Keys without a mapping are dropped here, but their characters still arrive through
        // SDL_TEXTINPUT.
        if (e.key == Key::None) e.kind = Kind::None;
        break;
    case SDL_TEXTINPUT: e.kind = Kind::Text, e.window = WinOf(ev.text.windowID), e.text = ev.text.text; break;
    case SDL_WINDOWEVENT:
        e.window = WinOf(ev.window.windowID);
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE)
            e.kind = Kind::Close;
        else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                 ev.window.event == SDL_WINDOWEVENT_SHOWN)
            e.kind = Kind::Expose;
        break;
    default: break;
    }
    // Events for windows not opened here, and window events other than close, expose, resize and
    // show, end as None.
    if (e.window == 0) e.kind = Kind::None;
    return e;
}

BackendEvent NextEvent(int timeoutMs) {
    SDL_Event ev;
    const uint32_t start = sdl->SDL_GetTicks();
    for (;;) {
        // remaining is recomputed from start on every pass, so skipped events do not stretch the
        // total wait; a negative timeoutMs stays negative and means wait without limit.
        int remaining = timeoutMs;
        if (timeoutMs > 0) remaining = std::max(0, timeoutMs - static_cast<int>(sdl->SDL_GetTicks() - start));
        const int got =
            timeoutMs == 0 ? sdl->SDL_PollEvent(&ev) : sdl->SDL_WaitEventTimeout(&ev, remaining < 0 ? -1 : remaining);
        if (!got) return BackendEvent{};
        BackendEvent e = Translate(ev);
        if (e.kind != BackendEvent::Kind::None) return e;
        // Uninteresting events do not count as input: keep waiting for the rest of the time.
        if (timeoutMs == 0) continue;
        // A timed wait gives up once the whole timeout has passed; an unlimited wait keeps
        // looping.
        if (timeoutMs > 0 && static_cast<int>(sdl->SDL_GetTicks() - start) >= timeoutMs) return BackendEvent{};
    }
}

uint32_t Now() { return sdl->SDL_GetTicks(); }

// With SDL mouse capture on, mouse events keep arriving while the pointer is outside the window.
void SetCaptureOn(bool on) { sdl->SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

void SetCursorShape(const Cursor& c) {
    Sdl2Data& d = Data();
    if (c.shape == CursorShape::Wait) {
        sdl->SDL_SetCursor(d.wait);
        return;
    }
    // Only 4-channel pictures become colour cursors; any other picture, and any other shape, falls
    // back to the arrow.
    if (c.shape == CursorShape::Picture && c.picture && c.picture->channels == 4) {
        // The cache is keyed by the picture's address, so new pixels at the same address keep the
        // old cursor.
        if (d.customPicture != c.picture) {
            SDL_Surface* s = sdl->SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(c.picture->pixels.data()),
                                                                     c.picture->width, c.picture->height, 32,
                                                                     c.picture->width * 4, SDL_PIXELFORMAT_RGBA32);
            if (!s) return;
            SDL_Cursor* made = sdl->SDL_CreateColorCursor(s, c.picture->hotX, c.picture->hotY);
            sdl->SDL_FreeSurface(s);
            if (!made) return;
            // The new cursor is made current before the old one is freed, so the freed cursor is
            // never the current one.
            sdl->SDL_SetCursor(made);
            if (d.custom) sdl->SDL_FreeCursor(d.custom);
            d.custom = made;
            d.customPicture = c.picture;
        }
        sdl->SDL_SetCursor(d.custom);
        return;
    }
    sdl->SDL_SetCursor(d.arrow);
}

Rect Screen() {
    // Usable bounds of display 0; the rect starts as 1280x1024 at the origin before SDL fills it
    // in.
    SDL_Rect r{0, 0, 1280, 1024};
    sdl->SDL_GetDisplayUsableBounds(0, &r);
    return Rect::FromSize(r.x, r.y, r.w, r.h);
}

} // namespace

const Backend& Sdl2Backend() {
    static const Backend backend{"sdl2", Init,    Stop,      OpenWindow, CloseWindow,  SetTitle,       MoveWin,
                                 Raise,  Present, NextEvent, Now,        SetCaptureOn, SetCursorShape, Screen};
    return backend;
}

} // namespace desk
