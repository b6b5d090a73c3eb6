// The gallery page end to end: a folder of real settings files becomes the page, its
// frame images and one JPEG picture per preset. The expected markup is spelled out
// here piece by piece, independently of the writer.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "export/gallery_run.h"
#include "export/gif_frames.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "host/water_params.h"
#include "render/glue.h"
#include "settings/settings_file.h"
#include "tests/psd_fixture.h"
#include "tests/settings_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kCellOpen = "<td align=\"center\" valign=\"top\" width=\"20%\">";

std::string Head(const std::string& folderEscaped) {
    return "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n\r\n<html>\r\n<head>\r\n"
           "<meta http-equiv=\"content-type\" content=\"text/html;charset=ISO-8859-1\">\r\n"
           "<meta name=\"generator\" content=\"Varnholt Ondex\"><title>Ondex presets</title>\r\n</head>\r\n\r\n"
           "<body bgcolor=\"#ffffff\">\r\n<p><br>\r\n\r\n"
           "<font size=\"4\" face=\"Gill Sans,Verdana,Helvetica,Arial,Geneva\"><b>Ondex presets from " +
           folderEscaped +
           "<br>\r\n</b></font></p>"
           "<table width=\"100%\" border=\"0\" cellspacing=\"12\" cellpadding=\"0\" align=\"center\">";
}

std::string Frame(const std::string& name, int w, int h) {
    return "<img src=\"web_images/" + name + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\" border=\"0\">";
}

std::string Cell(const std::string& src, const std::string& alt, const std::string& caption) {
    return kCellOpen + "\r\n" +
           "<table id=\"Table_01\" width=\"94\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\" height=\"95\">\r\n" +
           "<tr>\r\n<td colspan=\"3\">" + Frame("top.gif", 94, 2) + "</td>\r\n</tr>\r\n" + "<tr>\r\n<td>" +
           Frame("left.gif", 3, 88) + "</td>\r\n" + "<td><img src=\"web_images/" + src + "\" alt=\"" + alt +
           "\" width=\"88\" height=\"88\" border=\"0\"></td>\r\n" + "<td>" + Frame("right.gif", 3, 88) +
           "</td>\r\n</tr>\r\n" + "<tr>\r\n<td colspan=\"3\">" + Frame("bottom.gif", 94, 5) +
           "</td>\r\n</tr>\r\n</table>\r\n" +
           "<div align=\"center\">\r\n<br><font  size=\"3\" face=\"Gill Sans,Verdana,Helvetica,Arial\">" + caption +
           "</font></div></td>\r\n\r\n";
}

// A plain name: src, alt and caption need no escaping.
std::string PlainCell(const std::string& stem) { return Cell(stem + ".jpg", stem + ".jpg", stem); }

std::string Trailer() {
    std::string s = "\r\n<tr>";
    for (int i = 0; i < 5; ++i) s += kCellOpen + "<p>&nbsp;</p></td>";
    return s + "</tr>";
}

std::string Filler() {
    return kCellOpen + "<p></p>\r\n<div align=\"center\">\r\n" +
           "<p><font face=\"Hoefler Text,Times New Roman,Georgia,Times\"><b></b></font></p>\r\n" +
           "</div>\r\n</td>\r\n\r\n";
}

const std::string kEnd = "</table><br>\r\n</body></html>";

// The page of exactly five presets: one full row, its trailer, the end.
std::string OneRowPage(const std::string& folderEscaped, const std::vector<std::string>& cells) {
    std::string s = Head(folderEscaped) + "<tr>";
    for (const std::string& c : cells) s += c;
    return s + "</tr>" + Trailer() + kEnd;
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Shell(const std::string& cmd, int* status = nullptr) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        int rc = pclose(p);
        if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

struct Rgb {
    uint8_t r, g, b;
};

// Globals as a filter run has them, with the factory settings.
struct Globals : fixture::Globals {
    Globals() { ApplyFactoryDefaults(params.get()); }
    void Fill(Rgb c) { FillThumbnail(c.r, c.g, c.b); }
};

// A settings file whose stored thumbnail is all `colour`; without a colour, none.
void SavePreset(const fs::path& path, const Rgb* colour) {
    const uint8_t rgb[3] = {colour ? colour->r : uint8_t(0), colour ? colour->g : uint8_t(0),
                            colour ? colour->b : uint8_t(0)};
    ASSERT_EQ(fixture::SavePreset(path.string(), colour ? rgb : nullptr), 0) << path;
}

// Mean colour of a decoded picture; its size must be 88 x 88.
Rgb MeanColour(const fs::path& jpeg) {
    auto in = OIIO::ImageInput::open(jpeg.string());
    EXPECT_TRUE(in) << jpeg;
    if (!in) return {0, 0, 0};
    const OIIO::ImageSpec& spec = in->spec();
    EXPECT_EQ(spec.width, 88);
    EXPECT_EQ(spec.height, 88);
    EXPECT_EQ(spec.nchannels, 3);
    std::vector<uint8_t> px(static_cast<size_t>(spec.width) * spec.height * spec.nchannels);
    EXPECT_TRUE(in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, px.data()));
    double sum[3] = {};
    for (size_t i = 0; i < px.size(); i += 3)
        for (int c = 0; c < 3; ++c) sum[c] += px[i + c];
    const double n = px.size() / 3.0;
    return {uint8_t(sum[0] / n + 0.5), uint8_t(sum[1] / n + 0.5), uint8_t(sum[2] / n + 0.5)};
}

