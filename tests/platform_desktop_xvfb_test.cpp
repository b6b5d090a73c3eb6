// One real window under Xvfb: `ondex about` opens the about box through SDL2, a real
// key press (XTEST through xdotool) closes it. The screenshot is kept as an artefact
// in the build's tests/artefacts folder.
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
#include <sstream>
#include <thread>

#include "resources/bitmaps.h"

namespace {

namespace fs = std::filesystem;
extern "C" char** environ;

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts argv with the environment changed by `set` ("NAME=value") and `unset` names.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& set,
            const std::vector<std::string>& unset, int stdoutFd = -1, const std::string& stderrPath = "") {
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
    if (stdoutFd >= 0) dup2(stdoutFd, 1);
    if (!stderrPath.empty()) {
        const int fd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) dup2(fd, 2);
    }
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

// Output of a short command run through the shell with DISPLAY set.
std::string Capture(const std::string& display, const std::string& command) {
    std::string out;
    FILE* p = popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// Waits for a child up to `seconds`; its exit code, or -1 when it is still running.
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
        // Xvfb writes its display number once it accepts clients.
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

TEST(DesktopXvfb, AboutBoxOpensInARealWindowAndAKeyClosesIt) {
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import"))
        GTEST_SKIP() << "needs Xvfb, xdotool and ImageMagick's import";
    const char* scratch = std::getenv("ONDEX_SCRATCH");
    ASSERT_NE(scratch, nullptr);
    const fs::path artefacts = fs::path(scratch).parent_path() / "artefacts";
    fs::create_directories(artefacts);
    const fs::path shot = artefacts / "xvfb-about.png", errors = fs::path(scratch) / "xvfb-about.err";
    fs::create_directories(scratch);
    fs::remove(shot);

    XvfbSession x;
    ASSERT_TRUE(x.Start());
    // In the sanitizer build, SDL's X11 start-up leaves one libdbus allocation behind
    // that is not ours; the headless runs of the same box keep leak checking on.
    const pid_t host = Spawn({ONDEX_BINARY, "about"}, {"DISPLAY=" + x.Display(), "LSAN_OPTIONS=detect_leaks=0"},
                             {"ONDEX_DESKTOP", "WAYLAND_DISPLAY"}, -1, errors.string());
    const std::string id = Capture(x.Display(), "timeout 30 xdotool search --sync --name '^About Ondex$' | head -n 1");
    ASSERT_FALSE(id.empty()) << "no about window appeared";
    const std::string window = id.substr(0, id.find('\n'));
    const std::string geometry = Capture(x.Display(), "xdotool getwindowgeometry " + window);
    int left = 0, top = 0, width = 0, height = 0;
    {
        const size_t pos = geometry.find("Position: "), size = geometry.find("Geometry: ");
        ASSERT_NE(pos, std::string::npos) << geometry;
        ASSERT_NE(size, std::string::npos) << geometry;
        std::sscanf(geometry.c_str() + pos, "Position: %d,%d", &left, &top);
        std::sscanf(geometry.c_str() + size, "Geometry: %dx%d", &width, &height);
    }
    EXPECT_EQ(width, 291);
    EXPECT_EQ(height, 405);

    // Give the first present a moment to reach the screen, then take the picture.
    const desk::Picture* title = LoadPicture(kBitmapType, kAboutTitleBitmap);
    ASSERT_NE(title, nullptr);
    std::vector<uint8_t> px;
    int sw = 0, sh = 0;
    bool titleShown = false;
    for (int attempt = 0; attempt < 150 && !titleShown; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (std::system(("DISPLAY=" + x.Display() + " import -window root '" + shot.string() + "'").c_str()) != 0)
            continue;
        auto in = OIIO::ImageInput::open(shot.string());
        if (!in) continue;
        sw = in->spec().width, sh = in->spec().height;
        px.assign(static_cast<size_t>(sw) * sh * 3, 0);
        in->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT8, px.data());
        auto at = [&](int sx, int sy) {
            const uint8_t* p = &px[(static_cast<size_t>(sy) * sw + sx) * 3];
            return desk::Rgb(p[0], p[1], p[2]);
        };
        titleShown = true;
        for (int py = 0; py < title->height; py += 7)
            for (int pxl = 0; pxl < title->width; pxl += 11)
                titleShown &= at(left + 10 + pxl, top + 10 + py) == title->At(pxl, py);
        titleShown &= at(left + 3, top + 3) == desk::kWhite;
    }
    EXPECT_TRUE(titleShown) << "the title strip is not on screen at " << left << "," << top;

    // A real key press: focus the window, then XTEST sends Return.
    std::system(("DISPLAY=" + x.Display() + " xdotool windowfocus --sync " + window + " key Return").c_str());
    const int code = WaitFor(host, 20);
    if (code == -1) kill(host, SIGKILL), waitpid(host, nullptr, 0);
    EXPECT_EQ(code, 0) << "ondex about did not end after Return";
}

} // namespace
