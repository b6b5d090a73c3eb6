#include "ui/progress_box.h"

#include <cstdio>

#include "export/psd_export.h"
#include "host/band_driver.h"
#include "host/filter_globals.h"
#include "platform/file_io.h"
#include "platform/status_codes.h"

namespace {

constexpr int kWidth = 220, kHeight = 84;
constexpr desk::ControlTemplate kControls[] = {
    {desk::ControlClass::Static, kProgressStatusId, 16, 16, kWidth - 32, 18, "Starting the export", desk::kVisible},
    {desk::ControlClass::PushButton, kProgressCancelId, (kWidth - 80) / 2, 46, 80, 24, "Cancel",
     desk::kVisible | desk::kTabStop | desk::kDefaultButton},
};
constexpr desk::DialogTemplate kMondoProgress{"Ondex export", kWidth, kHeight, desk::kSystemMenu, kControls};

// One job at a time; the box's procedure and the band driver's report find it here.
struct Runner {
    desk::Win box = 0;
    FilterGlobals* g = nullptr;
    int job = 0;
    std::string path;
    bool cancelRequested = false; // the box's Cancel, seen by the next band
    bool cancelled = false;       // the job stopped
    bool running = false;         // inside the job
    int16_t status = noErr;
};
Runner gRunner;

void SetStatus(const char* text) {
    if (gRunner.box) desk::SetWindowText(desk::GetDlgItem(gRunner.box, kProgressStatusId), text);
}

void AskToCancel() {
    gRunner.cancelRequested = true;
    SetStatus("Cancelling the export...");
}

// Every band: the percentage, the box in front, and the box's own input, so that its
// Cancel is seen; a Cancel stops the rendering the way the host's cancel test does.
void ReportBand(FilterGlobals* g, uint32_t done, uint32_t total) {
    if (!gRunner.box) return;
    const uint64_t percent = total ? (static_cast<uint64_t>(done) * 100) / total : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(percent));
    if (!gRunner.cancelRequested) SetStatus(text);
    desk::BringWindowToTop(gRunner.box);
    desk::PumpMessages();
    if (gRunner.cancelRequested) *g->result = userCanceledErr;
}

void CancelNotice(FilterGlobals*) { SetStatus("Cancelling the export..."); }

void RunJob() {
    FilterGlobals* g = gRunner.g;
    if (gRunner.cancelRequested) {
        gRunner.cancelled = true;
        return;
    }
    AtomicFile target;
    if (!AtomicFileOpen(&target, gRunner.path.c_str(), true)) {
        gRunner.status = kFileOpenError;
        return;
    }
    uint8_t cancelFlag = 0;
    const int16_t before = *g->result;
    gRunner.running = true;
    SetPyramidProgressDisplay(ReportBand, CancelNotice);
    // the exporter writes its own complete file over the temporary one
    gRunner.status = ExportPsd(g, target.tempPath.c_str(), &cancelFlag);
    SetPyramidProgressDisplay(nullptr, nullptr);
    gRunner.running = false;
    gRunner.cancelled = cancelFlag != 0 || gRunner.cancelRequested;
    *g->result = before; // a cancelled export ends the export, not the filter's run
    if (gRunner.cancelled || gRunner.status != noErr || !AtomicFileCommit(&target)) {
        AtomicFileAbort(&target);
        if (!gRunner.cancelled && gRunner.status == noErr) gRunner.status = kFileWriteError;
    }
}

intptr_t RunnerProc(desk::Win w, desk::Msg m, desk::WParam wp, desk::LParam) {
    switch (m) {
    case desk::Msg::InitDialog:
        gRunner.box = w;
        desk::ShowWindow(w, true);
        desk::BringWindowToTop(w);
        desk::SetCursor(desk::Cursor{desk::CursorShape::Wait});
        desk::SetTimer(w, kRunnerTimer, kRunnerDelayMs);
        gRunner.cancelRequested = false;
        return 1;
    case desk::Msg::Timer:
        if (wp != kRunnerTimer) return 0;
        desk::KillTimer(w, kRunnerTimer);
        RunJob();
        desk::SetCursor(desk::Cursor{});
        desk::EndDialog(w, desk::kIdOk);
        return 1;
    case desk::Msg::Command:
        if (desk::LoWord(wp) == kProgressCancelId || desk::LoWord(wp) == desk::kIdCancel) AskToCancel();
        return 1;
    case desk::Msg::Close:
        if (gRunner.running) {
            AskToCancel(); // the job ends the box when it stops
            return 1;
        }
        desk::KillTimer(w, kRunnerTimer);
        desk::SetCursor(desk::Cursor{});
        gRunner.cancelled = true;
        desk::EndDialog(w, desk::kIdCancel);
        return 1;
    default: return 0;
    }
}

} // namespace

int RunExportJob(FilterGlobals* g, desk::Win owner, int job, const std::string& path, bool* cancelled) {
    if (gRunner.box) {
        desk::BringWindowToTop(gRunner.box);
        return kRunnerBusy;
    }
    if (job != kJobPsdExport) return filterBadParameters;
    gRunner = Runner{};
    gRunner.g = g;
    gRunner.job = job;
    gRunner.path = path;
    const intptr_t ended = desk::DialogBox(kMondoProgress, owner, RunnerProc, 0);
    const Runner done = gRunner;
    gRunner = Runner{};
    if (ended == desk::kDialogFailed && !done.cancelled) return kMessageShown;
    if (done.cancelled) {
        if (cancelled) *cancelled = true;
        return kRunnerBusy;
    }
    return done.status;
}

bool ProgressBoxOpen() { return gRunner.box != 0; }
desk::Win ProgressBoxWindow() { return gRunner.box; }
