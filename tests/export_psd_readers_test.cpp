// PSD documents of 8, 16 and 32 bits per channel opened by real readers: the
// OpenImageIO library, ImageMagick and GIMP. Each checks the size, depth, channels,
// the layer name where it reads layers, and the pixels against the image written.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/psd_document.h"
#include "export/psd_sink.h"
#include "imagestore/metadata.h"
#include "psd_fixture.h"

namespace fs = std::filesystem;
using namespace psdtest;

namespace {

constexpr int kW = 37, kH = 23;

// One folder per test: ctest may run the tests of this file side by side.
fs::path Scratch() {
    const char* base = std::getenv("ONDEX_SCRATCH");
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::path dir = fs::path(base ? base : fs::temp_directory_path().string()) / (std::string("psd_readers_") + test);
    fs::create_directories(dir);
    return dir;
}

// Writes the test image as a document of `bpc` bytes per channel once per run.
fs::path Document(int bpc) {
    fs::path path = Scratch() / ("doc" + std::to_string(bpc * 8) + ".psd");
    ImagePyramid image{};
    EXPECT_TRUE(MakeImage(&image, bpc, kW, kH));
    PsdDocument doc;
    doc.image = &image;
    doc.params.width = kW;
    doc.params.height = kH;
    doc.params.bytesPerChannel = bpc;
    std::vector<uint8_t> iptc(kMetadataBlockSize), exif(kMetadataBlockSize);
    doc.meta.url = kMakerSite;
    doc.meta.iptcResourceSize = BuildIptc(iptc.data(), false, false, nullptr, nullptr);
    doc.meta.iptcResource = iptc.data();
    doc.meta.exifSize = BuildExif(exif.data(), false, false);
    doc.meta.exif = exif.data();
    ExportFile file;
    EXPECT_EQ(ExportFileOpen(&file, path.string()), 0);
    EXPECT_EQ(WritePsdDocument(doc, &file.sink), 0);
    EXPECT_EQ(ExportFileClose(&file), 0);
    PyramidRelease(&image);
    return path;
}

std::string Shell(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// --- OpenImageIO: the merged image of every depth, the layer of 8-bit documents ---

TEST(PsdReaders, OpenImageIO) {
    for (int bpc : {1, 2, 4}) {
        SCOPED_TRACE(bpc * 8);
        OIIO::ImageSpec config;
        config.attribute("oiio:UnassociatedAlpha", 1); // the layer's colours as stored
        auto in = OIIO::ImageInput::open(Document(bpc).string(), &config);
        ASSERT_TRUE(in) << OIIO::geterror();
        const OIIO::ImageSpec merged = in->spec();
        EXPECT_EQ(merged.width, kW);
        EXPECT_EQ(merged.height, kH);
        EXPECT_EQ(merged.nchannels, 3);
        EXPECT_EQ(merged.format, bpc == 1   ? OIIO::TypeDesc::UINT8
                                 : bpc == 2 ? OIIO::TypeDesc::UINT16
                                            : OIIO::TypeDesc::FLOAT);
        std::vector<float> px(size_t(kW) * kH * 3);
        ASSERT_TRUE(in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, px.data()));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float got = px[(size_t(y) * kW + x) * 3 + c];
                    float want;
                    if (bpc == 1) {
                        want = Merged8(x, y, c) / 255.0f;
                    } else if (bpc == 2) {
                        want = Merged16(x, y, c) / 65535.0f;
                    } else {
                        float v[4];
                        PixelF(x, y, v);
                        want = v[c];
                    }
                    ASSERT_NEAR(got, want, 1e-6f) << x << "," << y << " c" << c;
                }
        if (bpc != 1) continue; // this library reads the layers of 8-bit documents only
        ASSERT_TRUE(in->seek_subimage(1, 0));
        const OIIO::ImageSpec layer = in->spec();
        EXPECT_EQ(layer.nchannels, 4);
        EXPECT_EQ(layer.get_string_attribute("oiio:subimagename"), "layer 1");
        std::vector<uint8_t> lp(size_t(kW) * kH * 4);
        ASSERT_TRUE(in->read_image(1, 0, 0, 4, OIIO::TypeDesc::UINT8, lp.data()));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                uint8_t v[4];
                Pixel8(x, y, v);
                for (int c = 0; c < 4; ++c) ASSERT_EQ(lp[(size_t(y) * kW + x) * 4 + c], v[c]) << x << "," << y;
            }
    }
}

// --- ImageMagick: the layer of every depth as its second frame ---

