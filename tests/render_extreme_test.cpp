// Parameter values no slider produces (settings files and descriptors are never
// clamped): the renderer must finish every row without touching memory it does not own
// and without undefined conversions. Meant to run under the sanitizer build too.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "render/pixel_writer.h"
#include "render/source_sample.h"
#include "tests/render_fixture.h"

using render_test::Depth;
using render_test::Harness;

namespace {

// Quiet NaN and infinity feed the centre cases, the sampler's coordinates and fractions, and the
// colours given to WritePixel.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// One named mutation of a job. It is applied after the source is built and before Prepare, so
// preparation sees the extreme values.
struct Extreme {
    std::string name;
    std::function<void(RenderJob&)> apply;
};

// Builds 75 cases. Each of six integer values is tried on each of eleven water settings alone
// (66), then six float centres, then three combined cases.
std::vector<Extreme> Extremes() {
    std::vector<Extreme> list;
    // Captures the list by reference, so it is only usable while Extremes is running.
    auto add = [&](std::string name, std::function<void(RenderJob&)> f) {
        list.push_back({std::move(name), std::move(f)});
    };
    // INT_MIN and INT_MAX reach the overflow edges of any arithmetic on these fields. The other
    // values sit nearer the ordinary range on both sides.
    for (int v : {-5000, 5000, INT_MIN, INT_MAX, 101, -1}) {
        const std::string s = std::to_string(v);
        add("horizon " + s, [v](RenderJob& j) { j.water.horizon = v; });
        add("offset " + s, [v](RenderJob& j) { j.water.offset = v; });
        add("perspective " + s, [v](RenderJob& j) { j.water.perspective = v; });
        add("altitude " + s, [v](RenderJob& j) { j.water.altitude = v; });
        add("waviness " + s, [v](RenderJob& j) { j.water.waviness = v; });
        add("blur " + s, [v](RenderJob& j) { j.water.blur = v; });
        add("complexity " + s, [v](RenderJob& j) { j.water.complexity = v; });
        add("brilliance " + s, [v](RenderJob& j) { j.water.brilliance = v; });
        add("seed " + s, [v](RenderJob& j) { j.water.randomSeed = v; });
        add("glue " + s, [v](RenderJob& j) { j.water.glue = v; });
        // The three ripple fields get the same value together, with a fixed vertical centre of
        // 0.9.
        add("ripples " + s, [v](RenderJob& j) {
            j.water.rippleSize = v, j.water.rippleHeight = v, j.water.rippleUndulation = v;
            j.water.yCenter = 0.9f;
        });
    }
    // A ripple size of 60 goes with each centre. Both coordinates get the same non-finite or huge
    // value.
    for (float c : {kNaN, kInf, -kInf, 1e30f, -1e30f, 0.594f}) {
        const std::string s = std::to_string(c);
        add("centre " + s, [c](RenderJob& j) { j.water.rippleSize = 60, j.water.xCenter = c, j.water.yCenter = c; });
    }
    add("horizon 100 offset 100 blur 100",
        [](RenderJob& j) { j.water.horizon = 100, j.water.offset = 100, j.water.blur = 100; });
    add("white water", [](RenderJob& j) { j.waterColour = Rgb16{65535, 65535, 65535}; });
    add("everything at once", [](RenderJob& j) {
        WaterParams& w = j.water;
        w.horizon = INT_MIN, w.offset = INT_MAX, w.perspective = INT_MAX, w.altitude = INT_MAX;
        w.rippleSize = INT_MAX, w.rippleHeight = INT_MIN, w.rippleUndulation = INT_MAX, w.waviness = INT_MAX;
        w.blur = INT_MIN, w.complexity = INT_MAX, w.brilliance = INT_MIN, w.randomSeed = INT_MIN, w.glue = 0;
        w.xCenter = kNaN, w.yCenter = -kInf;
    });
    return list;
}

// The preview scale and origin that the second test forces after Prepare.
struct View {
    int32_t scale, originX, originY;
};

// Checks what can be checked of any rendering: channel ranges per depth.
void ExpectInRange(const Harness& h, const std::vector<uint8_t>& buf) {
    // Steps one sample at a time, alpha included. 8-bit data has no out-of-range byte, so only
    // 16-bit (at most 32768) and float (0..65535) samples are checked.
    for (size_t i = 0; i < buf.size(); i += h.sampleBytes) {
        if (h.depth == Depth::U16) {
            ASSERT_LE(*reinterpret_cast<const uint16_t*>(&buf[i]), 32768) << i;
        } else if (h.depth == Depth::F32) {
            const float v = *reinterpret_cast<const float*>(&buf[i]);
            ASSERT_TRUE(v >= 0.0f && v <= 65535.0f) << i << " " << v;
        }
    }
}

// 75 cases × 3 depths × with and without alpha gives 450 renders. Each is rendered twice over the
// same job, so any state left behind by the first pass that changes pixels shows up as a
// difference.
TEST(RenderExtreme, AnyParameterRendersSafely) {
    for (const Extreme& e : Extremes())
        for (Depth d : {Depth::U8, Depth::U16, Depth::F32})
            for (bool alpha : {false, true}) {
                SCOPED_TRACE(e.name +
                             (d == Depth::U8    ? " 8-bit"
                              : d == Depth::U16 ? " 16-bit"
                                                : " float") +
                             (alpha ? " alpha" : ""));
                // A 13 × 9 colour image. Alpha is added as a fourth plane when requested.
                Harness h(13, 9, d, false, alpha);
                h.FillLopsided();
                ASSERT_TRUE(h.BuildSource());
                e.apply(h.job);
                h.Prepare();
                h.RenderHost();
                EXPECT_EQ(h.job.status, noErr);
                ExpectInRange(h, h.output);
                const std::vector<uint8_t> first = h.output;
                h.RenderHost();
                EXPECT_EQ(h.output, first) << "the same settings must give the same pixels";
            }
}

// Six views, including zero, negative and extreme scales and origins. Each is run at all three
// depths on a grey image with alpha.
TEST(RenderExtreme, AnyViewRendersSafely) {
    const View views[] = {{0, 0, 0},    {-3, 5, 5}, {INT_MAX, 0, 0}, {1, INT_MIN, INT_MAX}, {4, INT_MAX, INT_MIN},
                          {2, -40, -40}};
    for (const View& v : views)
        for (Depth d : {Depth::U8, Depth::U16, Depth::F32}) {
            SCOPED_TRACE(std::to_string(v.scale) + " " + std::to_string(v.originX) + " " + std::to_string(v.originY));
            // Grey with alpha gives two planes per pixel.
            Harness h(13, 9, d, true, true);
            h.FillLopsided();
            ASSERT_TRUE(h.BuildSource());
            h.job.water.rippleSize = 80;
            h.job.water.yCenter = 0.9f;
            h.Prepare();
            // The view is set after Prepare, so preparation ran with the harness's own view.
            h.job.viewScale = v.scale;
            h.job.viewOriginX = v.originX;
            h.job.viewOriginY = v.originY;
            h.RenderPreview();
            // the row's lanes (where the processor has them) draw what the scalar path draws
            if (PixelLanesAvailable()) {
                const std::vector<uint8_t> drawn = h.output;
                for (bool lanes : {false, true}) {
                    UsePixelLanes(lanes);
                    std::fill(h.output.begin(), h.output.end(), 0);
                    h.RenderPreview();
                    EXPECT_EQ(h.output, drawn) << (lanes ? "lanes" : "scalar");
                }
            }
            // rows beyond the preview area are refused, not written
            RenderRow(&h.job, 9);
            RenderRow(&h.job, -1);
            EXPECT_EQ(h.job.status, noErr);
            ExpectInRange(h, h.output);
        }
}

// Each step removes one more piece from the same job, so the order matters. The first render runs
// before BuildSource, with the pyramid only initialised.
TEST(RenderExtreme, MissingPiecesRenderNothingOrZeros) {
    Harness h(11, 7, Depth::U8);
    h.FillLopsided();
    h.Prepare();
    // no source pyramid: the water samples are 0
    h.RenderHost();
    EXPECT_EQ(h.job.status, noErr);
    // no column history: footprints are 0
    ASSERT_TRUE(h.BuildSource());
    // The history is detached from here on. Only the status is checked, not the pixels.
    h.job.history = nullptr;
    h.RenderHost();
    EXPECT_EQ(h.job.status, noErr);
    // a pyramid target without a pyramid
    h.job.target = PyramidTarget;
    h.job.pyramid = nullptr;
    RenderRow(&h.job, 3);
    EXPECT_EQ(h.job.status, noErr);
    // an empty output rectangle
    h.job.target = HostBuffers;
    // A zero output width must leave the buffer byte for byte as it was.
    h.job.outWidth = 0;
    const std::vector<uint8_t> before = h.output;
    RenderRow(&h.job, 3);
    EXPECT_EQ(h.output, before);
}

// Calls the sampler and the pixel writer directly. Seven coordinates × four levels × three
// fractions gives 84 samples, with the second coordinate mirrored as 1 - s.
TEST(RenderExtreme, SamplerAndWriterTakeWildInputs) {
    Harness h(9, 6, Depth::U16, false, true);
    h.FillLopsided();
    ASSERT_TRUE(h.BuildSource());
    h.Prepare();
    const float wild[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, -0.5f, 1.5f};
    for (float s : wild)
        for (int level : {-5, 0, 3, 100})
            for (float fraction : {0.0f, 0.5f, kNaN}) {
                float out[4];
                SourceSample(&h.source, h.state.get(), level, fraction, s, 1.0f - s, out);
                // Only a NaN fraction is unequal to itself. Those calls are made but their output
                // is not range-checked.
                if (fraction == fraction) {
                    for (float v : out) EXPECT_TRUE(v >= -32768.0f && v <= 2 * 32768.0f) << s << " " << level;
                }
            }
    // Both buffers cover the whole image. Every write at INT_MAX or INT_MIN coordinates must
    // therefore land inside them, or nowhere.
    h.job.inData = h.input.data();
    h.job.outData = h.output.data();
    for (float c : wild) {
        // Mixes positive, negated and halved copies of each wild value, so NaN, both infinities
        // and both signs reach the writer.
        const float colour[4] = {c, -c, c * 0.5f, c};
        WritePixel(h.job, INT_MAX, INT_MIN, colour);
        WritePixel(h.job, INT_MIN, 0, colour);
    }
    // Any stray write of an out-of-range sample inside the buffer shows up here.
    ExpectInRange(h, h.output);
}

} // namespace
