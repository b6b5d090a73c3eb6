// Whole renderings of small lopsided images compared pixel for pixel with the plain
// re-implementation in render_reference.h: every depth, grey and colour, with and
// without transparency, host rows, previews (scaled, panned, masked) and pyramid targets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "render/pixel_writer.h"
#include "render/row_workers.h"
#include "render/source_sample.h"
#include "tests/render_fixture.h"
#include "tests/render_reference.h"

using render_test::Depth;
using render_test::Harness;

namespace {

struct Look {
    const char* name;
    std::function<void(WaterParams&)> apply;
};

const Look kLooks[] = {
    {"factory", [](WaterParams&) {}},
    {"ripples",
     [](WaterParams& w) {
         w.rippleSize = 70, w.rippleHeight = 80, w.rippleUndulation = 30, w.xCenter = 0.3f, w.yCenter = 0.85f;
         w.offset = 15, w.brilliance = 70, w.glue = 12, w.complexity = 100, w.blur = 60, w.altitude = 70;
         w.waviness = 70;
     }},
    {"shore on horizon, full blur", [](WaterParams& w) { w.offset = 0, w.blur = 100, w.brilliance = 0, w.glue = 9; }},
    {"horizon 100", [](WaterParams& w) { w.horizon = 100, w.brilliance = 50, w.glue = 28; }},
    {"edge folds",
     [](WaterParams& w) {
         w.horizon = 10, w.perspective = 100, w.waviness = 100, w.altitude = 100, w.glue = 46, w.complexity = 0;
         w.randomSeed = -77;
     }},
};

struct Config {
    Depth depth;
    bool grey, alpha;
};

std::string Describe(const Config& c) {
    return std::string(c.depth == Depth::U8    ? "8-bit"
                       : c.depth == Depth::U16 ? "16-bit"
                                               : "float") +
           (c.grey ? " grey" : " rgb") + (c.alpha ? " alpha" : "");
}

std::vector<Config> AllConfigs() {
    std::vector<Config> all;
    for (Depth d : {Depth::U8, Depth::U16, Depth::F32})
        for (bool grey : {false, true})
            for (bool alpha : {false, true}) all.push_back({d, grey, alpha});
    return all;
}

// First differing sample, or "" when the buffers agree.
std::string FirstMismatch(const Harness& h, const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int cols,
                          int64_t rowBytes) {
    for (size_t i = 0; i + h.sampleBytes <= want.size(); i += h.sampleBytes) {
        if (std::memcmp(&got[i], &want[i], h.sampleBytes) == 0) continue;
        const int64_t sample = static_cast<int64_t>(i) / h.sampleBytes;
        const int64_t perRow = rowBytes / h.sampleBytes;
        const int y = static_cast<int>(sample / perRow), x = static_cast<int>(sample % perRow / h.planes);
        const int c = static_cast<int>(sample % h.planes);
        auto value = [&](const std::vector<uint8_t>& b) {
            if (h.depth == Depth::U8) return std::to_string(b[i]);
            if (h.depth == Depth::U16) return std::to_string(*reinterpret_cast<const uint16_t*>(&b[i]));
            return std::to_string(*reinterpret_cast<const float*>(&b[i]));
        };
        return "x " + std::to_string(x) + " y " + std::to_string(y) + " plane " + std::to_string(c) + ": got " +
               value(got) + ", want " + value(want) + " (" + std::to_string(cols) + " columns)";
    }
    return "";
}

// FirstMismatch of a whole host rendering against the plain one.
std::string HostMismatch(Harness& h) {
    std::vector<uint8_t> want(h.output.size(), 0);
    reference::RenderExpected({&h.job, &h.source, h.height, h.width, h.imageMode, h.depthBits}, h.input.data(), want,
                              h.rowBytes, h.rowBytes);
    return FirstMismatch(h, h.output, want, h.width, h.rowBytes);
}

// A preview's view of the whole image: scale and origin.
struct PreviewView {
    int scale, x, y;
};

// Host rows, then a preview in the given view, drawn once with use(false) and once with
// use(true) in force: the first sample where the two disagree, or "" when they agree.
std::string MismatchWithAndWithout(Harness& h, const std::function<void(bool)>& use, PreviewView view) {
    std::vector<uint8_t> outputs[2][2]; // [use][preview]
    for (bool on : {false, true}) {
        use(on);
        for (bool preview : {false, true}) {
            std::fill(h.output.begin(), h.output.end(), 0);
            if (preview) {
                h.job.viewScale = view.scale, h.job.viewOriginX = view.x, h.job.viewOriginY = view.y;
                h.RenderPreview();
            } else {
                h.RenderHost();
            }
            if (h.job.status != noErr) return "status " + std::to_string(h.job.status);
            outputs[on][preview] = h.output;
        }
    }
    for (bool preview : {false, true}) {
        const std::string m = FirstMismatch(h, outputs[1][preview], outputs[0][preview], h.width, h.rowBytes);
        if (!m.empty()) return (preview ? "preview: " : "host: ") + m;
    }
    return "";
}

size_t DistinctPixels(const std::vector<uint8_t>& buf, int pixelBytes) {
    std::set<std::string> seen;
    for (size_t i = 0; i + pixelBytes <= buf.size(); i += pixelBytes)
        seen.insert(std::string(reinterpret_cast<const char*>(&buf[i]), pixelBytes));
    return seen.size();
}

// A lopsided w x h scene of the config with the look applied, ready to render.
std::unique_ptr<Harness> PreparedScene(const Config& cfg, const Look& look, int w, int h) {
    auto s = std::make_unique<Harness>(w, h, cfg.depth, cfg.grey, cfg.alpha);
    s->FillLopsided();
    EXPECT_TRUE(s->BuildSource());
    look.apply(s->job.water);
    s->Prepare();
    return s;
}

TEST(RenderImage, HostRowsMatchPlainRendering) {
    for (const Config& cfg : AllConfigs())
        for (const Look& look : kLooks) {
            SCOPED_TRACE(Describe(cfg) + ", " + look.name);
            const auto scene = PreparedScene(cfg, look, 37, 23);
            Harness& h = *scene;
            h.RenderHost();
            ASSERT_EQ(h.job.status, noErr);

            ASSERT_EQ(HostMismatch(h), "");
            EXPECT_GT(DistinctPixels(h.output, h.planes * h.sampleBytes), 40u);
        }
}

// Rows split among 2 and 3 workers (runs of 256 columns and a short one) draw what one
// thread draws: host rows against the plain rendering, and a panned, scaled, masked preview
// against the same preview in one thread.
TEST(RenderImage, RowsSplitAmongWorkersMatchOneWorker) {
    for (int workers : {2, 3}) {
        SetRowWorkerCount(workers);
        for (const Config& cfg : AllConfigs())
            for (const Look& look : kLooks) {
                SCOPED_TRACE(std::to_string(workers) + " workers, " + Describe(cfg) + ", " + look.name);
                Harness h(600, 21, cfg.depth, cfg.grey, cfg.alpha);
                h.renderRow = RenderRowOnWorkers;
                h.FillLopsided();
                ASSERT_TRUE(h.BuildSource());
                look.apply(h.job.water);
                h.Prepare();
                h.RenderHost();
                ASSERT_EQ(h.job.status, noErr);
                ASSERT_EQ(HostMismatch(h), "");

                std::vector<uint8_t> mask(static_cast<size_t>(h.width) * h.height);
                for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>((i * 53) % 256);
                h.job.mask = RenderMask{mask.data(), h.width, h.width, h.height};
                h.job.viewScale = 1, h.job.viewOriginX = 3, h.job.viewOriginY = 2;
                std::vector<uint8_t> split;
                for (auto row : {RenderRowOnWorkers, RenderRow}) {
                    std::fill(h.output.begin(), h.output.end(), 0);
                    h.renderRow = row;
                    h.RenderPreview();
                    if (split.empty()) split = h.output;
                }
                ASSERT_EQ(FirstMismatch(h, split, h.output, 600, h.rowBytes), "");
            }
    }
    // every glue mode, host rows at 8 and 16 bits
    SetRowWorkerCount(2);
    for (Depth d : {Depth::U8, Depth::U16})
        for (int glue = 1; glue <= 62; ++glue) {
            SCOPED_TRACE((d == Depth::U8 ? "8-bit glue " : "16-bit glue ") + std::to_string(glue));
            Harness h(300, 12, d, false, true);
            h.FillLopsided();
            ASSERT_TRUE(h.BuildSource());
            h.job.water.glue = glue, h.job.water.rippleSize = 40, h.job.water.horizon = 30;
            h.Prepare();
            std::vector<uint8_t> one;
            for (auto row : {RenderRow, RenderRowOnWorkers}) {
                h.renderRow = row;
                h.RenderHost();
                if (one.empty()) one = h.output;
            }
            ASSERT_EQ(FirstMismatch(h, h.output, one, 300, h.rowBytes), "");
        }
    SetRowWorkerCount(1);
}

// Two callers' runs of a 97-column row, [first, end) each, in the order they are handed out.
struct RunScript {
    std::vector<std::pair<int, int>> runs[2];
};
const RunScript kRunScripts[] = {
    {{{{0, 1}, {1, 40}, {64, 97}}, {{40, 41}, {41, 64}}}},
    {{{{64, 200}, {0, 30}}, {{30, 64}}}}, // out of order; a run past the row's end
    {{{{50, 51}, {96, 97}, {7, 50}}, {{0, 7}, {51, 96}, {97, 97}}}},
};
std::vector<float> g_runScratch[2];

// One row drawn by two callers in turn, each with scratch of its own; the script and
// which caller takes which runs change with the row, so that a column's history entry
// is written by both.
void RenderRowInScriptedRuns(RenderJob* job, int32_t row) {
    struct Runs {
        const std::vector<std::pair<int, int>>* list;
        size_t next;
        static bool Next(void* owner, int32_t* first, int32_t* end) {
            Runs* r = static_cast<Runs*>(owner);
            if (r->next >= r->list->size()) return false;
            *first = (*r->list)[r->next].first, *end = (*r->list)[r->next].second;
            ++r->next;
            return true;
        }
    };
    const RunScript& script = kRunScripts[row % 3];
    for (int caller = 0; caller < 2; ++caller) {
        std::vector<float>& scratch = g_runScratch[caller];
        scratch.assign(static_cast<size_t>(job->historyBytes) / sizeof(float), -1.0f);
        Runs runs{&script.runs[(caller + row / 3) % 2], 0};
        RenderRowRuns(job, row, ColumnRuns{Runs::Next, &runs}, scratch.data());
    }
}

// Runs of any size, in any order, shared between callers draw what whole rows draw.
TEST(RenderImage, RowsInRunsOfAnyOrderMatchWholeRows) {
    for (const Config& cfg : AllConfigs())
        for (const Look& look : kLooks) {
            SCOPED_TRACE(Describe(cfg) + ", " + look.name);
            const auto scene = PreparedScene(cfg, look, 97, 19);
            Harness& h = *scene;
            auto inRuns = [&h](bool on) { h.renderRow = on ? RenderRowInScriptedRuns : RenderRow; };
            ASSERT_EQ(MismatchWithAndWithout(h, inRuns, {2, 1, 3}), "");
        }
}

// The sampler's vector lanes draw what its baseline path draws: every depth, grey and
// alpha under every look, and every glue mode at 8 and 16 bits; host rows and a preview
// at scale 2, whose blurrier levels go through the land rows' column sums.
TEST(RenderImage, VectorSamplerMatchesBaselinePath) {
    if (!SetSamplerLanes(true)) GTEST_SKIP() << "the processor has no AVX2";
    auto both = [](Harness& h) {
        const std::string m = MismatchWithAndWithout(h, [](bool on) { SetSamplerLanes(on); }, {2, 5, 1});
        SetSamplerLanes(true);
        return m;
    };
    for (const Config& cfg : AllConfigs())
        for (const Look& look : kLooks) {
            SCOPED_TRACE(Describe(cfg) + ", " + look.name);
            Harness h(150, 41, cfg.depth, cfg.grey, cfg.alpha);
            h.FillLopsided();
            ASSERT_TRUE(h.BuildSource());
            look.apply(h.job.water);
            h.Prepare();
            ASSERT_EQ(both(h), "");
        }
    for (Depth d : {Depth::U8, Depth::U16})
        for (int glue = 1; glue <= 62; ++glue) {
            SCOPED_TRACE((d == Depth::U8 ? "8-bit glue " : "16-bit glue ") + std::to_string(glue));
            Harness h(70, 30, d, false, true);
            h.FillLopsided();
            ASSERT_TRUE(h.BuildSource());
            h.job.water.glue = glue, h.job.water.rippleSize = 40, h.job.water.horizon = 30;
            h.Prepare();
            ASSERT_EQ(both(h), "");
        }
}

// The vector sampler keeps each column's row sums of a float image's land rows for the
// next land row. Rows drawn out of order, again, alone, and after a pass over another
// image with the same history draw what the baseline sampler (which keeps nothing) draws.
TEST(RenderImage, LandRowsInAnyOrderAfterAnotherPassMatchBaselinePath) {
    if (!SetSamplerLanes(true)) GTEST_SKIP() << "the processor has no AVX2";
    // the second pass starts one row above where the first ended
    const int rows[] = {22, 23, 0,  1,  2, 3, 7, 6, 6,  8,  9,  12, 11, 10,
                        30, 31, 33, 32, 2, 3, 4, 5, 39, 38, 20, 21, 22, 23};
    for (bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview at scale 3" : "host rows");
        std::vector<uint8_t> drawn[2]; // [lanes]
        std::unique_ptr<Harness> last;
        for (bool lanes : {false, true}) {
            SetSamplerLanes(lanes);
            last = std::make_unique<Harness>(83, 40, Depth::F32, false, true);
            Harness& h = *last;
            h.job.water.horizon = 100, h.job.water.brilliance = 50;
            h.job.target = preview ? PreviewBuffers : HostBuffers;
            h.job.viewScale = preview ? 3 : 1, h.job.viewOriginX = h.job.viewOriginY = 0;
            h.job.outWidth = h.width, h.job.outHeight = preview ? h.height : 1;
            h.FillLopsided();
            // two passes over images of the same size, the second drawn in the end
            for (int pass = 0; pass < 2; ++pass) {
                if (pass == 1) h.FillInput([](int x, int y, int c) { return ((x * 7 + y * 13 + c * 5) % 23) / 22.0; });
                ASSERT_TRUE(h.BuildSource());
                h.Prepare();
                for (int row : rows) {
                    const int64_t at = preview ? 0 : row * h.rowBytes;
                    h.job.inData = h.input.data() + at, h.job.outData = h.output.data() + at;
                    RenderRow(&h.job, row);
                }
            }
            ASSERT_EQ(h.job.status, noErr);
            drawn[lanes] = h.output;
        }
        SetSamplerLanes(true);
        ASSERT_EQ(FirstMismatch(*last, drawn[1], drawn[0], last->width, last->rowBytes), "");
    }
}

// Whole renderings with the pixel writer's eight-pixel lanes and without are the same.
TEST(RenderImage, PixelLanesMatchScalarWriter) {
    if (!PixelLanesAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
    for (const Config& cfg : AllConfigs())
        for (const Look& look : kLooks) {
            SCOPED_TRACE(Describe(cfg) + ", " + look.name);
            const auto scene = PreparedScene(cfg, look, 71, 29);
            const std::string m = MismatchWithAndWithout(*scene, UsePixelLanes, {1, 0, 0});
            UsePixelLanes(true);
            ASSERT_EQ(m, "");
        }
}

// Hard edges of full-scale stripes: the kernel's lobes overshoot them, so runs of colours
// above full scale, which need the highlight bleed, reach the lanes of every host layout.
TEST(RenderImage, PixelLanesHandOverHighlightsToTheBleed) {
    if (!PixelLanesAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
    for (const Config& cfg : AllConfigs()) {
        if (cfg.depth == Depth::F32) continue; // float data have no bleed
        SCOPED_TRACE(Describe(cfg));
        Harness h(67, 25, cfg.depth, cfg.grey, cfg.alpha);
        h.FillInput([&h](int x, int y, int c) {
            if (h.alpha && c == h.planes - 1) return 1.0;
            return ((x + c) / 3 + y / 4) % 2 ? 1.0 : 0.0;
        });
        ASSERT_TRUE(h.BuildSource());
        h.job.water.horizon = 30;
        h.Prepare();
        h.RenderHost();
        ASSERT_EQ(HostMismatch(h), "");
        const std::string m = MismatchWithAndWithout(h, UsePixelLanes, {1, 0, 0});
        UsePixelLanes(true);
        ASSERT_EQ(m, "");
    }
}

// A calm, fully tinted sea shows the water colour itself below the shore.
TEST(RenderImage, BrillianceZeroOnCalmWaterIsTheWaterColour) {
    Harness h(21, 30, Depth::U8);
    h.FillLopsided();
    ASSERT_TRUE(h.BuildSource());
    h.job.water.brilliance = 0;
    h.job.water.waviness = 0;
    h.job.waterColour = Rgb16{200 << 8, 30 << 8, 90 << 8};
    h.Prepare();
    h.RenderHost();
    const int firstWater = 18; // v = 18.5 / 30 > 0.594
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 21; ++x) {
            const bool tinted = h.Out(x, y, 0) == 200 && h.Out(x, y, 1) == 30 && h.Out(x, y, 2) == 90;
            EXPECT_EQ(tinted, y >= firstWater) << x << "," << y;
        }
}

// The float image is stored as computed whatever the glue mode.
TEST(RenderImage, FloatIgnoresGlue) {
    std::vector<uint8_t> first;
    for (int glue : {1, 12, 53, 999}) {
        Harness h(19, 17, Depth::F32, false, true);
        h.FillLopsided();
        ASSERT_TRUE(h.BuildSource());
        h.job.water.glue = glue;
        h.Prepare();
        h.RenderHost();
        if (first.empty())
            first = h.output;
        else
            EXPECT_EQ(h.output, first) << glue;
    }
}

// Preview of a region: the host hands the reduced area in one buffer, rows at
// row x rowBytes; masked, checkered, with guide lines.
struct PreviewCase {
    int scale, originX, originY;
    bool masked;
};

TEST(RenderImage, PreviewMatchesPlainRendering) {
    const PreviewCase cases[] = {{1, 0, 0, false}, {1, 0, 0, true}, {3, 5, 4, true}, {2, 7, 0, false}};
    for (const Config& cfg : AllConfigs())
        for (const PreviewCase& pc : cases) {
            SCOPED_TRACE(Describe(cfg) + " scale " + std::to_string(pc.scale) + (pc.masked ? " masked" : ""));
            Harness h(37, 23, cfg.depth, cfg.grey, cfg.alpha);
            h.FillLopsided();
            ASSERT_TRUE(h.BuildSource());
            h.job.water.rippleSize = 50, h.job.water.yCenter = 0.9f, h.job.water.offset = 30;
            h.job.water.glue = 11;
            h.Prepare();

            const int cols = (37 - pc.originX) / pc.scale, rows = (23 - pc.originY) / pc.scale;
            const int64_t rowBytes = static_cast<int64_t>(cols) * h.planes * h.sampleBytes + 6; // padded rows
            std::vector<uint8_t> in(rowBytes * rows), out(rowBytes * rows, 0);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < cols; ++x)
                    std::memcpy(&in[y * rowBytes + static_cast<int64_t>(x) * h.planes * h.sampleBytes],
                                &h.input[(pc.originY + y * pc.scale) * h.rowBytes +
                                         static_cast<int64_t>(pc.originX + x * pc.scale) * h.planes * h.sampleBytes],
                                static_cast<size_t>(h.planes * h.sampleBytes));
            std::vector<uint8_t> mask(static_cast<size_t>(cols + 3) * rows);
            for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>((i * 53) % 256);

            h.job.target = PreviewBuffers;
            h.job.viewScale = pc.scale;
            h.job.viewOriginX = pc.originX;
            h.job.viewOriginY = pc.originY;
            h.job.outWidth = cols;
            h.job.outHeight = rows;
            h.job.inData = in.data();
            h.job.outData = out.data();
            h.job.inRowBytes = h.job.outRowBytes = static_cast<int32_t>(rowBytes);
            h.job.mask = RenderMask{pc.masked ? mask.data() : nullptr, cols + 3, cols, rows};
            for (int row = 0; row < rows; ++row) RenderRow(&h.job, row);

            std::vector<uint8_t> want(out.size(), 0);
            reference::RenderExpected({&h.job, &h.source, rows, cols, h.imageMode, h.depthBits}, in.data(), want,
                                      rowBytes, rowBytes);
            ASSERT_EQ(FirstMismatch(h, out, want, cols, rowBytes), "");
        }
}

// Exports render into a pyramid that is both source and destination.
TEST(RenderImage, PyramidTargetMatchesPlainRendering) {
    struct Size {
        int w, h;
    } sizes[] = {{37, 23}, {50, 31}};
    for (Depth d : {Depth::U8, Depth::U16, Depth::F32})
        for (bool alpha : {false, true})
            for (const Size& sz : sizes) {
                SCOPED_TRACE(Describe({d, false, alpha}) + " " + std::to_string(sz.w) + "x" + std::to_string(sz.h));
                Harness h(37, 23, d, false, alpha);
                h.FillLopsided();
                ASSERT_TRUE(h.BuildSource());
                h.job.water.glue = 13;
                h.job.water.rippleSize = 40, h.job.water.yCenter = 0.95f;
                h.Prepare();

                // the export's pyramid: a lopsided picture of its own, levels built
                Harness scene(sz.w, sz.h, d, false, alpha);
                scene.FillLopsided();
                ASSERT_TRUE(PyramidCreate(&h.target, sz.w, sz.h, h.ImageKind()));
                ASSERT_TRUE(PyramidWriteInterleaved(&h.target, 0, 0, sz.w, sz.h, scene.input.data(), scene.rowBytes,
                                                    scene.planes, alpha ? scene.planes - 1 : -1));
                PyramidBuildLevels(&h.target);
                ImagePyramid expected{};
                PyramidInit(&expected, nullptr);
                ASSERT_TRUE(PyramidCreate(&expected, sz.w, sz.h, h.ImageKind()));
                ASSERT_TRUE(PyramidCopy(&h.target, &expected));

                // a pyramid target needs no host buffers
                h.job.pyramid = &h.target;
                h.job.target = PyramidTarget;
                h.job.inData = h.job.outData = nullptr;
                h.job.outWidth = sz.w;
                h.job.outHeight = sz.h;
                h.history.assign(static_cast<size_t>(sz.w + 4) * 22, 0.0f);
                h.AttachHistory();
                for (int row = 0; row < sz.h; ++row) RenderRow(&h.job, row);
                reference::RenderExpected({&h.job, &expected, sz.h, sz.w, h.imageMode, h.depthBits}, nullptr, h.output,
                                          0, 0);

                int differing = 0;
                for (int y = 0; y < sz.h; ++y)
                    for (int x = 0; x < sz.w; ++x) {
                        float a[4], b[4];
                        if (d == Depth::U8) {
                            uint8_t p[4], q[4];
                            PyramidGet8(&h.target, x, y, 0, p), PyramidGet8(&expected, x, y, 0, q);
                            for (int c = 0; c < 4; ++c) a[c] = p[c], b[c] = q[c];
                        } else if (d == Depth::U16) {
                            uint16_t p[4], q[4];
                            PyramidGet16(&h.target, x, y, 0, p), PyramidGet16(&expected, x, y, 0, q);
                            for (int c = 0; c < 4; ++c) a[c] = p[c], b[c] = q[c];
                        } else {
                            PyramidGetFloat(&h.target, x, y, 0, a), PyramidGetFloat(&expected, x, y, 0, b);
                        }
                        for (int c = 0; c < 4; ++c) {
                            ASSERT_EQ(a[c], b[c]) << x << "," << y << " channel " << c;
                            differing += c < 3 && a[c] != 0.0f;
                        }
                    }
                EXPECT_GT(differing, sz.w * sz.h);
                PyramidRelease(&expected);
            }
}

} // namespace
