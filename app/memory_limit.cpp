/*
 * Estimates the memory a run may use and prints byte counts in decimal units. The estimate starts
 * from physical memory, and each of RLIMIT_AS, RLIMIT_DATA and ONDEX_MEMORY_LIMIT can only lower
 * it.
 */
#include "app/memory_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ondex {

uint64_t MemoryLimit() {
    // Dividing before multiplying keeps the product from overflowing: 16 GiB of pages gives 12
    // GiB. If sysconf fails, only the rlimits or the variable bound the result.
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // The rest is the system's and other programs'.
    uint64_t limit =
        pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4 * 3 : UINT64_MAX;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        struct rlimit r;
        if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY) limit = std::min<uint64_t>(limit, r.rlim_cur);
    }
    if (const char* text = std::getenv("ONDEX_MEMORY_LIMIT")) {
        char* end = nullptr;
        const unsigned long long v = std::strtoull(text, &end, 10);
        // Taken only when strtoull consumes the whole text; a value above the computed limit does
        // not raise it.
        if (end != text && *end == '\0') limit = std::min<uint64_t>(limit, v);
    }
    return limit;
}

std::string ByteSize(uint64_t bytes) {
    static const char* const kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    double v = static_cast<double>(bytes);
    int unit = 0;
    // 19,200,000,000 is divided three times to 19.2 in GB and printed with one decimal. The unit
    // stops at EB, so UINT64_MAX prints as "18.4 EB".
    while (v >= 1000 && unit < 6) {
        v /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text,
                  unit == 0 ? "%.0f %s"
                  : v < 10  ? "%.2f %s"
                  : v < 100 ? "%.1f %s"
                            : "%.0f %s",
                  v, kUnits[unit]);
    return text;
}

} // namespace ondex
