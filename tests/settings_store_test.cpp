// Files in the scratch folder: where the folder is, the cached settings, the undo
// snapshots and their files, the memory slots with their map, and the start and end
// hooks of a run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/byte_order.h"
#include "platform/file_io.h"
#include "platform/scratch.h"
#include "settings/memory_slots.h"
#include "settings/scratch_files.h"
#include "settings/settings_file.h"
#include "settings_fixture.h"

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
public:
    // Only the first Set of a name records its old value, so several Sets on one variable still
    // restore what it was before the guard first touched it. A null value unsets the variable.
    void Set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // nullopt marks a variable that was unset, so the destructor unsets it again rather
            // than setting it to an empty string.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back every recorded variable in name order, setting the saved value or unsetting a
    // variable that had none.
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    // The value each variable had before its first Set, keyed by name. nullopt means it was unset.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Gives the permission and special bits of path, following symlinks, so a test can compare with
// octal modes such as 0700. Gives -1 when stat fails, for example when the file is missing.
int Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Gives the bare names of all entries directly in folder, hidden ones included. The set is sorted,
// so comparisons do not depend on directory order.
std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Reads the file as big-endian 32-bit words through GetBE32. A tail shorter than four bytes is
// dropped, so a 104-byte file gives 26 words and a 14-byte file gives 3.
std::vector<uint32_t> Words(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) words.push_back(GetBE32(&bytes[i]));
    return words;
}

TEST(ScratchFolder, FoundAndCreatedPrivately) {
    const std::string base = fixture::TestFolder("scratch-folder");
    std::ofstream(base + "/plain-file") << "x";
    fs::create_directories(base + "/shared");
    fs::permissions(base + "/shared", fs::perms::all);
    fs::create_directories(base + "/group");
    fs::permissions(base + "/group", fs::perms::owner_all | fs::perms::group_all);
    fs::create_directories(base + "/mine");
    fs::permissions(base + "/mine", fs::perms::owner_all);
    // The link points at the test's own 0700 folder, so the last case expects the link path
    // itself, with a trailing slash, to be accepted.
    fs::create_symlink(base + "/mine", base + "/link");
    using Var = std::optional<std::string>; // nullopt: unset
    struct Case {
        Var scratch, stateHome, home;
        std::string expected; // empty: no folder
    };
    const std::string b = base;
    // The rows follow the order of precedence. A non-empty ONDEX_SCRATCH is used as given. An
    // empty one counts as unset, so the search falls to XDG_STATE_HOME plus "ondex/". A relative
    // XDG_STATE_HOME is skipped in favour of HOME plus ".local/state/ondex/". A trailing slash in
    // a variable gives no doubled slash, as in state2.
    const Case cases[] = {
        {b + "/own/deeper", "/ignored", "/ignored", b + "/own/deeper/"},
        {std::nullopt, b + "/state", "/ignored", b + "/state/ondex/"},
        {"", b + "/state2/", "/ignored", b + "/state2/ondex/"},
        {std::nullopt, "relative/state", b + "/home", b + "/home/.local/state/ondex/"},
        {std::nullopt, std::nullopt, b + "/home2", b + "/home2/.local/state/ondex/"},
        {b + "/plain-file", std::nullopt, std::nullopt, ""},
        {b + "/shared", std::nullopt, std::nullopt, ""}, // others could plant files under our names
        {b + "/group", std::nullopt, std::nullopt, ""},
        {b + "/link", std::nullopt, std::nullopt, b + "/link/"}, // our own link to our own folder
    };
    // Turns an unset row into a null pointer, so EnvGuard::Set unsets the variable instead of
    // setting it to "".
    auto cstr = [](const Var& v) { return v ? v->c_str() : nullptr; };
    for (const Case& c : cases) {
        // A fresh guard per row puts all three variables back at the end of each pass, so rows
        // cannot leak into one another.
        EnvGuard env;
        env.Set("ONDEX_SCRATCH", cstr(c.scratch));
        env.Set("XDG_STATE_HOME", cstr(c.stateHome));
        env.Set("HOME", cstr(c.home));
        const std::string folder = ScratchFolder();
        EXPECT_EQ(folder, c.expected);
        // Only the three refusal rows expect "", and each of them sets scratch, so c.scratch holds
        // a value where it is read below.
        if (c.expected.empty()) {
            EXPECT_EQ(ScratchPath("Ondex undo 0"), "");
            EXPECT_NE(ScratchFolderProblem().find(*c.scratch), std::string::npos) << "the message names the folder";
            continue;
        }
        // An accepted folder reports no problem, exists as a directory, has mode exactly 0700
        // whether it was found or created, and is joined straight to the file name by ScratchPath.
        EXPECT_EQ(ScratchFolderProblem(), "");
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(Mode(folder), 0700) << folder;
        EXPECT_EQ(ScratchPath("Ondex undo 0"), c.expected + "Ondex undo 0");
    }
    // This runs after the loop because home/.local was created by the fourth row and must keep its
    // mode.
    EXPECT_EQ(Mode(b + "/home/.local"), 0700) << "missing parents are private too";
    EXPECT_EQ(Mode(b + "/shared"), 0777) << "a refused folder is left as it is";
}