// The placeholder is a ramp from white down to grey 168: its mean is grey 211.5.
constexpr Rgb kPlaceholderMean{211, 211, 211};

void ExpectNear(Rgb got, Rgb want, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, 4) << what;
    EXPECT_NEAR(got.g, want.g, 4) << what;
    EXPECT_NEAR(got.b, want.b, 4) << what;
}

class GalleryPage : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("ONDEX_SCRATCH");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::path(base ? base : fs::temp_directory_path().string()) / (std::string("gallery_") + info->name());
        fs::remove_all(root);
        presets = root / "presets";
        site = root / "site";
        fs::create_directories(presets);
        fs::create_directories(site);
        page = site / "presets.html";
    }

    int16_t Write(Globals& globals) { return WriteGallery(&globals.g, presets.string(), page.string()); }

    fs::path root, presets, site, page;
};

TEST_F(GalleryPage, EmptyFolderGivesTheHeadAndAnEmptyTable) {
    fs::create_directories(presets / "folder.z8e"); // a folder is no preset
    std::ofstream(presets / "notes.txt") << "not a preset";
    Globals globals;
    ASSERT_EQ(Write(globals), 0);
    EXPECT_EQ(ReadFile(page), Head(presets.string()) + kEnd);
    for (const GifFrame& f : kGifFrames) {
        EXPECT_EQ(ReadFile(site / "web_images" / f.fileName),
                  std::string(reinterpret_cast<const char*>(f.bytes), f.size));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(site / "web_images"), fs::directory_iterator()), 4);
}

// Seven presets: a full row, its trailer, two cells, three fillers, the trailer. One
// preset has no thumbnail and one cannot be read: both show the placeholder.
TEST_F(GalleryPage, SevenPresetsMakeTwoRowsWithFillers) {
    const Rgb colours[] = {{200, 30, 40}, {20, 180, 60}, {30, 40, 220}, {230, 200, 20}, {120, 20, 160}};
    const char* names[] = {"a1.z8e", "B2.Z8E", "c3.z8e", "d4.Z8e", "e5.z8e"};
    for (int i = 0; i < 5; ++i) SavePreset(presets / names[i], &colours[i]);
    SavePreset(presets / "f6 none.z8e", nullptr);
    std::ofstream(presets / "g7 broken.z8e") << "xy";
    std::ofstream(presets / "readme.txt") << "not a preset";

    Globals globals;
    globals.Fill({255, 255, 255});
    ASSERT_EQ(Write(globals), 0);

    std::string want = Head(presets.string()) + "<tr>";
    for (const char* stem : {"a1", "B2", "c3", "d4", "e5"}) want += PlainCell(stem);
    want += "</tr>" + Trailer() + "<tr>";
    want += Cell("f6%20none.jpg", "f6 none.jpg", "f6 none");
    want += Cell("g7%20broken.jpg", "g7 broken.jpg", "g7 broken");
    want += Filler() + Filler() + Filler() + "</tr>" + Trailer() + kEnd;
    EXPECT_EQ(ReadFile(page), want);

    const char* stems[] = {"a1", "B2", "c3", "d4", "e5"};
    for (int i = 0; i < 5; ++i)
        ExpectNear(MeanColour(site / "web_images" / (std::string(stems[i]) + ".jpg")), colours[i], stems[i]);
    ExpectNear(MeanColour(site / "web_images" / "f6 none.jpg"), kPlaceholderMean, "no thumbnail");
    ExpectNear(MeanColour(site / "web_images" / "g7 broken.jpg"), kPlaceholderMean, "unreadable");
}

