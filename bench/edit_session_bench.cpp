// `ondex edit` on a 6000 x 4000 8-bit RGB picture, timed the way a user sees it, through
// the real module, the host and the headless desktop: from the start of the filter run
// to the first preview drawn on the dialog's window, and from each release of a slider
// drag to the new preview on the window (the preview re-render at the fit factor with
// everything around it). Also the host's reading of the picture as a PNG, which `ondex
// edit` does before the run. Prints medians of wall-clock and of process CPU milliseconds
// (CPU: the work of every thread, the renderer's workers included; on a shared machine
// it shows the work where wall time shows the wait).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/demo_scene.h"
#include "app/filter_host.h"
#include "app/image_io.h"
#include "app/plugin_module.h"
#include "platform/desktop/headless.h"

namespace {

using namespace ondex;
// Wall-clock and process CPU time, in milliseconds.
struct Stamp {
    double wall, cpu;
};
Stamp Now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    const auto wall = std::chrono::steady_clock::now().time_since_epoch();
    return {std::chrono::duration<double, std::milli>(wall).count(), t.tv_sec * 1e3 + t.tv_nsec / 1e6};
}

struct Samples {
    std::vector<double> wall, cpu;
    void Add(const Stamp& from, const Stamp& to) {
        wall.push_back(to.wall - from.wall);
        cpu.push_back(to.cpu - from.cpu);
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int sessions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr int kReleases = 10;
    std::string error;
    std::unique_ptr<PluginModule> module = PluginModule::Open(ONDEX_PLUGIN_FILE, &error);
    if (!module) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    desk::SelectBackend("headless");
    namespace hl = desk::headless;

    const Document scene = MakeDemoScene(6000, 4000);
    const std::string png = "/tmp/edit_session_bench.png";
    {
        ImageWriter writer;
        if (!writer.Begin(png, &error) || !writer.Finish(scene, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    Samples reads, firsts, releases;
    for (int s = 0; s < sessions; ++s) {
        Document doc;
        const Stamp r0 = Now();
        if (!ReadDocument(png, &doc, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        reads.Add(r0, Now());

        hl::Reset();
        const desk::Win owner = desk::CreateHiddenWindow("bench - ondex");
        Stamp start{}, released{};
        bool first = true, waiting = false;
        RunOptions run;
        run.showDialog = true;
        run.platformWindow = desk::PlatformDataFromWin(owner);
        run.previewShown = [&] {
            const Stamp now = Now();
            if (first) firsts.Add(start, now);
            if (waiting) releases.Add(released, now);
            first = waiting = false;
        };
        // Drags of the horizon slider between two places; each release re-renders.
        for (int i = 0; i < kReleases; ++i) {
            const int x = i % 2 ? 150 : 200;
            hl::AddStep([&, x] {
                const desk::Win dialog = hl::ActiveWindow();
                hl::MouseDown(dialog, 125, 26);
                hl::MouseMove(dialog, x, 26, desk::kKeyLButton);
                hl::MouseUp(dialog, x, 26);
                released = Now();
                waiting = true;
            });
        }
        hl::AddStep([] { hl::KeyPress(desk::Key::Escape); });
        FilterHost host(*module);
        start = Now();
        host.Run(doc, run);
        desk::DestroyWindow(owner);
    }
    std::printf("6000 x 4000 RGB 8-bit, %d sessions, %zu slider releases; median milliseconds, wall (CPU):\n", sessions,
                releases.wall.size());
    const std::pair<const char*, const Samples*> rows[] = {{"read the PNG", &reads},
                                                           {"run start to the first preview shown", &firsts},
                                                           {"slider release to the new preview shown", &releases}};
    for (const auto& [name, samples] : rows)
        std::printf("  %-40s %7.1f (%.1f)\n", name, Median(samples->wall), Median(samples->cpu));
    return 0;
}