// chown hands the folder to another uid and gid, which needs root. The refusal message is the
// folder path followed by a fixed reason.
TEST(ScratchFolder, AnotherUsersFolderIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    const std::string folder = fixture::TestFolder("scratch-foreign") + "/theirs";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EnvGuard env;
    env.Set("ONDEX_SCRATCH", folder.c_str());
    EXPECT_EQ(ScratchFolder(), "");
    EXPECT_EQ(ScratchFolderProblem(), folder + ": belongs to another user");
}

// Each test gets a scratch folder of its own.
class Scratch : public ::testing::Test {
protected:
    // The folder is named after the running test and becomes ONDEX_SCRATCH through env_, which
    // restores the old value when the fixture is destroyed. ResetUndo starts host with a clean
    // undo state.
    void SetUp() override {
        folder_ = fixture::TestFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        env_.Set("ONDEX_SCRATCH", folder_.c_str());
        ResetUndo(&host.g);
    }
    // Builds the path of a file inside this test's scratch folder.
    std::string File(const char* name) const { return folder_ + "/" + name; }

    std::string folder_;
    EnvGuard env_;
    fixture::Globals host;
};

// Equal except for the three values an undo snapshot does not carry.
void ExpectSnapshotEqual(const StoredSettings& got, const StoredSettings& want, const char* what) {
    // Zeroes the X and Y centres and setting[18] in copies of both, then compares raw bytes, so
    // padding bytes are compared too.
    StoredSettings a = got, b = want;
    a.water.xCenter = b.water.xCenter = 0;
    a.water.yCenter = b.water.yCenter = 0;
    a.setting[18] = b.setting[18] = 0;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what;
}

// Popping before any push leaves every settings byte alone and keeps undoSlot at 0.
TEST_F(Scratch, PopWithoutSnapshotChangesNothing) {
    fixture::FillDistinct(&host.s(), 1);
    const StoredSettings before = host.s();
    PopUndo(&host.g);
    EXPECT_EQ(std::memcmp(&host.s(), &before, sizeof before), 0);
    EXPECT_EQ(host.g.undoSlot, 0);
}

