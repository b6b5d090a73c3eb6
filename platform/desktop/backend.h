// backend.h - the small interface between the desktop core and a platform backend.
// A backend opens top-level windows, presents their surfaces, delivers input and
// time, and sets capture and cursors. It knows nothing of controls or dialogs.
// Two implementations: backend_headless.cpp and backend_sdl2.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "platform/desktop/desktop.h"

namespace desk {

struct BackendEvent {
    enum class Kind : uint8_t {
        None,
        MouseMove,
        MouseDown,
        MouseUp,
        Wheel,
        KeyDown,
        Text,    // text: UTF-8
        Close,   // the user closed the window
        Expose,  // the window's pixels must be presented again
        Starved, // headless only: no input is left and none can come
    };
    Kind kind = Kind::None;
    Win window = 0;   // top-level window
    int x = 0, y = 0; // client coordinates of the top-level window
    int button = 0;   // 1 left, 2 right, 3 middle
    int wheel = 0;
    uint32_t keyFlags = 0;
    Key key = Key::None;
    std::string text;
};

struct Backend {
    const char* name;
    // False with a reason when the backend cannot start (no display).
    bool (*init)(std::string* error);
    void (*shutdown)();
    bool (*openWindow)(Win window, const std::string& title, const Rect& screenRect, Win owner, std::string* error);
    void (*closeWindow)(Win window);
    void (*setTitle)(Win window, const std::string& title);
    void (*moveWindow)(Win window, const Rect& screenRect);
    void (*raiseWindow)(Win window);
    void (*present)(Win window, const Surface& surface);
    // Next input event; waits at most timeoutMs (negative: until one arrives). Kind::None on timeout.
    BackendEvent (*nextEvent)(int timeoutMs);
    uint32_t (*now)();
    void (*setCapture)(bool on);
    void (*setCursor)(const Cursor& cursor);
    Rect (*screen)();
};

const Backend& HeadlessBackend();
const Backend& Sdl2Backend();

} // namespace desk
