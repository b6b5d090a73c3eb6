// The folders' include directions, read from the tree: a lower layer never includes an
// upper one, no two folders include each other, and the host program sees the filter
// only through the interface header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What each folder of the product may include besides itself, bottom to top. A folder
// missing here (tests, bench, fuzz) is not checked.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"platform", {}},
    {"imagestore", {"platform"}},
    {"render", {"platform", "imagestore"}},
    {"host", {"platform", "imagestore", "render"}},
    {"resources", {"platform", "imagestore", "render", "host"}},
    {"settings", {"platform", "imagestore", "render", "host", "resources"}},
    {"export", {"platform", "imagestore", "render", "host", "resources", "settings"}},
    {"ui", {"platform", "imagestore", "render", "host", "resources", "settings", "export"}},
    {"host/entry", {"platform", "imagestore", "render", "host", "resources", "settings", "export", "ui"}},
    {"app", {"platform"}},
    {"gimp", {"platform", "app"}},
};

// "host/entry/x.h" belongs to host/entry, "platform/desktop/x.h" to platform.
std::string FolderOf(const std::string& path) {
    if (path.rfind("host/entry/", 0) == 0) return "host/entry";
    const size_t slash = path.find('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

struct Include {
    std::string file, target;
    int line;
};

std::vector<Include> IncludesOfTree(const fs::path& root) {
    static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::vector<Include> found;
    for (const auto& [folder, allowed] : kAllowed) {
        (void)allowed;
        for (const auto& entry : fs::directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc")) continue;
            std::ifstream in(entry.path());
            std::string text;
            int line = 0;
            while (std::getline(in, text)) {
                ++line;
                std::smatch m;
                if (std::regex_search(text, m, kInclude))
                    found.push_back({fs::relative(entry.path(), root).string(), m[1].str(), line});
            }
        }
    }
    return found;
}

std::vector<std::string> Violations(const std::vector<Include>& includes) {
    std::vector<std::string> bad;
    for (const Include& inc : includes) {
        const std::string from = FolderOf(inc.file);
        const std::string to = FolderOf(inc.target);
        if (to.empty() || to == from || !kAllowed.count(to)) continue; // a file of its own folder or a library's
        const auto rule = kAllowed.find(from);
        if (rule != kAllowed.end() && !rule->second.count(to))
            bad.push_back(inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target);
    }
    return bad;
}

} // namespace

TEST(Layers, NoFolderIncludesAnUpperOne) {
    const std::vector<Include> includes = IncludesOfTree(ONDEX_SOURCE_DIR);
    ASSERT_GT(includes.size(), 200u) << "the tree was not found at " << ONDEX_SOURCE_DIR;
    std::string report;
    for (const std::string& v : Violations(includes)) report += v + "\n";
    EXPECT_TRUE(report.empty()) << report;
}

TEST(Layers, TheRulesThemselvesHaveNoCircle) {
    for (const auto& [from, allowed] : kAllowed)
        for (const std::string& to : allowed) {
            ASSERT_TRUE(kAllowed.count(to)) << from << " may include the unknown folder " << to;
            EXPECT_FALSE(kAllowed.at(to).count(from)) << from << " and " << to << " may include each other";
        }
}

TEST(Layers, CheckerCatchesForbiddenDirections) {
    const std::vector<Include> sample = {
        {"render/render_row.cpp", "host/filter_globals.h", 8},      // the renderer reaching up
        {"imagestore/jpeg_codec.cpp", "export/psd_sink.h", 3},      // the store reaching up
        {"settings/settings_file.cpp", "export/gallery_run.h", 5},  // settings and export both ways
        {"app/settings_cli.cpp", "settings/settings_file.h", 19},   // the host program past the interface
        {"host/band_driver.cpp", "host/entry/entry.h", 2},          // the model reaching its top
        {"export/gallery_run.cpp", "settings/settings_file.h", 19}, // allowed
        {"app/plugin_module.cpp", "platform/plugin_api.h", 3},      // allowed
        {"host/entry/entry.cpp", "ui/boxes.h", 19},                 // allowed
        {"render/glue.cpp", "render/glue.h", 4},                    // allowed
    };
    const std::vector<std::string> bad = Violations(sample);
    ASSERT_EQ(bad.size(), 5u);
    EXPECT_EQ(bad[0], "render/render_row.cpp:8 includes host/filter_globals.h");
    EXPECT_EQ(bad[4], "host/band_driver.cpp:2 includes host/entry/entry.h");
}