// Names that clean to one picture name (also in another case) get pictures of their own;
// an empty file shows the placeholder, not the picture before it; a copy put aside
// ("notes.z8e.bak") and a killed save's leftover are no presets; a control byte never reaches the page raw. The
// thumbnail the globals held comes back afterwards.
TEST_F(GalleryPage, EveryPresetShowsItsOwnPicture) {
    const Rgb red{220, 30, 30}, green{30, 200, 40}, blue{30, 40, 210};
    SavePreset(presets / "b\\red.z8e", &red);
    SavePreset(presets / "B_RED.z8e", &green);
    SavePreset(presets / "b_red.z8e", &blue);
    std::ofstream(presets / "empty.z8e").flush();
    SavePreset(presets / "odd\x01.z8e", nullptr);
    SavePreset(presets / "notes.z8e.bak", &red);
    SavePreset(presets / ".keep.ondex-a1B2c3.z8e", &green); // a killed save's leftover

    Globals globals;
    globals.Fill({255, 0, 255});
    ASSERT_EQ(Write(globals), 0);

    EXPECT_EQ(ReadFile(page),
              OneRowPage(presets.string(),
                         {Cell("b%5fred.jpg", "b_red.jpg", "b\\red"), Cell("B%5fRED%202.jpg", "B_RED 2.jpg", "B_RED"),
                          Cell("b%5fred%203.jpg", "b_red 3.jpg", "b_red"), PlainCell("empty"),
                          Cell("odd%20.jpg", "odd .jpg", "odd?")}));

    const struct {
        const char* picture;
        Rgb colour;
    } pictures[] = {{"b_red.jpg", red},
                    {"B_RED 2.jpg", green},
                    {"b_red 3.jpg", blue},
                    {"empty.jpg", kPlaceholderMean},
                    {"odd .jpg", kPlaceholderMean}};
    for (const auto& p : pictures) ExpectNear(MeanColour(site / "web_images" / p.picture), p.colour, p.picture);
    EXPECT_EQ(std::distance(fs::directory_iterator(site / "web_images"), fs::directory_iterator()), 4 + 5);

    EXPECT_EQ(globals.g.thumbnailWidth, 88);
    for (size_t i = 0; i < 88 * 88 * 3; i += 3)
        ASSERT_TRUE(globals.thumbnail[i] == 255 && globals.thumbnail[i + 1] == 0 && globals.thumbnail[i + 2] == 255)
            << i;
}

// Five presets close their row; the finish adds no fillers. Names that need every
// escaping, and names that look like paths, stay inside "web_images".
TEST_F(GalleryPage, FiveEscapedPresetsCloseTheirRow) {
    const Rgb colour{90, 160, 210};
    for (const char* name : {"A&B \xE9.z8e", "..z8e", "x\\y:z.z8e", "<b>.z8e", "plain.z8e"}) {
        SavePreset(presets / name, &colour);
    }
    Globals globals;
    globals.s().water.glue = 12;
    ASSERT_EQ(Write(globals), 0);

    EXPECT_EQ(
        ReadFile(page),
        OneRowPage(presets.string(), {Cell("%2e.jpg", "..jpg", "."), Cell("%3cb%3e.jpg", "&lt;b&gt;.jpg", "&lt;b&gt;"),
                                      Cell("A%26B%20%89.jpg", "A&amp;B &#137;.jpg", "A&amp;B &eacute;"),
                                      PlainCell("plain"), Cell("x%5fy%5fz.jpg", "x_y_z.jpg", "x\\y:z")}));

    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(site / "web_images")) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"..jpg", "<b>.jpg", "A&B \x89.jpg", "bottom.gif", "left.gif",
                                               "plain.jpg", "right.gif", "top.gif", "x_y_z.jpg"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(site), fs::directory_iterator()), 2); // page and folder only

    if (!Have("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    std::string json = Shell("exiftool -j -Software -Caption-Abstract -Keywords '" +
                             (site / "web_images" / "plain.jpg").string() + "'");
    auto info = nlohmann::json::parse(json)[0];
    EXPECT_EQ(info["Software"], "Ondex");
    EXPECT_EQ(info["Caption-Abstract"], "Made with Ondex");
    EXPECT_EQ(info["Keywords"], (nlohmann::json{"Ondex", GlueName(12), "preset"}));
}

TEST_F(GalleryPage, PageThatCannotBeCreatedEndsTheRunAfterTheFrames) {
    Rgb colour{1, 2, 3};
    SavePreset(presets / "one.z8e", &colour);
    fs::create_directories(page); // a folder in the page's place
    Globals globals;
    EXPECT_EQ(Write(globals), 99);
    EXPECT_TRUE(fs::exists(site / "web_images" / "top.gif"));
    EXPECT_FALSE(fs::exists(site / "web_images" / "one.jpg"));
}

