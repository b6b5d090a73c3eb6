// Cost of painting in the desktop layer: a whole dialog repaint (what every preview
// refresh of the main dialog pays around it) and one line of label text.
#include <benchmark/benchmark.h>

#include "platform/desktop/desktop.h"
#include "platform/desktop/headless.h"

namespace {

using namespace desk;

constexpr ControlTemplate kControls[] = {
    {ControlClass::PushButton, 10, 10, 10, 60, 22, "Push", kVisible | kTabStop},
    {ControlClass::Static, 13, 10, 40, 100, 16, "Perspective", kVisible | kTextRight},
    {ControlClass::Edit, 16, 10, 62, 60, 20, "100", kVisible | kTabStop | kBorder | kDigitsOnly},
    {ControlClass::Combo, 17, 80, 62, 135, 16, "", kVisible | kTabStop},
    {ControlClass::PushButton, kIdOk, 805, 499, 60, 25, "OK", kVisible | kTabStop | kDefaultButton},
    {ControlClass::PushButton, kIdCancel, 658, 499, 60, 25, "Cancel", kVisible | kTabStop},
};
constexpr DialogTemplate kDialog{"Bench", 881, 541, 0, kControls};

// Fills combo 17 with 62 items, "mode 1" to "mode 62", and selects index 12 when the dialog opens,
// so every repaint also draws a filled combo with a selection; it returns 1 for InitDialog and 0
// for every other message.
intptr_t Proc(Win w, Msg m, WParam, LParam) {
    if (m == Msg::InitDialog) {
        for (int i = 1; i <= 62; ++i) ComboAddString(GetDlgItem(w, 17), "mode " + std::to_string(i));
        ComboSetSelection(GetDlgItem(w, 17), 12);
        return 1;
    }
    return 0;
}

void BM_RepaintWholeDialog(benchmark::State& state) {
    // The headless backend is chosen before any window exists, so painting lands in a surface that
    // can be read back.
    SelectBackend("headless");
    const Win dlg = CreateDialogWindow(kDialog, 0, Proc, 0);
    for (auto _ : state) {
        // Marks the whole dialog dirty first, so UpdateWindow repaints all of it on every
        // iteration.
        Invalidate(dlg);
        UpdateWindow(dlg);
        // Using the surface's pixels keeps the painting from being optimised away.
        benchmark::DoNotOptimize(GetSurface(dlg)->pixels.data());
    }
    DestroyWindow(dlg);
}
BENCHMARK(BM_RepaintWholeDialog);

void BM_DrawLabelText(benchmark::State& state) {
    Surface s;
    s.Resize(135, 16);
    const Canvas c{&s, 0, 0, Rect{0, 0, 135, 16}};
    for (auto _ : state) {
        // Draws into the same rect each time without clearing it first.
        DrawTextInRect(c, DialogFont(), Rect{0, 0, 135, 16}, "Ripple undulation", kBlack, kAlignRight);
        benchmark::DoNotOptimize(s.pixels.data());
    }
}
BENCHMARK(BM_DrawLabelText);

} // namespace

BENCHMARK_MAIN();
