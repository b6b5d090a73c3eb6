// Every writer of settings files, failing at each byte and at its last steps (the sync and
// the rename): the previous file survives whole, no temporary file stays behind, the
// writer says it failed (the scratch writers on stderr, naming the file), and the next
// write that can succeed does.
//
// A failing byte is made real by a file size limit (RLIMIT_FSIZE): every write past it
// fails with EFBIG, as it would on a full disk. fsync and rename are this program's own
// below, failing on demand and otherwise passing the call to the system.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "platform/scratch.h"
#include "settings/memory_slots.h"
#include "settings/scratch_files.h"
#include "settings/settings_file.h"
#include "settings_fixture.h"

namespace {

int g_fsyncFails = 0, g_renameFails = 0; // fail the next call when set

} // namespace

extern "C" int fsync(int fd) {
    if (g_fsyncFails) {
        g_fsyncFails = 0;
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) noexcept {
    if (g_renameFails) {
        g_renameFails = 0;
        errno = EXDEV;
        return -1;
    }
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

int Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Files may grow to `bytes` while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(size_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_;
};

// stderr goes nowhere while it lives.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(2);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }

private:
    int saved_;
};

struct Writer {
    const char* what;
    std::string target;
    std::function<bool()> write; // true when it reports success
    bool scratch;                // private to the user, failures told on stderr
};

class WriteFaults : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the test
        folder_ = fixture::TestFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        setenv("ONDEX_SCRATCH", folder_.c_str(), 1);
        ResetUndo(&host.g);
    }
    void TearDown() override {
        if (saved_)
            setenv("ONDEX_SCRATCH", saved_->c_str(), 1);
        else
            unsetenv("ONDEX_SCRATCH");
    }
    // Lopsided settings and a thumbnail with some detail, so the file is a few kilobytes.
    void Settings(int salt) {
        fixture::FillDistinct(&host.s(), salt);
        host.FillThumbnail(0, 0, 0);
        for (size_t i = 0; i < fixture::kThumbnailBytes; ++i)
            host.thumbnail[i] = static_cast<uint8_t>((i * (7 + salt)) ^ (i / 264 * 31));
    }

    std::optional<std::string> saved_ = [] {
        const char* s = std::getenv("ONDEX_SCRATCH");
        return s ? std::optional<std::string>(s) : std::nullopt;
    }();
    std::string folder_;
    fixture::Globals host;
};

TEST_F(WriteFaults, EveryWriterKeepsThePreviousFileWhateverFails) {
    const Writer writers[] = {
        {"settings file", folder_ + "/user.z8e",
         [&] { return SaveSettingsFile(&host.g, (folder_ + "/user.z8e").c_str()) == noErr; }, false},
        {"cached settings", ScratchPath(kCachedSettingsFile), [&] { return SaveCachedSettings(&host.g) == noErr; },
         true},
        {"undo file", ScratchPath("Ondex undo 1"),
         [&] {
             ResetUndo(&host.g);
             PushUndo(&host.g, true); // slot 1
             return host.settings->undo[1].hasFile == 1;
         },
         true},
        {"slot file", SlotFilePath(7), [&] { return StoreSlot(&host.g, 7) == noErr; }, true},
        {"slot map", ScratchPath(kSlotMapFile),
         [&] {
             LoadSlotMap(&host.g);
             host.settings->slotWords[4] ^= 1;
             return SaveSlotMap(&host.g) == noErr;
         },
         true},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        Settings(1);
        ASSERT_TRUE(w.write());
        chmod(w.target.c_str(), 0644);
        const std::string previous = Slurp(w.target);
        // What the failing writes would leave, measured by one that succeeds, then undone.
        Settings(2);
        ASSERT_TRUE(w.write());
        const std::string wanted = Slurp(w.target);
        ASSERT_NE(wanted, previous);
        std::ofstream(w.target, std::ios::binary | std::ios::trunc) << previous;
        const std::set<std::string> files = FilesIn(folder_);

        auto expectUnharmed = [&](const std::string& fault) {
            EXPECT_EQ(Slurp(w.target), previous) << fault;
            EXPECT_EQ(FilesIn(folder_), files) << fault;
        };
        // Every byte of the first words, then some 256 positions through the thumbnail, and the last byte.
        const size_t step = std::max<size_t>(1, wanted.size() / 256);
        for (size_t limit = 0; limit < wanted.size(); limit += limit < 64 ? 1 : step) {
            bool ok;
            {
                QuietStderr quiet; // thousands of the same line
                FileSizeLimit full(limit);
                ok = w.write();
            }
            EXPECT_FALSE(ok) << "at byte " << limit;
            expectUnharmed("at byte " + std::to_string(limit));
            if (::testing::Test::HasFailure()) break; // one position tells enough
            if (limit + step >= wanted.size() && limit + 1 < wanted.size()) limit = wanted.size() - 1 - step;
        }
        for (int* fault : {&g_fsyncFails, &g_renameFails}) {
            const std::string name = fault == &g_fsyncFails ? "fsync" : "rename";
            ::testing::internal::CaptureStderr();
            *fault = 1;
            const bool ok = w.write();
            const std::string said = ::testing::internal::GetCapturedStderr();
            *fault = 0;
            EXPECT_FALSE(ok) << name;
            expectUnharmed(name);
            if (w.scratch) {
                EXPECT_EQ(said, "Ondex: cannot write " + w.target + ": " +
                                    std::strerror(fault == &g_fsyncFails ? EIO : EXDEV) + "\n");
            }
        }
        ASSERT_TRUE(w.write());
        EXPECT_EQ(Slurp(w.target), wanted);
        EXPECT_EQ(Mode(w.target), w.scratch ? 0600 : 0644) << "scratch files are the user's alone";
    }
}

} // namespace