// A run that fails (a full disk, a frame that cannot be written) leaves the page written
// before, and no temporary file.
TEST_F(GalleryPage, FailedRunKeepsThePreviousPage) {
    Rgb colour{1, 2, 3};
    SavePreset(presets / "one.z8e", &colour);
    std::ofstream(page) << "previous";
    Globals globals;
    {
        psdtest::FileSizeLimit limit(1024); // the frames fit, the page does not
        EXPECT_EQ(Write(globals), -20);
    }
    EXPECT_EQ(ReadFile(page), "previous");
    fs::remove(site / "web_images" / "top.gif");
    fs::create_directories(site / "web_images" / "top.gif");
    EXPECT_EQ(Write(globals), 99);
    EXPECT_EQ(ReadFile(page), "previous");
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(site)) entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"presets.html", "web_images"}));
}

// A host that puts the files in place itself gets every frame and picture in the file it
// gave, byte for byte as they would have been, and finds web_images as it was; a file it
// cannot give ends the run with its reason.
TEST_F(GalleryPage, HostsFilesTakeTheFramesAndPicturesInstead) {
    const Rgb colours[] = {{200, 30, 40}, {20, 180, 60}};
    SavePreset(presets / "a.z8e", &colours[0]);
    SavePreset(presets / "b.z8e", &colours[1]);
    struct Held {
        fs::path folder;
        std::vector<std::string> targets, paths;
        size_t refuseAt = SIZE_MAX;
    } held;
    held.folder = root / "held";
    fs::create_directories(held.folder);
    const OndexGalleryFiles files{static_cast<int32_t>(sizeof(OndexGalleryFiles)), &held,
                                  [](void* context, const char* target) -> const char* {
                                      auto* h = static_cast<Held*>(context);
                                      if (h->targets.size() == h->refuseAt) {
                                          errno = EMFILE;
                                          return nullptr;
                                      }
                                      h->targets.push_back(target);
                                      h->paths.push_back((h->folder / std::to_string(h->targets.size())).string());
                                      return h->paths.back().c_str();
                                  }};
    Globals globals;
    int why = -1;
    ASSERT_EQ(WriteGallery(&globals.g, presets.string(), page.string(), &why, &files), 0);
    EXPECT_EQ(why, 0);
    const fs::path webImages = site / "web_images";
    EXPECT_TRUE(fs::is_empty(webImages));
    ASSERT_EQ(held.targets.size(), 6u);
    const std::string page2 = (root / "direct" / "presets.html").string();
    fs::create_directories(root / "direct");
    ASSERT_EQ(WriteGallery(&globals.g, presets.string(), page2, nullptr), 0);
    for (size_t i = 0; i < held.targets.size(); ++i) {
        const fs::path target(held.targets[i]);
        EXPECT_EQ(target.parent_path(), webImages);
        EXPECT_EQ(ReadFile(held.paths[i]), ReadFile(root / "direct" / "web_images" / target.filename())) << target;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "direct" / "web_images"), fs::directory_iterator()), 6);

    held.targets.clear();
    held.paths.clear();
    held.refuseAt = 5; // the second picture
    fs::remove(page);
    EXPECT_EQ(WriteGallery(&globals.g, presets.string(), page.string(), &why, &files), kFileOpenError);
    EXPECT_EQ(why, EMFILE);
    EXPECT_FALSE(fs::exists(page));
    EXPECT_TRUE(fs::is_empty(webImages));
}

// The page of seven presets is valid HTML 4.01 Transitional.
TEST_F(GalleryPage, TidyFindsNoErrors) {
    if (!Have("tidy")) GTEST_SKIP() << "tidy is not installed";
    const Rgb colour{10, 100, 200};
    for (const char* name : {"one.z8e", "two.z8e", "three.z8e", "four.z8e", "five.z8e", "six \xE9.z8e", "<7>.z8e"})
        SavePreset(presets / name, &colour);
    Globals globals;
    ASSERT_EQ(Write(globals), 0);
    int status = -1;
    std::string report = Shell("tidy -q -e -latin1 '" + page.string() + "' 2>&1", &status);
    EXPECT_LT(status, 2) << report; // 0 clean, 1 warnings, 2 errors
    EXPECT_EQ(report.find("Error:"), std::string::npos) << report;
}

} // namespace
