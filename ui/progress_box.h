// progress_box.h - the export runner: a small modal box MONDO_PROGRESS that is on
// screen before the work starts, shows the percentage and can be cancelled.
#pragma once

#include <string>

#include "platform/desktop/desktop.h"

struct FilterGlobals;

constexpr int kProgressStatusId = 2;   // the status text
constexpr int kProgressCancelId = 3;   // its Cancel button (Escape too)
constexpr uint32_t kRunnerTimer = 993; // starts the job a second after the box is up
constexpr uint32_t kRunnerDelayMs = 1000;
constexpr int kJobPsdExport = 2;
constexpr int kRunnerBusy = 199;

// Runs job kind 2 (the PSD export to `path`) under the box. The document is written
// beside path and put in place only when complete: a cancel or a failure leaves no new
// file and any old one as it was. Returns noErr; kRunnerBusy at once while a box is open
// (the box comes to the front), and kRunnerBusy with *cancelled set when the user
// stopped the job; else the export's failure code.
int RunExportJob(FilterGlobals* g, desk::Win owner, int job, const std::string& path, bool* cancelled);

bool ProgressBoxOpen();
desk::Win ProgressBoxWindow();
