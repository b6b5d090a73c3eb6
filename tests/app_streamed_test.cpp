// Runs whose image is never held whole: the streamed exchange against the in-place one on
// the same requests, its refusals and failures, and files filtered both ways.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/buffer_protocol.h"
#include "app/file_row_source.h"
#include "app/filter_host.h"
#include "app/image_io.h"
#include "app/plugin_module.h"
#include "app/streamed_exchange.h"
#include "cli_harness.h"

using namespace ondex;

namespace {

Document Rgb8(int32_t width, int32_t height) {
    Document d;
    d.width = width;
    d.height = height;
    d.Allocate();
    for (size_t i = 0; i < d.pixels.size(); ++i) d.pixels[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    return d;
}

// The rows of `image` asked for, exactly, between guard rows of a value no pixel has here,
// so that a read beyond them shows; it can be told to fail at its n-th call.
class FakeSource : public RowSource {
public:
    explicit FakeSource(const Document& image) : image_(image) {}
    bool Rows(int32_t begin, int32_t end, SampleGrid* band) override {
        if (++calls == failAt) return false;
        const size_t rowBytes = image_.RowBytes();
        band_.assign(static_cast<size_t>(end - begin + 2) * rowBytes, 0xEE);
        std::memcpy(band_.data() + rowBytes, image_.pixels.data() + begin * rowBytes, (end - begin) * rowBytes);
        *band = {band_.data() + rowBytes, image_.width, image_.height, image_.Planes(), image_.depth, begin};
        return true;
    }
    int calls = 0, failAt = 0;

private:
    const Document& image_;
    std::vector<uint8_t> band_;
};

// Keeps what it is sent and checks that rows come once, from the top.
class FakeSink : public RowSink {
public:
    explicit FakeSink(size_t rowBytes) : rowBytes_(rowBytes) {}
    bool Send(int32_t top, int32_t bottom, const uint8_t* rows) override {
        EXPECT_EQ(top, next) << "rows sent out of order or twice";
        EXPECT_LT(top, bottom);
        if (++calls == failAt) return false;
        pixels.insert(pixels.end(), rows, rows + (bottom - top) * rowBytes_);
        next = bottom;
        return true;
    }
    int calls = 0, failAt = 0;
    int32_t next = 0;
    std::vector<uint8_t> pixels;

private:
    size_t rowBytes_;
};

struct Step {
    PlugRect in, out;
};

void Ask(FilterRecord& rec, const Step& s, int planes) {
    rec.inRect = s.in;
    rec.outRect = s.out;
    rec.maskRect = {};
    rec.inLoPlane = rec.outLoPlane = 0;
    rec.inHiPlane = rec.outHiPlane = static_cast<int16_t>(planes - 1);
    rec.inputRate = 0x10000;
    rec.inputPadding = rec.outputPadding = -1;
}

// The filter's write: each sample from what the output buffer held, so that a second write
// of an area shows whether the first one came back.
void Write(FilterRecord& rec, int step) {
    if (!rec.outData) return;
    const int32_t rows = rec.outRect.bottom - rec.outRect.top;
    auto* out = static_cast<uint8_t*>(rec.outData);
    for (size_t i = 0; i < static_cast<size_t>(rows) * rec.outRowBytes; ++i)
        out[i] = static_cast<uint8_t>(out[i] * 3 + step + i % 7);
}

} // namespace

// The requests of a filter that loads tiles, reads forward past rows and back again, writes
// rows one at a time, skips rows, writes a row of tiles right to left and an area twice: the
// streamed exchange gives it the same buffers as the in-place one and sends the same image,
// each row once, from the top, in bands.
TEST(HostStreamed, SendsWhatInPlaceLeavesEachRowOnce) {
    constexpr int32_t W = 4099, H = 300; // about 85 rows a band
    const Document image = Rgb8(W, H);
    std::vector<Step> steps{
        {{0, 0, 64, 512}, {0, 0, 1, 1}},    // tiles, the output left as it came
        {{0, 512, 64, 1024}, {0, 0, 1, 1}}, //
        {{250, 0, 300, W}, {0, 0, 1, 1}},   // forward past rows
        {{-2, -1, 1, W + 1}, {0, 0, 1, W}}, // back to the top, beyond the edges
    };
    for (int32_t y = 1; y < 100; ++y) steps.push_back({{y, 0, y + 1, W}, {y, 0, y + 1, W}});
    const std::vector<Step> rest{
        {{150, 0, 160, W}, {150, 0, 160, W}},       // rows 100..149 never written
        {{160, 2000, 170, W}, {160, 2000, 170, W}}, // a row of tiles, right first
        {{200, 0, 210, 2000}, {160, 0, 170, 2000}}, //
        {{210, 0, 211, W}, {165, 0, 166, W}},       // written again
        {{100, 0, 110, W}, {175, 10, 176, 30}},     // input behind the band; rows 170..174 skipped
        {{290, 0, 300, W}, {290, 0, 302, W}},       // the last rows, and beyond the bottom
        {{290, 0, 300, W}, {300, 0, 302, W}},       // only below the bottom: the edge row repeated
    };
    steps.insert(steps.end(), rest.begin(), rest.end());

    Document inPlace = image;
    BufferExchange whole(inPlace, inPlace, true, false);
    FakeSource source(image);
    FakeSink sink(image.RowBytes());
    StreamedExchange streamed(image, source, sink, true);
    FilterRecord a{}, b{};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        Ask(a, steps[i], 3);
        Ask(b, steps[i], 3);
        ASSERT_EQ(whole.Sync(a), noErr);
        ASSERT_EQ(streamed.Sync(b), noErr);
        ASSERT_EQ(a.inRowBytes, b.inRowBytes);
        ASSERT_EQ(a.outRowBytes, b.outRowBytes);
        const auto bytes = [](const FilterRecord& r, void* data, int32_t rowBytes, const PlugRect& rect) {
            const auto* p = static_cast<const uint8_t*>(data);
            return std::vector<uint8_t>(p, p + static_cast<size_t>(rowBytes) * (rect.bottom - rect.top));
        };
        EXPECT_EQ(bytes(a, a.inData, a.inRowBytes, a.inRect), bytes(b, b.inData, b.inRowBytes, b.inRect));
        ASSERT_EQ(bytes(a, a.outData, a.outRowBytes, a.outRect), bytes(b, b.outData, b.outRowBytes, b.outRect));
        if (i >= 3) {
            Write(a, static_cast<int>(i));
            Write(b, static_cast<int>(i));
        }
    }
    whole.Flush();
    ASSERT_EQ(streamed.Finish(), noErr);
    EXPECT_EQ(sink.next, H);
    EXPECT_GE(sink.calls, 4); // in bands, not at the end in one
    EXPECT_TRUE(sink.pixels == inPlace.pixels);
}

