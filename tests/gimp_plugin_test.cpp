// The GIMP plug-in inside GIMP itself: gimp-console in batch mode with a settings folder of
// the tests' own, so that no user's GIMP is touched. GIMP starts slowly, so each test runs
// one batch that does all its work and reports through gimp-message.
#include <sys/stat.h>

#include <cmath>
#include <map>

#include "cli_harness.h"

using namespace cli_test;
namespace fs = std::filesystem;

namespace {

// The procedure's 18 values, in its order, and the same as `ondex apply` settings.
constexpr const char* kArguments = "20 90 160 45 10 57 60 70 50 42 25 30 33 40 4 7 0.3 0.25";
const std::vector<std::string> kSettings = {
    "--set", "water red=20",     "--set", "water green=90",       "--set", "water blue=160", "--set", "horizon=45",
    "--set", "offset=10",        "--set", "perspective=57",       "--set", "altitude=60",    "--set", "waviness=70",
    "--set", "complexity=50",    "--set", "brilliance=42",        "--set", "blur=25",        "--set", "ripple size=30",
    "--set", "ripple height=33", "--set", "ripple undulation=40", "--set", "glue=4",         "--set", "random seed=7",
    "--set", "X center=0.3",     "--set", "Y center=0.25"};

class GimpPlugin : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
#ifndef ONDEX_GIMP_PLUGIN
        GTEST_SKIP() << "the GIMP plug-in was not built (no libgimp2.0-dev)";
#else
        if (!Have("gimp-console-2.10")) GTEST_SKIP() << "GIMP (Debian package gimp) is not installed";
        // Shared by the tests, beside their own folders: GIMP queries its own plug-ins only once.
        config_ = fs::path(dir_).parent_path() / "gimp-config";
        const fs::path folder = config_ / "plug-ins" / "ondex";
        fs::create_directories(folder);
        for (const auto& [from, to] :
             {std::pair<const char*, const char*>{ONDEX_GIMP_PLUGIN, "ondex"}, {ONDEX_PLUGIN_FILE, "Ondex.8bf"}})
            fs::copy_file(from, folder / to, fs::copy_options::overwrite_existing);
#endif
    }

    // Runs the batch `script` in GIMP; the texts it passed to gimp-message, in order.
    std::vector<std::string> RunGimp(const std::string& script) {
        const std::string file = Path("batch.scm");
        std::ofstream(file) << script;
        int status = -1;
        const std::string out = Shell("DISPLAY= WAYLAND_DISPLAY= GIMP2_DIRECTORY='" + config_.string() +
                                          "' timeout 600 gimp-console-2.10 -i -d -f "
                                          "-b '(load \"" +
                                          file + "\")' -b '(gimp-quit 0)' 2>&1 </dev/null",
                                      &status);
        std::vector<std::string> reports;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (const size_t at = line.find("REPORT "); at != std::string::npos) reports.push_back(line.substr(at + 7));
        EXPECT_EQ(status, 0) << out;
        log_ = out;
        return reports;
    }

    // `ondex apply` on `input` with kSettings plus `extra`; the output file.
    std::string Apply(const std::string& input, const std::string& output, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"apply", input, Path(output)};
        args.insert(args.end(), kSettings.begin(), kSettings.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome o = Run(args);
        EXPECT_EQ(o.status, 0) << o.err;
        return Path(output);
    }

    std::string Write(const std::string& name, const ondex::Document& doc) {
        ondex::ImageWriter writer;
        std::string error;
        EXPECT_TRUE(writer.Begin(Path(name), &error)) << error;
        EXPECT_TRUE(writer.Finish(doc, &error)) << error;
        return Path(name);
    }

    fs::path config_;
    std::string log_;
};

