// headless.h - driving the headless backend from tests: inject input, advance the
// fake clock, script modal sessions and read back what the windows show.
//
// Input goes into a queue that PumpMessages() or a modal loop consumes in order.
// A modal loop that waits with an empty queue runs the next scripted step; when no
// step is left it ends the innermost modal dialog with kDialogFailed, so a test never
// hangs. The clock starts at 1000 ms and moves only through AdvanceClock.
//
// ONDEX_DESKTOP_SCRIPT gives a script to a whole process (the host program under
// test): steps separated by ';', each one of
//   key NAME [ctrl|shift]...   type TEXT   click X Y   rclick X Y   move X Y
//   down X Y   up X Y   wait MS   close   shot PATH
// acting on the topmost window; NAME is Return, Escape, Tab, Space, Backspace,
// Delete, Left, Right, Up, Down, Home, End, PageUp or PageDown.
#pragma once

#include <functional>
#include <string>

#include "platform/desktop/desktop.h"

namespace desk::headless {

// The fixed size of the headless screen.
constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

enum class Button : uint8_t { Left = 1, Right = 2 };

// Points are client coordinates of the top-level window `top`.
DESK_API void MouseMove(Win top, int x, int y, uint32_t keyFlags = 0);
DESK_API void MouseDown(Win top, int x, int y, Button button = Button::Left, uint32_t keyFlags = 0);
DESK_API void MouseUp(Win top, int x, int y, Button button = Button::Left, uint32_t keyFlags = 0);
// Move, press and release at one point.
DESK_API void Click(Win top, int x, int y, Button button = Button::Left, uint32_t keyFlags = 0);
DESK_API void Wheel(Win top, int x, int y, int steps);
// Keys and text go to the active (topmost) window.
DESK_API void KeyPress(Key key, uint32_t keyFlags = 0);
DESK_API void Type(const std::string& utf8);
// As the window manager's close box.
DESK_API void CloseBox(Win top);

DESK_API void AdvanceClock(uint32_t ms);
DESK_API uint32_t Clock();

// A step that a waiting modal loop runs when the input queue is empty.
DESK_API void AddStep(std::function<void()> step);
// Parses a script in the ONDEX_DESKTOP_SCRIPT language into steps; false on a bad step.
DESK_API bool AddScript(const std::string& script, std::string* error);
DESK_API size_t PendingSteps();
// Forgets queued input and steps, restarts the clock (between tests).
DESK_API void Reset();

// The topmost visible top-level window (the one keys go to), or 0.
DESK_API Win ActiveWindow();
// True when the backend holds the mouse for a captured window.
DESK_API bool BackendCaptureHeld();

} // namespace desk::headless
