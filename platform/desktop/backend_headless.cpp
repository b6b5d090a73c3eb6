// Headless backend: a fixed-size screen, a fake clock that tests advance, input that
// tests inject, and scripted steps for modal sessions. Windows are only records; their
// pixels stay in the core's surfaces, where tests read them.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/desktop/desktop_internal.h"
#include "platform/desktop/headless.h"

namespace desk {

namespace {

// Process-wide state shared by the backend functions and the headless test API. The events queue
// feeds NextEvent, steps run only while that queue is empty, and windows holds rectangles only.
struct HeadlessData {
    bool running = false;
    // Fake milliseconds reported by Now; only AdvanceClock and Reset change it.
    uint32_t clock = 1000;
    std::deque<BackendEvent> events;
    std::deque<std::function<void()>> steps;
    std::unordered_map<Win, Rect> windows;
    bool capture = false;
};

// A function-local static, so the state exists on first use whatever the order of static
// initialization.
HeadlessData& Data() {
    static HeadlessData data;
    return data;
}

// Scripted steps from the environment variable are loaded at start. A parse failure fails init
// with the variable's name in front of the reason, and because AddScript queues nothing when it
// fails, no partial script is left behind.
bool Init(std::string* error) {
    HeadlessData& d = Data();
    d.running = true;
    if (const char* script = std::getenv("ONDEX_DESKTOP_SCRIPT"); script && *script) {
        std::string why;
        if (!headless::AddScript(script, &why)) {
            if (error) *error = "ONDEX_DESKTOP_SCRIPT: " + why;
            return false;
        }
    }
    return true;
}

// Clears windows and capture but keeps the clock, queued events and steps; Reset is what clears
// those.
void Stop() {
    HeadlessData& d = Data();
    d.running = false;
    d.windows.clear();
    d.capture = false;
}

bool OpenWindow(Win w, const std::string&, const Rect& r, Win, std::string*) {
    Data().windows[w] = r;
    return true;
}
void CloseWindow(Win w) { Data().windows.erase(w); }
void SetTitle(Win, const std::string&) {}
void MoveWin(Win w, const Rect& r) {
    // Only known windows move; an unknown id is not added, whereas OpenWindow always adds one.
    if (Data().windows.count(w)) Data().windows[w] = r;
}
void Raise(Win) {}
void Present(Win, const Surface&) {}

BackendEvent NextEvent(int timeoutMs) {
    HeadlessData& d = Data();
    // A waiting loop with nothing queued runs scripted steps until one queues something.
    while (d.events.empty() && timeoutMs != 0 && !d.steps.empty()) {
        // The step is moved out and popped before it runs, so it may add further steps or events
        // to the queues while running.
        auto step = std::move(d.steps.front());
        d.steps.pop_front();
        step();
        if (d.events.empty()) return BackendEvent{}; // the step may have moved the clock: look at timers again
    }
    // A timeout of 0 is a poll, and None means nothing is queued now. A waiting call that finds no
    // events and no steps returns Starved, because in headless mode nothing else can produce
    // input.
    if (d.events.empty()) {
        BackendEvent e;
        if (timeoutMs != 0) e.kind = BackendEvent::Kind::Starved;
        return e;
    }
    BackendEvent e = std::move(d.events.front());
    d.events.pop_front();
    return e;
}

uint32_t Now() { return Data().clock; }
void SetCaptureOn(bool on) { Data().capture = on; }
void SetCursorShape(const Cursor&) {}
Rect Screen() { return Rect{0, 0, headless::kScreenWidth, headless::kScreenHeight}; }

// Appended at the back, so events are delivered in the order the test injected them.
void Push(BackendEvent e) { Data().events.push_back(std::move(e)); }

} // namespace

const Backend& HeadlessBackend() {
    static const Backend backend{"headless", Init,    Stop,      OpenWindow, CloseWindow,  SetTitle,       MoveWin,
                                 Raise,      Present, NextEvent, Now,        SetCaptureOn, SetCursorShape, Screen};
    return backend;
}

namespace headless {

using Kind = BackendEvent::Kind;

void MouseMove(Win top, int x, int y, uint32_t flags) {
    BackendEvent e;
    e.kind = Kind::MouseMove, e.window = top, e.x = x, e.y = y, e.keyFlags = flags;
    Push(e);
}

void MouseDown(Win top, int x, int y, Button button, uint32_t flags) {
    BackendEvent e;
    e.kind = Kind::MouseDown, e.window = top, e.x = x, e.y = y, e.button = static_cast<int>(button), e.keyFlags = flags;
    Push(e);
}

void MouseUp(Win top, int x, int y, Button button, uint32_t flags) {
    BackendEvent e;
    e.kind = Kind::MouseUp, e.window = top, e.x = x, e.y = y, e.button = static_cast<int>(button), e.keyFlags = flags;
    Push(e);
}

// Queues a move, then a press, then a release at the same point, so the pointer position is
// updated before the press.
void Click(Win top, int x, int y, Button button, uint32_t flags) {
    MouseMove(top, x, y, flags);
    MouseDown(top, x, y, button, flags);
    MouseUp(top, x, y, button, flags);
}

void Wheel(Win top, int x, int y, int steps) {
    BackendEvent e;
    e.kind = Kind::Wheel, e.window = top, e.x = x, e.y = y, e.wheel = steps;
    Push(e);
}

void KeyPress(Key key, uint32_t flags) {
    BackendEvent e;
    // The target is the active top-level window at the time of queueing, not at the time of
    // delivery.
    e.kind = Kind::KeyDown, e.window = ActiveWindow(), e.key = key, e.keyFlags = flags;
    Push(e);
}

void Type(const std::string& utf8) {
    BackendEvent e;
    e.kind = Kind::Text, e.window = ActiveWindow(), e.text = utf8;
    Push(e);
}

void CloseBox(Win top) {
    BackendEvent e;
    e.kind = Kind::Close, e.window = top;
    Push(e);
}

void AdvanceClock(uint32_t ms) { Data().clock += ms; }
uint32_t Clock() { return Data().clock; }

void AddStep(std::function<void()> step) { Data().steps.push_back(std::move(step)); }
size_t PendingSteps() { return Data().steps.size(); }

// Returns the clock to the same 1000 that a fresh HeadlessData starts with; windows and capture
// are left to Stop.
void Reset() {
    HeadlessData& d = Data();
    d.events.clear();
    d.steps.clear();
    d.clock = 1000;
}

Win ActiveWindow() { return ActiveTopLevel(); }

bool BackendCaptureHeld() { return Data().capture; }

namespace {

const struct {
    const char* name;
    Key key;
} kKeyNames[] = {
    {"Return", Key::Return}, {"Escape", Key::Escape},       {"Tab", Key::Tab},
    {"Space", Key::Space},   {"Backspace", Key::Backspace}, {"Delete", Key::Delete},
    {"Left", Key::Left},     {"Right", Key::Right},         {"Up", Key::Up},
    {"Down", Key::Down},     {"Home", Key::Home},           {"End", Key::End},
    {"PageUp", Key::PageUp}, {"PageDown", Key::PageDown},   {"F4", Key::F4},
};

// Strips spaces, tabs and newlines from both ends; input that is all blank gives an empty string.
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\n") - a + 1);
}

} // namespace

// Parses a script of steps separated by semicolons, one verb per step, for example "click 10 20;
// wait 500; key Return ctrl". Every step is parsed before any is queued, so a bad step leaves the
// queue unchanged and names that step's text in the error.
bool AddScript(const std::string& script, std::string* error) {
    std::vector<std::function<void()>> parsed;
    std::stringstream all(script);
    std::string raw;
    while (std::getline(all, raw, ';')) {
        const std::string stepText = Trim(raw);
        if (stepText.empty()) continue;
        std::istringstream in(stepText);
        std::string verb;
        in >> verb;
        auto bad = [&] {
            if (error) *error = "bad step \"" + stepText + "\"";
            return false;
        };
        if (verb == "key") {
            std::string name, mod;
            in >> name;
            uint32_t flags = 0;
            // Unknown modifier words add no flag and do not fail the step.
            while (in >> mod)
                flags |= mod == "ctrl" ? kKeyControl : mod == "shift" ? kKeyShift : mod == "alt" ? kKeyAlt : 0u;
            Key key = Key::None;
            for (const auto& k : kKeyNames)
                if (name == k.name) key = k.key;
            if (key == Key::None) return bad();
            parsed.push_back([key, flags] { KeyPress(key, flags); });
        } else if (verb == "type") {
            std::string rest;
            std::getline(in, rest);
            // Drops only the single separator character after the verb, so any further leading
            // spaces stay in the typed text.
            rest = rest.empty() ? rest : rest.substr(1);
            parsed.push_back([rest] { Type(rest); });
        } else if (verb == "click" || verb == "rclick" || verb == "move" || verb == "down" || verb == "up") {
            int x = 0, y = 0;
            if (!(in >> x >> y)) return bad();
            // Only rclick uses the right button; move, down and up always press the left one.
            const Button b = verb == "rclick" ? Button::Right : Button::Left;
            parsed.push_back([verb, x, y, b] {
                // The window is looked up when the step runs, so a step that comes after a dialog
                // opens goes to that dialog.
                const Win top = ActiveWindow();
                if (verb == "move")
                    MouseMove(top, x, y);
                else if (verb == "down")
                    MouseDown(top, x, y, b);
                else if (verb == "up")
                    MouseUp(top, x, y, b);
                else
                    Click(top, x, y, b);
            });
        } else if (verb == "wait") {
            uint32_t ms = 0;
            if (!(in >> ms)) return bad();
            parsed.push_back([ms] { AdvanceClock(ms); });
        } else if (verb == "close") {
            parsed.push_back([] { CloseBox(ActiveWindow()); });
        } else if (verb == "shot") {
            std::string path;
            std::getline(in, path);
            path = Trim(path);
            if (path.empty()) return bad();
            parsed.push_back([path] {
                const Win top = ActiveWindow();
                // Repaints first so the image includes pending invalidations. A missing surface or
                // a failed write is only logged, and the script goes on.
                UpdateWindow(top);
                if (const Surface* s = GetSurface(top); !s || !WritePng(*s, path))
                    std::fprintf(stderr, "desktop: cannot write screenshot %s\n", path.c_str());
            });
        } else {
            return bad();
        }
    }
    for (auto& step : parsed) AddStep(std::move(step));
    return true;
}

} // namespace headless

} // namespace desk
