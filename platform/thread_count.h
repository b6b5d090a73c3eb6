// thread_count.h - how many threads the program's parallel work may use.
#pragma once

// ONDEX_THREADS when it is a whole number above 0 (at most 64), else one per core.
int ThreadCountFromEnvironment();
