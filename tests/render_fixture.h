// render_fixture.h - an in-process harness around RenderRow for tests and benchmarks:
// a filter record over whole-image input and output buffers, a parameter block at the
// factory settings, the render state, the column history and the source pyramid
// loaded from the input.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "imagestore/image_pyramid.h"
#include "platform/plugin_api.h"
#include "render/render_state.h"
#include "render/renderer.h"

namespace render_test {

enum class Depth { U8, U16, F32 };

inline void SetFactoryWater(ParamBlock& pb) { ApplyFactoryDefaults(&pb.s); }

struct Harness {
    int width = 0, height = 0;
    Depth depth = Depth::U8;
    bool grey = false, alpha = false;
    int planes = 3;
    int sampleBytes = 1;
    int64_t rowBytes = 0;

    FilterRecord rec{};
    ParamBlock params{};
    FilterGlobals g{};
    std::unique_ptr<RenderState> state = std::make_unique<RenderState>();
    int16_t result = 0;
    std::vector<uint8_t> input, output;
    std::vector<float> history;
    ImagePyramid target{}; // for PyramidTarget renderings

    Harness(int w, int h, Depth d, bool isGrey = false, bool hasAlpha = false) { Init(w, h, d, isGrey, hasAlpha); }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;
    ~Harness() {
        PyramidRelease(&g.source);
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
        case Depth::U8: rec.imageMode = grey ? plugInModeGrayScale : plugInModeRGBColor, rec.depth = 8; break;
        case Depth::U16: rec.imageMode = grey ? plugInModeGray16 : plugInModeRGB48, rec.depth = 16; break;
        case Depth::F32: rec.imageMode = grey ? plugInModeGray32 : plugInModeRGB96, rec.depth = 32; break;
        }
        rec.recordSize = sizeof(FilterRecord);
        rec.planes = static_cast<int16_t>(planes);
        rec.filterCase = alpha ? filterCaseEditableTransparencyNoSelection : filterCaseFlatImageNoSelection;
        rec.inLayerPlanes = rec.outLayerPlanes = static_cast<int16_t>(grey ? 1 : 3);
        rec.inLoPlane = rec.outLoPlane = 0;
        rec.inHiPlane = rec.outHiPlane = static_cast<int16_t>(planes - 1);
        rec.filterRect = PlugRect{0, 0, h, w};
        rec.inRect = rec.outRect = rec.filterRect;
        rec.inRowBytes = rec.outRowBytes = static_cast<int32_t>(rowBytes);

        SetFactoryWater(params);
        params.renderTarget = HostBuffers;
        params.viewScale = 1;

        g.result = &result;
        g.record = &rec;
        g.params = &params;
        g.render = state.get();
        g.filterWidth = g.imageWidth = w;
        g.filterHeight = g.imageHeight = h;
        history.assign(static_cast<size_t>(w + 4) * 22, 0.0f);
        g.columnHistory.data = history.data();
        g.columnHistory.size = static_cast<int64_t>(history.size() * sizeof(float));
        PyramidInit(&g.source, nullptr);
        PyramidInit(&target, nullptr);
    }

    PixelKind SourceKind() const { return depth == Depth::U8 ? Rgba8 : (depth == Depth::U16 ? Rgba16 : RgbaFloat); }

    // Sample c (0..planes-1) of pixel (x, y) in the input, in the data's own units.
    double In(int x, int y, int c) const {
        const int64_t i = y * rowBytes / sampleBytes + static_cast<int64_t>(x) * planes + c;
        if (depth == Depth::U8) return input[i];
        if (depth == Depth::U16) return reinterpret_cast<const uint16_t*>(input.data())[i];
        return reinterpret_cast<const float*>(input.data())[i];
    }
    void SetIn(int x, int y, int c, double v) {
        const int64_t i = y * rowBytes / sampleBytes + static_cast<int64_t>(x) * planes + c;
        if (depth == Depth::U8) input[i] = static_cast<uint8_t>(v);
        else if (depth == Depth::U16) reinterpret_cast<uint16_t*>(input.data())[i] = static_cast<uint16_t>(v);
        else reinterpret_cast<float*>(input.data())[i] = static_cast<float>(v);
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
        if (!PyramidCreate(&g.source, width, height, SourceKind())) return false;
        if (!PyramidWriteInterleaved(&g.source, 0, 0, width, height, input.data(), rowBytes, planes,
                                     alpha ? planes - 1 : -1))
            return false;
        PyramidBuildLevels(&g.source);
        return true;
    }

    void Prepare() { PrepareRenderPass(&g); }

    // The host pass: one row per call, buffers pointing at that row.
    void RenderHost(int firstRow = 0, int lastRow = -1) {
        if (lastRow < 0) lastRow = height - 1;
        params.renderTarget = HostBuffers;
        params.viewScale = 1;
        params.viewOriginX = params.viewOriginY = 0;
        for (int row = firstRow; row <= lastRow; ++row) {
            rec.inRect = rec.outRect = PlugRect{row, 0, row + 1, width};
            rec.inData = input.data() + row * rowBytes;
            rec.outData = output.data() + row * rowBytes;
            g.currentRow = row;
            RenderRow(&g);
        }
    }

    // A preview of the whole image at scale 1: buffers hold the whole area.
    void RenderPreview() {
        params.renderTarget = PreviewBuffers;
        rec.inRect = rec.outRect = rec.maskRect = PlugRect{0, 0, height, width};
        rec.inData = input.data();
        rec.outData = output.data();
        for (int row = 0; row < height; ++row) {
            g.currentRow = row;
            RenderRow(&g);
        }
    }
};

} // namespace render_test
