// The main dialog in a real window under Xvfb, driven by real input (XTEST through
// xdotool): `ondex edit` stores two memory slots, recalls the first, exports a PSD
// through the size and save dialogs and the progress box, then OK. The screenshot of
// the dialog with its filled dots is kept in the build's tests/artefacts folder.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "resources/bitmaps.h"
#include "ui/control_table.h"
#include "ui/psd_command.h"

namespace {

namespace fs = std::filesystem;
extern "C" char** environ;

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& set,
            const std::vector<std::string>& unset, const std::string& stderrPath = "") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = std::find(unset.begin(), unset.end(), name) != unset.end();
        for (const std::string& s : set) drop |= s.substr(0, s.find('=')) == name;
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    const pid_t pid = fork();
    if (pid != 0) return pid;
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (!stderrPath.empty()) {
        const int fd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, 2);
    }
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

std::string Capture(const std::string& display, const std::string& command) {
    std::string out;
    FILE* p = popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

int WaitFor(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

class XvfbSession {
public:
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                     {}, {});
        close(fds[1]);
        std::string number;
        char ch;
        while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        return true;
    }
    ~XvfbSession() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct Screen {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    desk::Color At(int x, int y) const {
        const uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 3];
        return desk::Rgb(p[0], p[1], p[2]);
    }
};

bool Shoot(const std::string& display, const fs::path& file, Screen* s) {
    if (std::system(("DISPLAY=" + display + " import -window root '" + file.string() + "'").c_str()) != 0) return false;
    auto in = OIIO::ImageInput::open(file.string());
    if (!in) return false;
    s->width = in->spec().width, s->height = in->spec().height;
    s->px.assign(static_cast<size_t>(s->width) * s->height * 3, 0);
    return in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT8, s->px.data());
}

// The first window whose name matches `pattern`, waiting for it; "" when none came.
std::string FindWindow(const std::string& display, const std::string& pattern) {
    const std::string id =
        Capture(display, "timeout 30 xdotool search --sync --onlyvisible --name '" + pattern + "' | head -n 1");
    return id.substr(0, id.find('\n'));
}