// The largest difference between two images' samples, in 0..1; infinity when their
// geometry differs.
double LargestDifference(const ondex::Document& a, const ondex::Document& b) {
    if (a.width != b.width || a.height != b.height || a.Planes() != b.Planes() || a.depth != b.depth) return INFINITY;
    const size_t count = a.pixels.size() / a.BytesPerSample();
    double largest = 0;
    for (size_t i = 0; i < count; ++i) {
        double x, y;
        if (a.depth == 8) {
            x = a.pixels[i] / 255.0;
            y = b.pixels[i] / 255.0;
        } else if (a.depth == 16) {
            uint16_t u, v;
            std::memcpy(&u, &a.pixels[2 * i], 2);
            std::memcpy(&v, &b.pixels[2 * i], 2);
            x = u / 32768.0;
            y = v / 32768.0;
        } else {
            float u, v;
            std::memcpy(&u, &a.pixels[4 * i], 4);
            std::memcpy(&v, &b.pixels[4 * i], 4);
            x = u;
            y = v;
        }
        largest = std::max(largest, std::fabs(x - y));
    }
    return largest;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Loads `in`, runs `select` (script on `image`), exports the selection to `selectionOut`
// when named, applies plug-in-ondex with `mode` and `args`, reports the selection's bounds
// and exports the image to `out`.
std::string FilterCall(const std::string& in, const std::string& out, const std::string& select = "",
                       const std::string& mode = "RUN-NONINTERACTIVE", const std::string& args = kArguments,
                       const std::string& selectionOut = "") {
    const std::string exportSelection = selectionOut.empty() ? ""
                                                             : "  (let ((saved (car (gimp-selection-save image))))\n"
                                                               "    (gimp-file-save RUN-NONINTERACTIVE image saved " +
                                                                   Quoted(selectionOut) + " " + Quoted(selectionOut) +
                                                                   ")\n    (gimp-image-remove-channel image saved))\n";
    return "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE " + Quoted(in) + " " + Quoted(in) +
           ")))\n       (drawable (car (gimp-image-get-active-drawable image))))\n  " + select + "\n" +
           exportSelection + "  (plug-in-ondex " + mode + " image drawable " + args + ")\n" +
           "  (gimp-message (string-append \"REPORT \" (number->string (cadr (gimp-selection-bounds image))) \" \"\n"
           "    (number->string (caddr (gimp-selection-bounds image)))))\n"
           "  (gimp-file-save RUN-NONINTERACTIVE image drawable " +
           Quoted(out) + " " + Quoted(out) + ")\n  (gimp-image-delete image))\n";
}

TEST_F(GimpPlugin, FiltersEveryPrecisionAndTheSelectionAsOndexApplyDoes) {
    const ondex::Document scene = ondex::MakeDemoScene(97, 61);
    ondex::Document rgb16 = scene, rgbFloat = scene, grey = scene, rgba = scene;
    ondex::ConvertDepth(rgb16, 16);
    ondex::ConvertDepth(rgbFloat, 32);
    ondex::ConvertMode(grey, ondex::ColorMode::Gray);
    // Alpha everywhere above zero: an exporter may drop the colour of invisible pixels.
    rgba.alpha = true;
    rgba.pixels.clear();
    for (size_t i = 0; i < scene.pixels.size(); i += 3) {
        rgba.pixels.insert(rgba.pixels.end(), scene.pixels.begin() + i, scene.pixels.begin() + i + 3);
        rgba.pixels.push_back(static_cast<uint8_t>(40 + i % 200));
    }
    ondex::Document mask = grey;
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            mask.pixels[y * mask.width + x] = x >= 10 && x < 40 && y >= 8 && y < 28 ? 255 : 0;

    struct Case {
        std::string name, ext;
        ondex::Document input;
        double tolerance;
        std::string select, bounds; // the selection's script and its left and top afterwards
    };
    const std::string rectangle = "(gimp-image-select-rectangle image CHANNEL-OP-REPLACE 10 8 30 20)";
    const std::string feathered = "(gimp-image-select-ellipse image CHANNEL-OP-REPLACE 20 10 60 40)"
                                  "(gimp-selection-feather image 16)";
    const std::vector<Case> cases = {
        {"rgb8", "png", scene, 0, "", "0 0"},
        {"rgb16", "png", rgb16, 0.5 / 32768, "", "0 0"},
        {"float", "tif", rgbFloat, 1e-6, "", "0 0"},
        {"grey", "png", grey, 0, "", "0 0"},
        {"rgba", "png", rgba, 0, "", "0 0"},
        {"selected", "png", scene, 0, rectangle, "10 8"},
        {"feathered", "png", scene, 0, feathered, "4 0"},
    };
    std::string script;
    for (const Case& c : cases)
        script += FilterCall(Write(c.name + "." + c.ext, c.input), Path(c.name + "-gimp." + c.ext), c.select,
                             "RUN-NONINTERACTIVE", kArguments, c.name == "feathered" ? Path("feathered-mask.png") : "");
    const std::vector<std::string> reports = RunGimp(script);
    ASSERT_EQ(reports.size(), cases.size()) << log_;

    // Our own rectangle for the rectangle; GIMP's own feathered values for the feathered edge,
    // which the host must blend once, as `ondex apply --mask` does.
    const std::map<std::string, std::string> masks = {{"selected", Write("mask.png", mask)},
                                                      {"feathered", Path("feathered-mask.png")}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto m = masks.find(c.name);
        Apply(Path(c.name + "." + c.ext), c.name + "-ondex." + c.ext,
              m == masks.end() ? std::vector<std::string>{} : std::vector<std::string>{"--mask", m->second});
        const ondex::Document got = Read(c.name + "-gimp." + c.ext), want = Read(c.name + "-ondex." + c.ext);
        EXPECT_LE(LargestDifference(got, want), c.tolerance);
        EXPECT_GT(LargestDifference(got, c.input), 0.05) << "the filter changed nothing";
        // The selection is still there afterwards.
        EXPECT_EQ(reports[i], c.bounds);
    }
    // Outside the rectangle the selected run left the picture as it was.
    const ondex::Document selected = Read("selected-gimp.png");
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) {
            if (x >= 10 && x < 40 && y >= 8 && y < 28) continue;
            for (int p = 0; p < 3; ++p) {
                const size_t i = (static_cast<size_t>(y) * scene.width + x) * 3 + p;
                ASSERT_EQ(selected.pixels[i], scene.pixels[i]) << x << "," << y;
            }
        }
}