TEST(PsdReaders, ImageMagick) {
    if (!Have("/usr/bin/identify")) GTEST_SKIP() << "ImageMagick is not installed";
    for (int bpc : {1, 2, 4}) {
        SCOPED_TRACE(bpc * 8);
        const std::string file = Document(bpc).string();
        const std::string depth = std::to_string(bpc * 8);
        EXPECT_EQ(Shell("/usr/bin/identify -format '%w %h %z %[channels] %l\\n' '" + file + "' 2>/dev/null"),
                  "37 23 " + depth + " " + (bpc == 1 ? "srgb" : "srgba") + " \n37 23 " + depth + " srgba layer 1\n");
        std::string raw = Shell("/usr/bin/convert '" + file + "[1]' -depth " + depth +
                                (bpc == 4 ? " -define quantum:format=floating-point" : "") + " -endian MSB rgba:-");
        ASSERT_EQ(raw.size(), size_t(kW) * kH * 4 * bpc);
        std::vector<uint8_t> b(raw.begin(), raw.end());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 4; ++c) {
                    const size_t i = (size_t(y) * kW + x) * 4 + c;
                    if (bpc == 1) {
                        uint8_t v[4];
                        Pixel8(x, y, v);
                        ASSERT_EQ(b[i], v[c]) << x << "," << y;
                    } else if (bpc == 2) {
                        ASSERT_EQ(GetU16(b, i), Layer16(x, y, c)) << x << "," << y;
                    } else {
                        float v[4];
                        PixelF(x, y, v);
                        // This build keeps 16 bits per sample.
                        ASSERT_NEAR(GetF32(b, i), v[c], 1.0f / 65535) << x << "," << y;
                    }
                }
    }
}

// --- GIMP in batch mode: the 8-bit layer, and the 16-bit merged image ---
// GIMP 2.10 reads no "Lr16" layers, and refuses documents whose colour mode data holds
// the HDR toning block, as every 32-bit document does; those are left to the others.

TEST(PsdReaders, Gimp) {
    if (!Have("gimp-console-2.10")) GTEST_SKIP() << "GIMP (Debian package gimp) is not installed";
    const std::string d8 = Document(1).string(), d16 = Document(2).string();
    const char* script = R"((define (ondex-report file coords)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE file file)))
         (layer (aref (cadr (gimp-image-get-layers image)) 0))
         (out (string-append "REPORT " (number->string (car (gimp-image-width image))) " "
                             (number->string (car (gimp-image-height image))) " "
                             (number->string (car (gimp-image-get-precision image))) " "
                             (number->string (car (gimp-image-get-layers image))) " "
                             (number->string (car (gimp-drawable-bpp layer))) " ["
                             (car (gimp-item-get-name layer)) "]")))
    (for-each (lambda (xy)
                (let* ((px (gimp-drawable-get-pixel layer (car xy) (cadr xy))) (v (cadr px)) (i 0))
                  (while (< i (car px))
                    (set! out (string-append out " " (number->string (aref v i))))
                    (set! i (+ i 1)))))
              coords)
    (gimp-message out))))";
    const int coords[][2] = {{0, 0}, {1, 0}, {9, 2}, {36, 22}, {17, 11}};
    std::string list = "'(";
    for (auto& xy : coords) list += "(" + std::to_string(xy[0]) + " " + std::to_string(xy[1]) + ")";
    list += ")";
    fs::path home = Scratch() / "gimp-home";
    fs::create_directories(home);
    const fs::path batch = Scratch() / "report.scm";
    std::ofstream(batch) << script << "\n(ondex-report \"" << d8 << "\" " << list << ")\n(ondex-report \"" << d16
                         << "\" " << list << ")\n";
    std::string out = Shell("HOME='" + home.string() + "' timeout 300 gimp-console-2.10 -i -d -f -b '(load \"" +
                            batch.string() + "\")' -b '(gimp-quit 0)' 2>&1");

    std::istringstream lines(out);
    std::vector<std::string> reports;
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find("REPORT ");
        if (at != std::string::npos) reports.push_back(line.substr(at + 7));
    }
    ASSERT_EQ(reports.size(), 2u) << out;

    std::string want8 = "37 23 150 1 4 [layer 1]"; // 8-bit, one layer with alpha
    for (auto& xy : coords) {
        uint8_t v[4];
        Pixel8(xy[0], xy[1], v);
        for (int c = 0; c < 4; ++c) want8 += " " + std::to_string(v[c]);
    }
    EXPECT_EQ(reports[0], want8);

    // The merged image of the 16-bit document; a pixel comes back as the bytes of its
    // three native 16-bit samples.
    std::istringstream r16(reports[1]);
    int w, h, precision, layers, bpp;
    std::string name;
    r16 >> w >> h >> precision >> layers >> bpp >> name;
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(precision, 250);
    EXPECT_EQ(bpp, 6);
    for (auto& xy : coords)
        for (int c = 0; c < 3; ++c) {
            unsigned lo = 0, hi = 0;
            r16 >> lo >> hi;
            EXPECT_EQ(lo | hi << 8, Merged16(xy[0], xy[1], c)) << xy[0] << "," << xy[1];
        }
}

} // namespace