bool WindowGone(const std::string& display, const std::string& pattern) {
    for (int i = 0; i < 600; ++i) {
        if (Capture(display, "xdotool search --onlyvisible --name '" + pattern + "'").empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

void Position(const std::string& display, const std::string& window, int* left, int* top) {
    const std::string g = Capture(display, "xdotool getwindowgeometry " + window);
    const size_t pos = g.find("Position: ");
    if (pos != std::string::npos) std::sscanf(g.c_str() + pos, "Position: %d,%d", left, top);
}

std::vector<uint32_t> MapWords(const fs::path& p) {
    std::vector<uint32_t> words;
    std::ifstream in(p, std::ios::binary);
    uint8_t b[4];
    while (in.read(reinterpret_cast<char*>(b), 4))
        words.push_back(uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    return words;
}

bool DotShows(const Screen& s, int left, int top, int slot, int16_t bitmap) {
    const desk::Picture* pic = LoadPicture(kBitmapType, bitmap);
    const desk::Rect r = LayoutRect(kIdFirstDot + slot);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (s.At(left + r.left + 2 + x, top + r.top + 2 + y) != pic->At(x, y)) return false;
    return true;
}

TEST(UiXvfb, SlotsAndAPsdExportInARealWindow) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import") || !OnPath("identify"))
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick";
    const char* scratchEnv = std::getenv("ONDEX_SCRATCH");
    ASSERT_NE(scratchEnv, nullptr);
    const fs::path base = fs::path(scratchEnv), artefacts = base.parent_path() / "artefacts";
    const fs::path work = base / "xvfb-edit", scratch = work / "scratch";
    fs::remove_all(work);
    fs::create_directories(scratch);
    fs::create_directories(artefacts);
    const fs::path input = work / "lake.png", output = work / "out.png", psd = work / "exported.psd";
    const fs::path shot = artefacts / "xvfb-memory-slots.png";
    {
        constexpr int w = 240, h = 160;
        std::vector<uint8_t> px(w * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &px[(y * w + x) * 3];
                p[0] = uint8_t(40 + x), p[1] = uint8_t(60 + y), p[2] = uint8_t(y < 70 ? 220 : 90);
            }
        auto out = OIIO::ImageOutput::create(input.string());
        ASSERT_TRUE(out && out->open(input.string(), OIIO::ImageSpec(w, h, 3, OIIO::TypeDesc::UINT8)));
        ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, px.data()));
        out->close();
    }

    XvfbSession x;
    ASSERT_TRUE(x.Start());
    const std::string d = x.Display();
    const pid_t host = Spawn({ONDEX_BINARY, "edit", input.string(), output.string()},
                             {"DISPLAY=" + d, "ONDEX_SCRATCH=" + scratch.string(), "LSAN_OPTIONS=detect_leaks=0"},
                             {"ONDEX_DESKTOP", "WAYLAND_DISPLAY"}, (work / "edit.err").string());
    const std::string dialog = FindWindow(d, "^Ondex - ");
    ASSERT_FALSE(dialog.empty()) << "no dialog appeared";
    int left = 0, top = 0;
    Position(d, dialog, &left, &top);
    auto click = [&](int cx, int cy) {
        std::system(("DISPLAY=" + d + " xdotool mousemove --sync " + std::to_string(left + cx) + " " +
                     std::to_string(top + cy) + " click 1")
                        .c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    auto clickControl = [&](int id) {
        const desk::Rect r = LayoutRect(id);
        click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Screen s;
    clickControl(kIdFirstDot + 3); // stored: the opening settings
    const desk::Rect horizon = LayoutRect(kIdHorizon);
    click(horizon.right - 1, horizon.top + 5); // horizon 100
    clickControl(kIdFirstDot + 5);             // stored: horizon 100
    clickControl(kIdFirstDot + 3);             // recalled
    bool dots = false;
    for (int attempt = 0; attempt < 50 && !dots; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dots = Shoot(d, shot, &s) && DotShows(s, left, top, 3, kCurrentKeptDotBitmap) &&
               DotShows(s, left, top, 5, kKeptDotBitmap) && DotShows(s, left, top, 0, kFilledDotBitmap);
    }
    EXPECT_TRUE(dots) << "dot 3 recalled (current, kept), dot 5 kept, dot 0 filled: see " << shot;

    clickControl(kIdPsd);
    const std::string size = FindWindow(d, "^PSD export$");
    ASSERT_FALSE(size.empty()) << "no size dialog";
    {
        int sl = 0, st = 0;
        Position(d, size, &sl, &st);
        std::system(("DISPLAY=" + d + " xdotool mousemove --sync " + std::to_string(sl + 184 + 38) + " " +
                     std::to_string(st + 164 + 12) + " click 1")
                        .c_str());
    }
    const std::string save = FindWindow(d, "^Save a PSD file$");
    if (save.empty()) Shoot(d, artefacts / "xvfb-no-save-dialog.png", &s);
    ASSERT_FALSE(save.empty()) << "no save dialog";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::system(
        ("DISPLAY=" + d + " xdotool windowfocus --sync " + save + " type --delay 5 '" + psd.string() + "'").c_str());
    std::system(("DISPLAY=" + d + " xdotool key Return").c_str());
    EXPECT_FALSE(FindWindow(d, "^Ondex export$").empty()) << "no progress box";
    EXPECT_TRUE(WindowGone(d, "^Ondex export$")) << "the export never ended";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    // the export is a command with an undo snapshot: the recalled slot is no longer current
    const fs::path after = artefacts / "xvfb-after-psd.png";
    dots = false;
    for (int attempt = 0; attempt < 50 && !dots; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dots = Shoot(d, after, &s) && DotShows(s, left, top, 3, kKeptDotBitmap);
    }
    EXPECT_TRUE(dots) << "see " << after;

    clickControl(kIdOkButton);
    const int code = WaitFor(host, 60);
    if (code == -1) kill(host, SIGKILL), waitpid(host, nullptr, 0);
    ASSERT_EQ(code, 0) << "ondex edit did not end after OK";

    const std::vector<uint32_t> map = MapWords(scratch / "Ondex memdot map 2");
    ASSERT_EQ(map.size(), 26u);
    EXPECT_EQ(map[1 + 0], 0u) << "the parked opening settings stay temporary";
    EXPECT_EQ(map[1 + 3], 1u);
    EXPECT_EQ(map[1 + 5], 1u);
    for (int n : {0, 3, 5}) EXPECT_TRUE(fs::exists(scratch / ("Ondex memory dot " + std::to_string(n) + ".z8e")));
    EXPECT_EQ(Capture(d, "identify -format '%w %h' '" + psd.string() + "[0]'"), "240 160");
    // the same document from the command line, with the recalled slot's settings
    const fs::path reference = work / "reference.psd";
    const pid_t cli = Spawn({ONDEX_BINARY, "export-psd", input.string(), reference.string(), "--settings",
                             (scratch / "Ondex memory dot 3.z8e").string()},
                            {"ONDEX_SCRATCH=" + scratch.string()}, {}, (work / "cli.err").string());
    ASSERT_EQ(WaitFor(cli, 120), 0);
    EXPECT_EQ(
        Capture(d, "sh -c \"compare -metric AE '" + psd.string() + "[0]' '" + reference.string() + "[0]' null: 2>&1\""),
        "0")
        << "the dialog's document differs from ondex export-psd's";
    EXPECT_EQ(Capture(d, "identify -format '%w %h' '" + output.string() + "'"), "240 160");
}

} // namespace
