// settings_fuzz.cpp - libFuzzer entry: any bytes as a settings file, read in both
// modes into globals whose thumbnail buffer is exactly 88 x 88 x 3 bytes, then the
// settings written back (values from a hostile file go through the writer too).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/filter_globals.h"
#include "host/param_block.h"
#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FilterRecord record{};
    record.recordSize = sizeof record;
    record.bufferProcs = fuzz::MallocBufferProcs();
    auto* params = static_cast<ParamBlock*>(std::calloc(1, sizeof(ParamBlock)));
    auto* thumbnail = static_cast<uint8_t*>(std::malloc(88 * 88 * 3)); // exact: ASan sees any overrun
    FilterGlobals g{};
    g.record = &record;
    g.params = params;
    g.thumbnailPixels = thumbnail;

    for (int mode : {kReadSettingsAll, kReadThumbnailsOnly}) {
        MemoryReader reader{data, size, 0};
        ByteSource source = MemorySource(&reader);
        bool present = false;
        ReadSettingsFrom(&g, &source, mode, &present);
        if (g.thumbnailWidth < 0 || g.thumbnailWidth > 88 || g.thumbnailHeight < 0 || g.thumbnailHeight > 88) {
            std::abort();
        }
    }
    g.thumbnailPixels = nullptr; // the writer's JPEG encoder would only slow the search
    std::vector<uint8_t> out;
    ByteSink sink = VectorSink(&out);
    WriteSettings(&g, &sink);

    std::free(thumbnail);
    std::free(params);
    return 0;
}