// After A and B are pushed in memory, the first pop gives back A but keeps B's centre and
// setting[18]. The second pop gives back B, so popping moves between the two latest states.
TEST_F(Scratch, TwoPopsSwapTheLastTwoStates) {
    fixture::FillDistinct(&host.s(), 1); // A
    std::strcpy(host.params->settingsName, "a.z8e");
    const StoredSettings a = host.s();
    PushUndo(&host.g, false);
    fixture::FillDistinct(&host.s(), 2); // B
    host.s().water.xCenter = 0.9f;
    std::strcpy(host.params->settingsName, "b.z8e");
    const StoredSettings b = host.s();
    PushUndo(&host.g, false);

    PopUndo(&host.g);
    ExpectSnapshotEqual(host.s(), a, "first pop gives A");
    EXPECT_STREQ(host.params->settingsName, "a.z8e");
    EXPECT_EQ(host.s().water.xCenter, 0.9f) << "X center is not in a snapshot";
    // Like the X centre, setting[18] keeps B's value after the first pop.
    EXPECT_EQ(host.s().setting[18], b.setting[18]);
    PopUndo(&host.g);
    ExpectSnapshotEqual(host.s(), b, "second pop gives B");
    EXPECT_STREQ(host.params->settingsName, "b.z8e");
    EXPECT_TRUE(FilesIn(folder_).empty()) << "no files without writeFile";
}

// With A pushed and then changed to B without a push, the pop leaves B byte for byte.
TEST_F(Scratch, ChangeWithoutPushCannotBeUndone) {
    fixture::FillDistinct(&host.s(), 1);
    PushUndo(&host.g, false);
    fixture::FillDistinct(&host.s(), 2);
    const StoredSettings b = host.s();
    PopUndo(&host.g);
    EXPECT_EQ(std::memcmp(&host.s(), &b, sizeof b), 0);
}

// With writeFile true, the first push goes to slot 1 and the second to slot 0, each writing "Ondex
// undo N". A pop restores the file's contents, centres and setting[18] included.
TEST_F(Scratch, UndoFilesRestoreCentresAndSetting19) {
    fixture::FillDistinct(&host.s(), 1);
    const StoredSettings a = host.s();
    PushUndo(&host.g, true); // slot 1
    EXPECT_TRUE(fs::exists(File("Ondex undo 1")));
    fixture::FillDistinct(&host.s(), 2);
    host.s().water.xCenter = 0.125f;
    host.s().water.yCenter = 0.875f;
    PushUndo(&host.g, true); // slot 0
    EXPECT_TRUE(fs::exists(File("Ondex undo 0")));

    PopUndo(&host.g);
    StoredSettings throughFile = a; // floats come back truncated
    // The expected lightDir and furtherFloats are written as whole hundredths, which is all the
    // file keeps of them.
    const float light[3] = {-68 / 100.0f, 41 / 100.0f, 25 / 100.0f};
    const float further[3] = {150 / 100.0f, -100 / 100.0f, 1 / 100.0f};
    std::memcpy(throughFile.lightDir, light, sizeof light);
    std::memcpy(throughFile.furtherFloats, further, sizeof further);
    ExpectSnapshotEqual(host.s(), throughFile, "pop gives A");
    EXPECT_EQ(host.s().water.xCenter, 19660 / 65536.0f); // 0.3 through the file
    EXPECT_EQ(host.s().water.yCenter, 45875 / 65536.0f);
    EXPECT_EQ(host.s().setting[18], a.setting[18]);
    // The second pop brings back the 0.125 X centre that was current before the first pop.
    PopUndo(&host.g);
    EXPECT_EQ(host.s().water.xCenter, 0.125f);
}

// With no cached file, loading returns kFileOpenError and leaves next untouched. After a save, the
// "Ondex cached settings C" file carries the horizon and setting[18] over to another Globals.
TEST_F(Scratch, CachedSettingsCarryOver) {
    fixture::Globals next;
    fixture::FillDistinct(&next.s(), 9);
    const StoredSettings untouched = next.s();
    EXPECT_EQ(LoadCachedSettings(&next.g), kFileOpenError);
    EXPECT_EQ(std::memcmp(&next.s(), &untouched, sizeof untouched), 0);

    fixture::FillDistinct(&host.s(), 3);
    ASSERT_EQ(SaveCachedSettings(&host.g), 0);
    EXPECT_TRUE(fs::exists(File("Ondex cached settings C")));
    ASSERT_EQ(LoadCachedSettings(&next.g), 0);
    EXPECT_EQ(next.s().water.horizon, host.s().water.horizon);
    EXPECT_EQ(next.s().setting[18], host.s().setting[18]);
}

