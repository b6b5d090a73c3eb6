/*
 * Keeps the glue combo box and a parallel item table in the shared dialog state in step.
 * BuildGlueItems clears the table and adds modes 1 to kGlueModeCount in order, so combo entry i
 * stands for mode i + 1. SetGlue and GetGlue convert between the two by one, and item n answers to
 * command kGlueCommandBase + n.
 */
#include "ui/glue_selector.h"

#include <cmath>
#include <cstring>

#include "render/glue.h"
#include "ui/control_table.h"
#include "ui/dialog_state.h"

namespace {

// The items stand for menu entries of a popup menu that is never shown.
constexpr int32_t kGlueMenu = 1;

desk::Win Combo() { return desk::GetDlgItem(Dialog().window, kIdGlueCombo); }

void AddItem(desk::Win combo, int32_t mode) {
    GlueItems& t = Dialog().glue;
    // count starts at -1, so the first item gets index 0; the check stops before index 299 is
    // used, which leaves room for at most 299 items.
    if (t.count + 1 >= kGlueItemCapacity) return;
    const int n = ++t.count;
    t.menu[n] = kGlueMenu;
    t.control[n] = kIdGlueCombo;
    t.value[n] = mode;
    t.command[n] = kGlueCommandBase + n;
    t.bitmap[n] = -1;
    t.enabled[n] = 1;
    desk::ComboAddString(combo, GlueName(mode));
}

} // namespace

void BuildGlueItems(desk::Win window) {
    GlueItems& t = Dialog().glue;
    // The whole table is zeroed and count is set to -1 (empty) before the list is filled again.
    std::memset(&t, 0, sizeof t);
    t.count = -1;
    const desk::Win combo = desk::GetDlgItem(window, kIdGlueCombo);
    desk::ComboReset(combo);
    for (int32_t mode = 1; mode <= kGlueModeCount; ++mode) AddItem(combo, mode);
}

void SetGlue(float mode) {
    // NaN, infinities and magnitudes of 1e9 or more become 0, so the cast cannot overflow; 3.7
    // becomes mode 3 and selects entry 2.
    const int32_t m = std::isfinite(mode) && std::fabs(mode) < 1.0e9f ? static_cast<int32_t>(mode) : 0;
    Dialog().values.value[kIdGlueCombo] = m;
    desk::ComboSetSelection(Combo(), m >= 1 && m <= kGlueModeCount ? m - 1 : -1);
}

int32_t GetGlue() {
    // The selection is stored as the control's value as well as returned; entry 0 reads as mode 1.
    const int32_t m = desk::ComboGetSelection(Combo()) + 1;
    Dialog().values.value[kIdGlueCombo] = m;
    return m;
}

// kGlueModeCount wraps to 1, and so do 0, negative modes and any mode above the count.
int32_t NextGlueMode(int32_t mode) { return mode >= 1 && mode < kGlueModeCount ? mode + 1 : 1; }

int GlueItemForCommand(int command) {
    const GlueItems& t = Dialog().glue;
    for (int n = 0; n <= t.count; ++n)
        if (t.command[n] == command) return n;
    // A command that matches no item falls back to item 0, which holds mode 1 once the table is
    // built.
    return 0;
}
