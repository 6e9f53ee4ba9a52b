// The program the end-to-end sound and sync tests start: this build's, or the build that
// scripts/measure-sync names in MM_SYNC_PROGRAM to compare.
#pragma once
#include <cstdlib>
#include <string>

inline std::string program_under_test() {
    const char *other = getenv("MM_SYNC_PROGRAM");
    return other && *other ? other : MM_EXE;
}
