// The DOS name resolver on arbitrary strings: whatever it finds lies below the show folder.
#include "fuzz_scratch.h"
#include "platform/dos/dos.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

static std::string show_root() {
    static std::string root;
    if (root.empty()) {
        root = fuzz_scratch("dos");
        std::filesystem::create_directories(root + "/GFX/sub");
        for (const char *f : {"/GFX/i1.PCX", "/GFX/sub/A.b", "/iso.xm"})
            fclose(fopen((root + f).c_str(), "wb"));
        std::filesystem::create_directory_symlink("/etc", root + "/GFX/etc");
        if (chdir(root.c_str()) != 0) abort();
        char real[PATH_MAX];
        if (!realpath(root.c_str(), real)) abort();
        root = real;
    }
    return root;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string root = show_root();
    const std::string name(reinterpret_cast<const char *>(data), strnlen((const char *)data, size));
    const std::string host = dos_resolve(name.c_str());
    if (!host.empty()) {
        char real[PATH_MAX];
        if (realpath(host.c_str(), real)) {
            const std::string r = real;
            if (r.compare(0, root.size() + 1, root + "/") != 0) abort();
        }
    }
    if (FILE *f = dos_fopen(name.c_str())) fclose(f);
    return 0;
}
