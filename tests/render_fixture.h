// render_fixture.h - an in-process harness around RenderRow for tests and benchmarks:
// a render job over whole-image input and output buffers at the factory settings, the
// render state, the column history and the source pyramid loaded from the input.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "host/work_buffers.h"
#include "imagestore/image_pyramid.h"
#include "platform/plugin_api.h"
#include "render/channel_scale.h"
#include "render/render_job.h"
#include "render/render_state.h"
#include "render/renderer.h"

namespace render_test {

enum class Depth { U8, U16, F32 };

inline void SetFactoryWater(RenderJob& job) {
    StoredSettings s{};
    ApplyFactoryDefaults(&s);
    job.water = s.water;
    job.waterColour = s.palette[0];
}

struct Harness {
    int width = 0, height = 0;
    Depth depth = Depth::U8;
    bool grey = false, alpha = false;
    int planes = 3;
    int sampleBytes = 1;
    int64_t rowBytes = 0;
    int imageMode = 0, depthBits = 0; // the host's description of the image

    RenderJob job{};
    ImagePyramid source{};
    std::unique_ptr<RenderState> state = std::make_unique<RenderState>();
    std::vector<uint8_t> input, output;
    std::vector<float> history;
    ImagePyramid target{}; // for PyramidTarget renderings
    // RenderRowOnWorkers renders the rows with their columns split among the workers
    void (*renderRow)(RenderJob*, int32_t) = RenderRow;

    Harness(int w, int h, Depth d, bool isGrey = false, bool hasAlpha = false) { Init(w, h, d, isGrey, hasAlpha); }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;
    ~Harness() {
        PyramidRelease(&source);
        PyramidRelease(&target);
    }

    void Init(int w, int h, Depth d, bool isGrey, bool hasAlpha) {
        width = w, height = h, depth = d, grey = isGrey, alpha = hasAlpha;
        planes = (grey ? 1 : 3) + (alpha ? 1 : 0);
        sampleBytes = d == Depth::U8 ? 1 : (d == Depth::U16 ? 2 : 4);
        rowBytes = static_cast<int64_t>(w) * planes * sampleBytes;
        input.assign(rowBytes * h, 0);
        output.assign(rowBytes * h, 0);

        switch (d) {
        case Depth::U8: imageMode = grey ? plugInModeGrayScale : plugInModeRGBColor, depthBits = 8; break;
        case Depth::U16: imageMode = grey ? plugInModeGray16 : plugInModeRGB48, depthBits = 16; break;
        case Depth::F32: imageMode = grey ? plugInModeGray32 : plugInModeRGB96, depthBits = 32; break;
        }
        job.channels = ChooseChannelScale(imageMode, depthBits);
        job.editableAlpha = alpha;
        job.grey = grey;
        job.inPlanes = job.outPlanes = planes;
        job.outAlphaPlane = grey ? 1 : 3;
        job.outWidth = w;
        job.outHeight = h;
        job.inRowBytes = job.outRowBytes = static_cast<int32_t>(rowBytes);

        SetFactoryWater(job);
        job.target = HostBuffers;
        job.viewScale = 1;
        job.wholeWidth = w;
        job.wholeHeight = h;
        job.mask = RenderMask{nullptr, 0, w, h};
        job.tables = state.get();
        job.source = &source;
        // as long as the host's
        FilterGlobals sizes{};
        ComputeBufferSizes(&sizes, w, h);
        history.assign(static_cast<size_t>(sizes.columnHistoryBytes) / sizeof(float), 0.0f);
        AttachHistory();
        PyramidInit(&source, nullptr);
        PyramidInit(&target, nullptr);
    }

    void AttachHistory() {
        job.history = history.data();
        job.historyBytes = static_cast<int64_t>(history.size() * sizeof(float));
    }

    // The kind of the images the filter renders into (export layers)...
    PixelKind ImageKind() const { return depth == Depth::U8 ? Rgba8 : (depth == Depth::U16 ? Rgba16 : RgbaFloat); }
    // ...and of its source, as the host's: an 8-bit image without alpha in 3 bytes a pixel.
    PixelKind SourceKind() const { return depth == Depth::U8 && !alpha ? Rgb8 : ImageKind(); }

