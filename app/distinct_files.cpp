/*
 * Detects when a command's output files coincide with its input files or with each other. Each
 * given path becomes a string key through Identity, and OutputsAreDistinct checks each output's
 * key against all inputs and then the outputs before it, stopping at the first match.
 */
#include "app/distinct_files.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace ondex {

namespace {

// Existing files compare by identity, so links and other spellings of one file agree; a
// file yet to be written compares by its folder's real path and its name.
std::string Identity(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return "inode:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    const size_t slash = path.rfind('/');
    // A bare name uses the working folder, and a path right under the root keeps "/" as its
    // folder. Example: "out.png" gives folder "." and name "out.png".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char real[PATH_MAX];
    // When realpath fails, the folder is used as written.
    return "path:" + std::string(realpath(folder.c_str(), real) ? real : folder.c_str()) + "/" + name;
}

} // namespace

bool OutputsAreDistinct(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                        std::string* error) {
    std::vector<std::pair<const NamedFile*, std::string>> seen;
    for (const NamedFile& f : inputs)
        if (!f.path.empty()) seen.emplace_back(&f, Identity(f.path));
    // Entries before this index are inputs, and the match index chooses the message. Inputs are
    // never compared with each other.
    const size_t inputCount = seen.size();
    for (const NamedFile& out : outputs) {
        if (out.path.empty()) continue;
        const std::string id = Identity(out.path);
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].second != id) continue;
            *error = out.path + " is " + seen[i].first->role + " (" + seen[i].first->path + ")" +
                     (i < inputCount ? "; it would be overwritten" : "; two outputs cannot share a file") +
                     "; nothing written";
            return false;
        }
        // Added only after the checks, so an output is never compared with itself.
        seen.emplace_back(&out, id);
    }
    return true;
}

} // namespace ondex
