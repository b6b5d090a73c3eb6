// memory_limit.h - how much memory a run may count on, checked before large allocations.
#pragma once

#include <cstdint>
#include <string>

namespace ondex {

// Three quarters of physical memory, or less where RLIMIT_AS or RLIMIT_DATA says so; the
// environment variable ONDEX_MEMORY_LIMIT (bytes) lowers it further.
uint64_t MemoryLimit();
// "19.2 GB", "640 MB": decimal units, three figures.
std::string ByteSize(uint64_t bytes);

} // namespace ondex
