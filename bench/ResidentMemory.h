#pragma once

// The process's resident set in bytes, for the benchmarks that divide its growth among the
// instances they create.

#include <unistd.h>

#include <fstream>

inline long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}
