// thread_count.cpp - how many threads the program's parallel work may use.
#include "platform/thread_count.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

int ThreadCountFromEnvironment() {
    if (const char* e = std::getenv("ONDEX_THREADS")) {
        char* endp = nullptr;
        const long n = std::strtol(e, &endp, 10);
        if (endp != e && *endp == '\0' && n > 0) return static_cast<int>(std::min(n, 64L));
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}
