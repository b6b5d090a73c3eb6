// slot_map_fuzz.cpp - libFuzzer entry: any bytes as the slot map in a scratch folder of
// the fuzzer's own. The state words must be the file's words after the first, 0 where
// the file is short, whatever the buffer held before.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/filter_globals.h"
#include "platform/byte_order.h"
#include "platform/scratch.h"
#include "settings/memory_slots.h"
#include "settings/settings_state.h"

namespace {

std::string gFolder;
std::string gPath; // the slot map in it

void RemoveFolder() {
    std::remove(gPath.c_str());
    rmdir(gFolder.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ondex-slot-map-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("slot_map_fuzz: mkdtemp");
        std::exit(1);
    }
    gFolder = pattern;
    setenv("ONDEX_SCRATCH", gFolder.c_str(), 1);
    gPath = ScratchPath(kSlotMapFile);
    if (gPath.empty()) std::abort(); // the folder made above must be usable
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = open(gPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0) std::abort();

    SettingsState state;
    std::memset(&state, 0x5A, sizeof state);
    FilterGlobals g{};
    g.settingsState = &state;
    LoadSlotMap(&g);
    for (int i = 0; i < kSlotCount; ++i) {
        const size_t at = 4 * (static_cast<size_t>(i) + 1);
        const int32_t expected = at + 4 <= size ? static_cast<int32_t>(GetBE32(data + at)) : 0;
        if (state.slotWords[i] != expected) std::abort();
    }
    return 0;
}