TEST_F(Scratch, ACutCachedFileChangesNothing) {
    fixture::FillDistinct(&host.s(), 3);
    ASSERT_EQ(SaveCachedSettings(&host.g), 0);
    const std::string path = File("Ondex cached settings C");
    const auto whole = fs::file_size(path);
    fixture::Globals next;
    fixture::FillDistinct(&next.s(), 9);
    const StoredSettings untouched = next.s();
    // Each cut shortens the file left by the previous one: half, then 40 bytes, then 5. Every
    // length must fail with the same warning and apply nothing.
    for (auto cut : {whole / 2, uintmax_t{40}, uintmax_t{5}}) {
        fs::resize_file(path, cut);
        ::testing::internal::CaptureStderr();
        EXPECT_NE(LoadCachedSettings(&next.g), 0) << cut;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Ondex: warning: " + path + " is damaged (it ends too soon); the cached settings are not used\n");
        EXPECT_EQ(std::memcmp(&next.s(), &untouched, sizeof untouched), 0) << "a mix after a cut at " << cut;
    }
    // Once the file is removed, loading returns kFileOpenError and prints nothing.
    fs::remove(path);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadCachedSettings(&next.g), kFileOpenError);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "a missing file is no news";
}

// Slots 0 to 24 are accepted. Slots 25 and -1 give kFileOpenError and write no file. A third
// argument of 0 still writes slot 7's file but leaves slotWords[7] at 0 rather than 1.
TEST_F(Scratch, SlotFilesAreNamedBySlotNumber) {
    EXPECT_EQ(StoreSlot(&host.g, 0), 0);
    EXPECT_EQ(StoreSlot(&host.g, 24), 0);
    EXPECT_EQ(StoreSlot(&host.g, 25), kFileOpenError);
    EXPECT_EQ(StoreSlot(&host.g, -1), kFileOpenError);
    EXPECT_EQ(StoreSlot(&host.g, 7, 0), 0);
    EXPECT_EQ(FilesIn(folder_),
              (std::set<std::string>{"Ondex memory dot 0.z8e", "Ondex memory dot 24.z8e", "Ondex memory dot 7.z8e"}));
    EXPECT_EQ(host.settings->slotWords[0], 1);
    EXPECT_EQ(host.settings->slotWords[24], 1);
    EXPECT_EQ(host.settings->slotWords[7], 0);
}

// The map holds a first word of 40 and then one big-endian word per slot: 26 words, 104 bytes.
TEST_F(Scratch, MapFileIsExactly104Bytes) {
    for (int n : {2, 3, 24}) host.settings->slotWords[n] = 1;
    ASSERT_EQ(SaveSlotMap(&host.g), 0);
    const std::string map = File("Ondex memdot map 2");
    EXPECT_EQ(fs::file_size(map), 104u);
    std::vector<uint32_t> words = Words(map);
    ASSERT_EQ(words.size(), 26u);
    EXPECT_EQ(words[0], 40u);
    for (int n = 0; n < 25; ++n) EXPECT_EQ(words[1 + n], (n == 2 || n == 3 || n == 24) ? 1u : 0u) << n;

    // Loading replaces every slot word, so slot 5, set beforehand, must come back 0 to match host.
    fixture::Globals next;
    next.settings->slotWords[5] = 1;
    LoadSlotMap(&next.g);
    EXPECT_EQ(std::memcmp(next.settings->slotWords, host.settings->slotWords, sizeof host.settings->slotWords), 0);
}

