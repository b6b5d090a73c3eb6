// ui_fixture.h - the main dialog, headless, through the module's entry point and the
// test host: a filtering run with the dialog shown, driven by scripted input between
// the modal loop's idle moments.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "platform/desktop/common_dialogs.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/headless.h"
#include "ui/control_table.h"
#include "ui/dialog_state.h"

namespace ui_test {

using namespace desk;
namespace hl = desk::headless;
namespace fs = std::filesystem;
using testhost::DescItem;
using testhost::TestHost;

constexpr uint32_t KeyCode(const char (&k)[5]) { return FOURCC(k[0], k[1], k[2], k[3]); }
constexpr int kHorizonEdit = 86;

// What the runs start from; the descriptor shows the dialog and keeps cached settings out.
inline std::vector<DescItem> Look(int glue = 5) {
    return {
        testhost::Int(KeyCode("0005"), 40), testhost::Int(KeyCode("0009"), 20), testhost::Int(KeyCode("0010"), 30),
        testhost::Enum(KeyCode("GLUE"), FOURCC('G', 'L', 't', 'y'),
                       glue >= 1 ? FOURCC('G', 'L', '0' + glue / 10, '0' + glue % 10) : FOURCC('X', 'X', 'X', 'X'))};
}

inline Win Dlg() { return hl::ActiveWindow(); }
inline Win Item(int id) { return GetDlgItem(Dlg(), id); }
inline Point Centre(const Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

class DialogSession {
public:
    DialogSession(int w, int h, int16_t mode = plugInModeRGBColor, int16_t depth = 8, int16_t planes = 3,
                  std::vector<DescItem> look = Look())
        : host(w, h, mode, depth, planes) {
        hl::Reset();
        host.offerDisplay = true;
        host.rec.samplingSupport = 1;
        host.Offer();
        host.SetDescriptor(look, plugInDialogDisplay);
    }
    // Each step runs when the dialog waits for input; the input a step queues is handled
    // before the next step runs.
    void Then(std::function<void()> step) { hl::AddStep(std::move(step)); }
    int16_t Run() {
        const int16_t r = host.Run();
        EXPECT_EQ(hl::PendingSteps(), 0u) << "the dialog closed before every step ran";
        return r;
    }
    ParamBlock& P() { return host.Params(); }
    // preview renderings so far
    uint32_t Renders() const { return Dialog().renders; }
    void Press(int id) {
        Then([id] { hl::Click(Dlg(), Centre(LayoutRect(id)).x, Centre(LayoutRect(id)).y); });
    }
    // A click: after a button press, Return would press that button again.
    void Ok() { Press(kIdOkButton); }

    TestHost host;
};

class UiDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(SelectBackend("headless")); }
};

inline fs::path TestFolder(const char* name) {
    const char* scratch = std::getenv("ONDEX_SCRATCH");
    const fs::path p = fs::path(scratch ? scratch : "/tmp") / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// In the file dialog that is open: the file name field says `name`, then Return.
inline void ChooseFile(const std::string& name) {
    const Win field = GetDlgItem(Dlg(), kFileNameId);
    SetFocus(field);
    SetWindowText(field, name);
    hl::KeyPress(Key::Return);
}

} // namespace ui_test

using namespace ui_test;
