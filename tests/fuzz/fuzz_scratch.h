// A fuzz target's scratch folder: made in TMPDIR (else /tmp) on the first input, removed when
// the run ends. A crash leaves it behind with what caused it; the test runs point
// -artifact_prefix elsewhere, so the crash's input is kept even so.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline const std::string &fuzz_scratch(const char *name) {
    static std::string dir;
    if (dir.empty()) {
        const char *tmp = getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/mm-fuzz-" + name + "-XXXXXX";
        if (!mkdtemp(path.data())) abort();
        dir = std::filesystem::absolute(path).string();
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }
    return dir;
}
