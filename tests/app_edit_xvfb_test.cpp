// `ondex edit` in a real window under Xvfb, driven by real pointer and key events (XTEST
// through xdotool): drag a slider, type a value, choose a glue mode from the list, click
// in the preview, press OK. The output must be the file `ondex apply` writes with the
// recorded settings. A screenshot of the whole dialog is kept in tests/artefacts.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>

#include "app/demo_scene.h"
#include "app/image_io.h"
#include "xvfb_session.h"

namespace {

namespace fs = std::filesystem;
using namespace xvfb_test;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::map<std::string, nlohmann::json> RecordedValues(const fs::path& path) {
    const nlohmann::json action = nlohmann::json::parse(Slurp(path));
    std::map<std::string, nlohmann::json> values;
    for (const auto& entry : action["descriptor"]) values[entry["name"].get<std::string>()] = entry["value"];
    return values;
}

// RGB pixels of a PNG, empty when it cannot be read.
std::vector<uint8_t> ReadRgb(const fs::path& path, int* width, int* height) {
    std::vector<uint8_t> px;
    auto in = OIIO::ImageInput::open(path.string());
    if (!in) return px;
    *width = in->spec().width;
    *height = in->spec().height;
    px.assign(static_cast<size_t>(*width) * *height * 3, 0);
    if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT8, px.data())) px.clear();
    return px;
}

TEST(HostEditXvfb, RealPointerAndKeysTuneTheFilterAndOkWritesTheResult) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import"))
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    const char* scratch = std::getenv("ONDEX_SCRATCH");
    ASSERT_NE(scratch, nullptr);
    const fs::path artefacts = fs::path(scratch).parent_path() / "artefacts";
    const fs::path work = fs::path(scratch) / "edit-xvfb";
    fs::remove_all(work);
    fs::create_directories(work);
    fs::create_directories(artefacts);
    const fs::path shot = artefacts / "xvfb-edit-dialog.png";
    fs::remove(shot);
    {
        ondex::ImageWriter writer;
        std::string error;
        ASSERT_TRUE(writer.Begin((work / "in.png").string(), &error)) << error;
        ASSERT_TRUE(writer.Finish(ondex::MakeDemoScene(600, 400), &error)) << error;
    }

    XvfbSession x;
    ASSERT_TRUE(x.Start());
    auto xdo = [&](const std::string& args) {
        return std::system(("DISPLAY=" + x.Display() + " xdotool " + args).c_str()) == 0;
    };
    // SDL's X11 start-up leaves one libdbus allocation behind in the sanitizer build.
    const std::vector<std::string> env{"DISPLAY=" + x.Display(), "ONDEX_SCRATCH=" + (work / "state").string(),
                                       "LSAN_OPTIONS=detect_leaks=0"};
    const pid_t host = Spawn({ONDEX_BINARY, "edit", (work / "in.png").string(), (work / "out.png").string(), "--record",
                              (work / "rec.json").string()},
                             env, {"ONDEX_DESKTOP", "WAYLAND_DISPLAY"}, -1, (work / "edit.err").string());
    const FoundWindow found = FindWindow(x.Display(), "^Ondex - in.png - ondex$");
    ASSERT_FALSE(found.id.empty()) << "no dialog appeared: " << Slurp(work / "edit.err");
    const std::string& window = found.id;
    const int left = found.left, top = found.top, width = found.width, height = found.height;
    EXPECT_EQ(width, 881);
    EXPECT_EQ(height, 541);
    // Dialog client points, on the screen.
    auto at = [&](int cx, int cy) { return std::to_string(left + cx) + " " + std::to_string(top + cy); };
    auto screenshot = [&](const fs::path& path) {
        const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) +
                                 "+" + std::to_string(top);
        return std::system(("DISPLAY=" + x.Display() + " import -window root -crop " + crop + " +repage '" +
                            path.string() + "'")
                               .c_str()) == 0;
    };

    // The preview is on screen once the pane's centre shows the picture, not the white pane.
    bool previewShown = false;
    for (int attempt = 0; attempt < 150 && !previewShown; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int w = 0, h = 0;
        if (!screenshot(shot)) continue;
        const std::vector<uint8_t> px = ReadRgb(shot, &w, &h);
        if (px.empty() || w != width) continue;
        const uint8_t* centre = &px[(static_cast<size_t>(192) * w + 615) * 3];
        previewShown = centre[0] != 255 || centre[1] != 255 || centre[2] != 255;
    }
    ASSERT_TRUE(previewShown) << "no preview in the pane";

    using std::chrono::milliseconds;
    ASSERT_TRUE(xdo("windowfocus --sync " + window));
    // Drag the horizon slider from the left end of its track to the right.
    ASSERT_TRUE(xdo("mousemove --sync " + at(125, 26) + " mousedown 1 mousemove --sync " + at(150, 26) +
                    " mousemove --sync " + at(175, 26) + " mouseup 1"));
    std::this_thread::sleep_for(milliseconds(500));
    // Type 77 into the waviness box; it commits after a second of quiet.
    ASSERT_TRUE(xdo("mousemove --sync " + at(272, 130) + " click 1 key End BackSpace BackSpace BackSpace type 77"));
    std::this_thread::sleep_for(milliseconds(1800));
    // Open the glue list and pick its fourth entry.
    ASSERT_TRUE(xdo("mousemove --sync " + at(180, 340) + " click 1"));
    std::this_thread::sleep_for(milliseconds(500));
    ASSERT_TRUE(xdo("mousemove --sync " + at(180, 398) + " click 1"));
    std::this_thread::sleep_for(milliseconds(800));
    // The ripples' centre: the middle of the picture, which the fit view shows centred in the pane.
    ASSERT_TRUE(xdo("mousemove --sync " + at(615, 192) + " click 1"));
    std::this_thread::sleep_for(milliseconds(1000));
    ASSERT_TRUE(screenshot(shot));
    ASSERT_TRUE(xdo("mousemove --sync " + at(835, 511) + " click 1")); // OK

    const int code = WaitFor(host, 60);
    if (code == -1) kill(host, SIGKILL), waitpid(host, nullptr, 0);
    ASSERT_EQ(code, 0) << Slurp(work / "edit.err");
    auto values = RecordedValues(work / "rec.json");
    EXPECT_NE(values["horizon"], 60); // the factory value it started from
    EXPECT_EQ(values["waviness"], 77);
    EXPECT_EQ(values["glue"], "GL04");
    EXPECT_NEAR(values["X center"].get<double>(), 0.5, 0.01);
    EXPECT_NEAR(values["Y center"].get<double>(), 0.5, 0.01);

    const pid_t apply = Spawn({ONDEX_BINARY, "apply", (work / "in.png").string(), (work / "again.png").string(),
                               "--action", (work / "rec.json").string()},
                              {"ONDEX_SCRATCH=" + (work / "state").string()}, {"DISPLAY", "ONDEX_DESKTOP"}, -1,
                              (work / "apply.err").string());
    ASSERT_EQ(WaitFor(apply, 60), 0) << Slurp(work / "apply.err");
    const std::string out = Slurp(work / "out.png");
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(out, Slurp(work / "again.png"));
}

} // namespace