    // Sample c (0..planes-1) of pixel (x, y) in the input, in the data's own units.
    double In(int x, int y, int c) const {
        const int64_t i = y * rowBytes / sampleBytes + static_cast<int64_t>(x) * planes + c;
        if (depth == Depth::U8) return input[i];
        if (depth == Depth::U16) return reinterpret_cast<const uint16_t*>(input.data())[i];
        return reinterpret_cast<const float*>(input.data())[i];
    }
    void SetIn(int x, int y, int c, double v) {
        const int64_t i = y * rowBytes / sampleBytes + static_cast<int64_t>(x) * planes + c;
        if (depth == Depth::U8)
            input[i] = static_cast<uint8_t>(v);
        else if (depth == Depth::U16)
            reinterpret_cast<uint16_t*>(input.data())[i] = static_cast<uint16_t>(v);
        else
            reinterpret_cast<float*>(input.data())[i] = static_cast<float>(v);
    }
    double Out(int x, int y, int c) const {
        const int64_t i = y * rowBytes / sampleBytes + static_cast<int64_t>(x) * planes + c;
        if (depth == Depth::U8) return output[i];
        if (depth == Depth::U16) return reinterpret_cast<const uint16_t*>(output.data())[i];
        return reinterpret_cast<const float*>(output.data())[i];
    }

    // Full scale of a channel in the data's units.
    double FullScale() const { return depth == Depth::U8 ? 255.0 : (depth == Depth::U16 ? 32768.0 : 1.0); }

    // Fills every input sample from f(x, y, plane) given in 0..1 of full scale.
    void FillInput(const std::function<double(int, int, int)>& f) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < planes; ++c) {
                    double v = f(x, y, c) * FullScale();
                    SetIn(x, y, c, depth == Depth::F32 ? v : static_cast<double>(static_cast<int64_t>(v)));
                }
    }

    // A lopsided scene: different ramps and stripes per channel, alpha varying when present.
    void FillLopsided() {
        const int W = width, H = height;
        FillInput([W, H, this](int x, int y, int c) -> double {
            if (alpha && c == planes - 1) return 0.25 + 0.75 * ((x * 5 + y * 3) % 17) / 16.0;
            switch (c) {
            case 0: return ((x * 37 + y * 11) % 97) / 96.0;
            case 1: return 0.15 + 0.8 * (y / static_cast<double>(H)) * ((x % 3) ? 1.0 : 0.5);
            default: return (x * 3 < W ? 0.9 : 0.1) * (1.0 - y / (2.0 * H));
            }
        });
    }

    // Creates the source pyramid from the input and builds its levels.
    bool BuildSource() {
        if (!PyramidCreate(&source, width, height, SourceKind())) return false;
        if (!PyramidWriteInterleaved(&source, 0, 0, width, height, input.data(), rowBytes, planes,
                                     alpha ? planes - 1 : -1))
            return false;
        PyramidBuildLevels(&source);
        return true;
    }

    void Prepare() { PrepareRenderPass(job); }

    // The host pass: one row per call, buffers pointing at that row.
    void RenderHost(int firstRow = 0, int lastRow = -1) {
        if (lastRow < 0) lastRow = height - 1;
        job.target = HostBuffers;
        job.viewScale = 1;
        job.viewOriginX = job.viewOriginY = 0;
        job.outWidth = width;
        job.outHeight = 1;
        for (int row = firstRow; row <= lastRow; ++row) {
            job.inData = input.data() + row * rowBytes;
            job.outData = output.data() + row * rowBytes;
            renderRow(&job, row);
        }
    }

    // A preview of the whole image at scale 1: buffers hold the whole area.
    void RenderPreview() {
        job.target = PreviewBuffers;
        job.outWidth = width;
        job.outHeight = height;
        job.inData = input.data();
        job.outData = output.data();
        for (int row = 0; row < height; ++row) renderRow(&job, row);
    }
};

} // namespace render_test