// Two runs read the map; one stores and clears slots, then the other ends its pass: the
// second writes its map over the first's and must not undo what the first did.
TEST_F(Scratch, RunsAtOnceKeepEachOthersSlots) {
    // Both runs load a map in which slot 9 is set.
    host.settings->slotWords[9] = 1;
    ASSERT_EQ(SaveSlotMap(&host.g), 0);
    fixture::Globals first, second;
    LoadSlotMap(&first.g);
    LoadSlotMap(&second.g);
    ASSERT_EQ(StoreSlot(&first.g, 3), 0);
    first.settings->slotWords[9] = 0; // cleared
    // The first run's save holds slot 3 and no slot 9. The second run still has 9 set from its
    // load and adds 20. The final map must show only 3 and 20, so a save keeps the stores and
    // clears other runs made since its own load.
    ASSERT_EQ(SaveSlotMap(&first.g), 0);
    ASSERT_EQ(StoreSlot(&second.g, 20), 0);
    ASSERT_EQ(SaveSlotMap(&second.g), 0);
    const std::vector<uint32_t> words = Words(File("Ondex memdot map 2"));
    ASSERT_EQ(words.size(), 26u);
    for (int n = 0; n < 25; ++n) EXPECT_EQ(words[1 + n], (n == 3 || n == 20) ? 1u : 0u) << n;
}

// A run killed while saving leaves a hidden temporary file; nothing reads it, and the start
// of a later run removes it unless someone still writes it or it is too new to tell.
TEST_F(Scratch, LeftoversOfKilledRunsAreCleared) {
    // The temporary names are a dot, the target name, ".ondex-" and a suffix. The old one is
    // backdated. The fresh one keeps the current time and so is too new to judge.
    const std::string old = File(".Ondex cached settings C.ondex-k1ll3d");
    const std::string fresh = File(".Ondex undo 0.ondex-n3wn3w");
    std::ofstream(old) << "half";
    std::ofstream(fresh) << "half";
    std::ofstream(File(".hidden-but-not-ours")) << "x";
    // Leaves the access time as it is (UTIME_OMIT) and sets the modification time to 120 seconds
    // ago.
    const timespec longAgo[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 120, 0}};
    for (const std::string& f : {old, File(".hidden-but-not-ours")})
        ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), longAgo, 0), 0);
    AtomicFile writing; // a live writer's file, as old as the others
    // AtomicFileOpen creates the temporary file named in tempPath. Backdating it as well shows
    // that it survives only because it is still open for writing, not because of its age.
    ASSERT_TRUE(AtomicFileOpen(&writing, File("Ondex memdot map 2").c_str()));
    ASSERT_EQ(utimensat(AT_FDCWD, writing.tempPath.c_str(), longAgo, 0), 0);
    const std::string live = fs::path(writing.tempPath).filename().string();

    // Only the old leftover goes. The fresh one, the hidden file that does not match the pattern,
    // and the live writer's file all stay.
    SettingsStartSetup(&host.g, true);
    EXPECT_EQ(FilesIn(folder_), (std::set<std::string>{".Ondex undo 0.ondex-n3wn3w", ".hidden-but-not-ours", live}));
    // Removes the live writer's temporary file after the check.
    AtomicFileAbort(&writing);
}

// With no map file at all, every slot is cleared.
TEST_F(Scratch, ShortOrMissingMapLeavesSlotsEmpty) {
    for (int32_t& w : host.settings->slotWords) w = 1;
    LoadSlotMap(&host.g);
    for (int32_t w : host.settings->slotWords) EXPECT_EQ(w, 0);

    // The version is not tested; a short file fills what it has.
    std::ofstream(File("Ondex memdot map 2"), std::ios::binary).write("\0\0\0\7\0\0\0\1\0\0\0\1\0\0", 14);
    // Every slot is set to 1 first, so any 0 afterwards shows the load cleared it. The 14-byte
    // file holds a first word of 7, two words of 1 for slots 0 and 1, and two stray bytes that
    // fill nothing.
    for (int32_t& w : host.settings->slotWords) w = 1;
    LoadSlotMap(&host.g);
    EXPECT_EQ(host.settings->slotWords[0], 1);
    EXPECT_EQ(host.settings->slotWords[1], 1);
    for (int n = 2; n < 25; ++n) EXPECT_EQ(host.settings->slotWords[n], 0) << n;
}

