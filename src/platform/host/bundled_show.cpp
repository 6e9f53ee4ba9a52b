#include "platform/host/bundled_show.h"

#include "platform/dos/dos.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every name the show opens.
constexpr const char *show_files[] = {"iso.xm",      "GFX\\i1.PCX", "GFX\\i2.PCX", "GFX\\i3.PCX",
                                      "GFX\\i4.PCX", "GFX\\i5.PCX", "GFX\\i6.PCX", "GFX\\i7.PCX"};

bool holds_a_show_file() {
    for (const char *name : show_files)
        if (dos_name_exists(name)) return true;
    return false;
}

// The folder of the running program, with every link followed; "" when the kernel cannot say.
std::string program_folder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = 0;
    const std::string exe(path);
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}

// Found from the program's own place, never from the environment: where the install put the
// show (relative, so that a staged or unpacked copy finds its own), else the link to data/
// the build puts beside the program in its build folder.
std::string bundled_folder() {
    const std::string from = program_folder();
    if (from.empty()) return "";
    for (const char *relative : {MM_SHOW_FROM_PROGRAM, MM_SHOW_BUILD_LINK}) {
        char real[PATH_MAX];
        if (!realpath((from + "/" + relative).c_str(), real)) continue;
        struct stat st;
        if (stat((std::string(real) + "/iso.xm").c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return real;
    }
    return "";
}

} // namespace

void bundled_show_enter_if_none_here() {
    if (holds_a_show_file()) return;
    const std::string folder = bundled_folder();
    if (folder.empty() || chdir(folder.c_str()) != 0) return;
    fprintf(stderr,
            "multimeedio: no show in this folder (iso.xm, GFX\\i1.PCX ... GFX\\i7.PCX); playing "
            "the bundled one in %s\n",
            folder.c_str());
}
