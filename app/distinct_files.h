// distinct_files.h - refusing a command whose outputs would overwrite its inputs or
// each other, before anything is read or written.
#pragma once

#include <string>
#include <vector>

namespace ondex {

struct NamedFile {
    const char* role; // "the input", "--record", ...
    std::string path; // empty: not given
};

// True when no output names the same file as an input or as another output (an existing
// file by device and inode, a new one by its folder and name). Otherwise *error names both.
bool OutputsAreDistinct(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                        std::string* error);

} // namespace ondex