// Slot 3 is stored with a thumbnail of all 200. ReadSlotThumbnail then fills only host.thumbnail,
// within 3 of 200, and gives false for a slot with no file (4) and for one out of range (30).
TEST_F(Scratch, RecallAndSlotThumbnails) {
    fixture::FillDistinct(&host.s(), 4);
    std::memset(host.thumbnail.data(), 200, fixture::kThumbnailBytes);
    ASSERT_EQ(StoreSlot(&host.g, 3), 0);
    const StoredSettings stored = host.s();

    fixture::FillDistinct(&host.s(), 8);
    const StoredSettings current = host.s();
    std::memset(host.thumbnail.data(), 0, fixture::kThumbnailBytes);
    EXPECT_TRUE(ReadSlotThumbnail(&host.g, 3));
    EXPECT_EQ(std::memcmp(&host.s(), &current, sizeof current), 0) << "only the thumbnail is read";
    EXPECT_NEAR(host.thumbnail[500], 200, 3);
    EXPECT_FALSE(ReadSlotThumbnail(&host.g, 4));
    EXPECT_FALSE(ReadSlotThumbnail(&host.g, 30));

    // A missing slot file counts as success and changes nothing. An out-of-range slot gives
    // kFileOpenError. slotWords is not checked, so slot 3 is recalled even with its word at 0.
    EXPECT_EQ(RecallSlot(&host.g, 4), 0) << "a missing file is no error";
    EXPECT_EQ(std::memcmp(&host.s(), &current, sizeof current), 0);
    EXPECT_EQ(RecallSlot(&host.g, 25), kFileOpenError);
    EXPECT_EQ(std::memcmp(&host.s(), &current, sizeof current), 0);
    host.settings->slotWords[3] = 0; // not consulted
    EXPECT_EQ(RecallSlot(&host.g, 3), 0);
    EXPECT_EQ(host.s().water.horizon, stored.water.horizon);
    EXPECT_EQ(host.s().setting[18], stored.setting[18]);
}

// Both runs clear the thumbnail size, undoSlot and both undo valid flags, and take the slot words
// from the saved map (11 set, 2 cleared). The expected horizon follows the cached file (salt 5)
// when the descriptor is not usable, and the run's own settings (salt 6) when it is.
TEST_F(Scratch, StartSetupAndPassEnd) {
    fixture::FillDistinct(&host.s(), 5);
    ASSERT_EQ(SaveCachedSettings(&host.g), 0);
    host.settings->slotWords[11] = 1;
    ASSERT_EQ(SaveSlotMap(&host.g), 0);

    for (bool usableDescriptor : {false, true}) {
        fixture::Globals run;
        fixture::FillDistinct(&run.s(), 6);
        run.g.thumbnailWidth = run.g.thumbnailHeight = 88;
        run.g.undoSlot = 1;
        run.settings->undo[0].valid = run.settings->undo[1].valid = 1;
        run.settings->slotWords[2] = 1;
        SettingsStartSetup(&run.g, usableDescriptor);
        EXPECT_EQ(run.s().water.horizon, usableDescriptor ? 12 + 6 : 12 + 5) << usableDescriptor;
        EXPECT_EQ(run.g.thumbnailWidth, 0);
        EXPECT_EQ(run.g.thumbnailHeight, 0);
        EXPECT_EQ(run.g.undoSlot, 0);
        EXPECT_FALSE(run.settings->undo[0].valid);
        EXPECT_FALSE(run.settings->undo[1].valid);
        EXPECT_EQ(run.settings->slotWords[11], 1);
        EXPECT_EQ(run.settings->slotWords[2], 0);
    }

    // SettingsPassEnd writes the full 104-byte map again even after the file was removed.
    fs::remove(File("Ondex memdot map 2"));
    SettingsPassEnd(&host.g);
    EXPECT_EQ(fs::file_size(File("Ondex memdot map 2")), 104u);
}

} // namespace