TEST_F(GimpPlugin, RepeatLastUsesThePreviousRunsValues) {
    const std::string input = Write("scene.png", ondex::MakeDemoScene(64, 40));
    // The second run's own arguments are other values; repeating must ignore them.
    const std::string others = "200 10 10 80 0 20 20 10 90 80 0 0 90 90 9 3 0.9 0.9";
    // Without a display the dialog cannot open: an interactive run says so and uses them too.
    const std::vector<std::string> reports =
        RunGimp(FilterCall(input, Path("first.png")) +
                FilterCall(input, Path("repeated.png"), "", "RUN-WITH-LAST-VALS", others) +
                FilterCall(input, Path("undisplayed.png"), "", "RUN-INTERACTIVE", others));
    ASSERT_EQ(reports.size(), 3u) << log_;
    EXPECT_NE(log_.find("could not show its dialog"), std::string::npos) << log_;
    Apply(input, "expected.png");
    const Outcome factory = Run({"apply", input, Path("factory.png")});
    ASSERT_EQ(factory.status, 0) << factory.err;
    const ondex::Document repeated = Read("repeated.png");
    EXPECT_EQ(LargestDifference(repeated, Read("expected.png")), 0);
    EXPECT_EQ(LargestDifference(Read("undisplayed.png"), Read("expected.png")), 0);
    EXPECT_GT(LargestDifference(repeated, Read("factory.png")), 0);
}

TEST_F(GimpPlugin, ProcedureDatabaseListsTheEighteenParameters) {
    const std::vector<std::string> reports = RunGimp(R"((let* ((info (gimp-procedural-db-proc-info "plug-in-ondex"))
       (count (nth 6 info))
       (i 0))
  (gimp-message (string-append "REPORT " (number->string count)))
  (while (< i count)
    (let ((arg (gimp-procedural-db-proc-arg "plug-in-ondex" i)))
      (gimp-message (string-append "REPORT " (number->string (car arg)) " " (cadr arg) ": " (caddr arg))))
    (set! i (+ i 1))))
)");
    ASSERT_FALSE(reports.empty()) << log_;
    EXPECT_EQ(reports[0], "21");
    const std::vector<std::string> names = {
        "run-mode",    "image",         "drawable",          "water-red", "water-green", "water-blue", "horizon",
        "offset",      "perspective",   "altitude",          "waviness",  "complexity",  "brilliance", "blur",
        "ripple-size", "ripple-height", "ripple-undulation", "glue",      "random-seed", "x-center",   "y-center"};
    ASSERT_EQ(reports.size(), names.size() + 1) << log_;
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string& r = reports[i + 1];
        const size_t space = r.find(' '), colon = r.find(": ");
        ASSERT_NE(colon, std::string::npos) << r;
        // INT32 0, FLOAT 3, IMAGE 13, DRAWABLE 16
        const std::string type = i == 1 ? "13" : i == 2 ? "16" : i >= 19 ? "3" : "0";
        EXPECT_EQ(r.substr(0, space), type);
        EXPECT_EQ(r.substr(space + 1, colon - space - 1), names[i]);
        EXPECT_GT(r.size(), colon + 4) << "no description";
    }
    EXPECT_NE(reports[4].find("0..255"), std::string::npos) << reports[4];
}

} // namespace
