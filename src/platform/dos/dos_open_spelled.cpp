#include "platform/dos/dos_open_spelled.h"

#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The DOS name with host separators when it is a plain relative name that fits `out`.
bool host_spelling(const char *dos_name, char *out, size_t cap) {
    if (!dos_name || !*dos_name) return false;
    size_t n = 0, part = 0; // part: where the current part began
    for (const char *p = dos_name;; p++) {
        if (*p && !is_separator(*p)) {
            if (*p == ':' || n + 1 >= cap) return false;
            out[n++] = *p;
            continue;
        }
        const size_t len = n - part;
        if (len == 0 || (len == 1 && out[part] == '.') ||
            (len == 2 && out[part] == '.' && out[part + 1] == '.'))
            return false;
        if (!*p) break;
        out[n++] = '/';
        part = n;
    }
    out[n] = 0;
    return true;
}

} // namespace

// One lookup that the kernel refuses when a part is a symbolic link or missing.
int dos_open_spelled(const char *dos_name, int flags) {
    char path[PATH_MAX];
    if (!host_spelling(dos_name, path, sizeof path)) return -1;
    open_how how{};
    how.flags = uint64_t(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return int(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
}