// Rows above the output asked for now are final: a later request that reaches them is
// refused, as the in-place exchange refuses input it has changed. A source or sink that
// fails stops the run, and nothing more is sent.
TEST(HostStreamed, RefusesRowsAlreadyFinalAndStopsOnAFailure) {
    constexpr int32_t W = 4099, H = 300;
    const Document image = Rgb8(W, H);
    {
        FakeSource source(image);
        FakeSink sink(image.RowBytes());
        StreamedExchange streamed(image, source, sink, true);
        FilterRecord rec{};
        Ask(rec, {{}, {150, 0, 151, W}}, 3);
        ASSERT_EQ(streamed.Sync(rec), noErr);
        Ask(rec, {{}, {149, 0, 150, W}}, 3);
        EXPECT_EQ(streamed.Sync(rec), filterBadParameters);
        EXPECT_EQ(rec.outData, nullptr);
        Ask(rec, {{0, 0, 1, W}, {}}, 3); // the input is still the file's
        EXPECT_EQ(streamed.Sync(rec), noErr);
        EXPECT_EQ(std::memcmp(rec.inData, image.pixels.data(), image.RowBytes()), 0);
    }
    struct Case {
        const char* what;
        int sourceFails, sinkFails;
        int32_t row; // the output row asked for, whose rows above go out
        bool syncFails;
    } cases[] = {
        {"input", 1, 0, 5, true},
        {"rows held for the output", 2, 0, 5, true},
        {"a band sent", 0, 1, 200, true},
        {"the last band", 0, 1, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSource source(image);
        FakeSink sink(image.RowBytes());
        source.failAt = c.sourceFails;
        sink.failAt = c.sinkFails;
        StreamedExchange streamed(image, source, sink, true);
        FilterRecord rec{};
        Ask(rec, {{c.row, 0, c.row + 1, W}, {c.row, 0, c.row + 1, W}}, 3);
        EXPECT_EQ(streamed.Sync(rec), c.syncFails ? kRowStreamFailed : OSErr{noErr});
        // Once failed, always failed, and nothing more goes out.
        EXPECT_EQ(streamed.Sync(rec), c.syncFails ? kRowStreamFailed : OSErr{noErr});
        const int sent = sink.calls;
        EXPECT_EQ(streamed.Finish(), kRowStreamFailed);
        EXPECT_EQ(sink.calls, c.syncFails ? sent : 1);
    }
}

namespace {

class HostStreamedFiles : public cli_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        std::string error;
        module_ = PluginModule::Open(ONDEX_PLUGIN_FILE, &error);
        ASSERT_TRUE(module_) << error;
    }
    // TIFF and EXR writers stamp the time of writing where the file gives none.
    static ImageMetadata Stamped() {
        ImageMetadata m;
        m.attribute("DateTime", "2026:12:14 01:00:00");
        return m;
    }
    static RunOptions Factory() {
        RunOptions run;
        run.descriptor.emplace();
        run.inPlace = true;
        return run;
    }
    // The file `in` filtered into `out` with the image held whole.
    void Whole(const std::string& in, const std::string& out, size_t* replaced) {
        Document doc;
        std::string error;
        ASSERT_TRUE(ReadDocument(in, &doc, &error, nullptr, replaced)) << error;
        FilterHost host(*module_);
        ASSERT_EQ(host.Run(doc, Factory()).result, noErr);
        ImageWriter writer;
        writer.KeepMetadata(Stamped());
        ASSERT_TRUE(writer.Begin(out, &error) && writer.Finish(doc, &error)) << error;
    }
    // The same a band of rows at a time.
    void Streamed(const std::string& in, const std::string& out, size_t* replaced) {
        Document geometry;
        ImageMetadata metadata;
        std::string error;
        std::unique_ptr<FileRowSource> rows = FileRowSource::Open(in, &geometry, &error, &metadata, replaced);
        ASSERT_TRUE(rows) << "read whole: " << error;
        FilterHost host(*module_);
        ASSERT_TRUE(host.CanStream(Factory()));
        ImageWriter writer;
        writer.KeepMetadata(Stamped());
        ASSERT_TRUE(writer.Begin(out, &error) && writer.Open(geometry, &error)) << error;
        ASSERT_EQ(host.RunStreamed(geometry, *rows, writer, Factory()).result, noErr) << rows->Error();
        ASSERT_TRUE(writer.Close(&error) && writer.File().Commit(&error)) << error;
    }
    std::unique_ptr<PluginModule> module_;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Files several bands tall (of the reader, the filter's tiles and the writer), filtered with
// the image held whole and streamed, give the same file; a float file's samples that are
// not finite are counted before the run and read as 0 alike.
TEST_F(HostStreamedFiles, GiveTheSameFileAsTheWholeImage) {
    const struct {
        const char* name;
        int width, height, channels;
        OIIO::TypeDesc type;
    } cases[] = {
        {"tall8.png", 301, 4001, 3, OIIO::TypeDesc::UINT8},
        {"tall16.tif", 303, 2003, 3, OIIO::TypeDesc::UINT16},
        {"tallfloat.exr", 297, 1101, 4, OIIO::TypeDesc::FLOAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples(static_cast<size_t>(c.width) * c.height * c.channels);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>((i * 37 + i / 907) % 1009) / 1008.0f;
        if (c.type == OIIO::TypeDesc::FLOAT) {
            samples[samples.size() / 2] = std::numeric_limits<float>::quiet_NaN();
            samples.back() = std::numeric_limits<float>::infinity();
        }
        const std::string in = Path(c.name);
        auto out = OIIO::ImageOutput::create(in);
        ASSERT_TRUE(out && out->open(in, OIIO::ImageSpec(c.width, c.height, c.channels, c.type)) &&
                    out->write_image(OIIO::TypeDesc::FLOAT, samples.data()) && out->close());
        const std::string ext = std::string(c.name).substr(std::string(c.name).rfind('.'));
        size_t wholeReplaced = 0, streamedReplaced = 0;
        Whole(in, Path("whole" + ext), &wholeReplaced);
        Streamed(in, Path("streamed" + ext), &streamedReplaced);
        if (HasFatalFailure()) return;
        EXPECT_EQ(streamedReplaced, wholeReplaced);
        EXPECT_EQ(wholeReplaced, c.type == OIIO::TypeDesc::FLOAT ? 2u : 0u);
        const std::string a = Slurp(Path("whole" + ext)), b = Slurp(Path("streamed" + ext));
        EXPECT_GT(a.size(), 1000u);
        EXPECT_TRUE(a == b) << "the files differ";
    }
}
