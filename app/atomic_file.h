// atomic_file.h - files written whole or not at all.
//
// The bytes go to a new temporary file beside the target (same folder, so the final rename
// is atomic); Commit renames it over the target. Until then the target is untouched, and the
// destructor removes the temporary file of a run that failed or was cancelled. The mechanism
// is the platform's; this adds the messages and the cleanup on scope exit.
#pragma once

#include <string>
#include <vector>

#include "platform/file_io.h"

namespace ondex {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false with a reason naming the target when its folder is
    // not writable or the target is a folder.
    bool Begin(const std::string& target, std::string* error);
    // Where writers put their bytes; they may reopen it by name. It ends in the target's
    // extension, which some writers look at.
    const std::string& TempPath() const { return file_.tempPath; }
    // The open temporary file, for writers that take a stream; null before Begin.
    std::FILE* Stream() const { return file_.file; }
    bool Write(const void* data, size_t size, std::string* error);
    // Flushes to disk, gives the file the target's mode (or the default one) and renames it.
    bool Commit(std::string* error);
    // All of Commit but the rename: the file is whole on disk under its temporary name.
    // False, with the temporary file removed, on a failure.
    bool Seal(std::string* error);
    // Removes the temporary file now.
    void Abandon();
    const std::string& Target() const { return target_; }
    // The system's reason for the last failure, 0 when none.
    int Error() const { return file_.error; }

private:
    friend bool CommitTogether(const std::vector<AtomicFile*>& files, std::string* error);
    std::string target_;
    ::AtomicFile file_;
    bool sealed_ = false;
};

// Puts several files in place as one: each is sealed first, which may fail and then leaves
// every target as it was; then they are renamed in a row. Where the system can swap two
// names, a rename that fails swaps back those before it, so that the old files stay;
// otherwise the message says which were already replaced.
bool CommitTogether(const std::vector<AtomicFile*>& files, std::string* error);

// Removes the temporary file of every write under way in this process, the module's
// included. Async-signal-safe: for a run that a signal ends before its files could be
// abandoned the usual way.
void RemoveOpenTemporaryFiles();

// The whole of `bytes` as `path`, atomically.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error);

} // namespace ondex
