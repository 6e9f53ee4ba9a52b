#include "platform/dos/dos.h"

#include "platform/dos/dos_name.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// The entry of dir that DOS would take for name: the exact spelling if it exists, else the
// first case-insensitive match in sorted order, so that the choice never depends on the
// order the file system lists its entries in. Tells whether that entry is a symbolic link.
bool match_entry(const std::string &dir, const std::string &name, std::string &found,
                 bool &is_link) {
    struct stat st;
    if (lstat((dir + "/" + name).c_str(), &st) == 0) {
        found = name;
        is_link = S_ISLNK(st.st_mode);
        return true;
    }
    DIR *d = opendir(dir.c_str());
    if (!d) return false;
    std::vector<std::string> matches;
    while (const dirent *e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) matches.emplace_back(e->d_name);
    }
    closedir(d);
    if (matches.empty()) return false;
    found = *std::min_element(matches.begin(), matches.end());
    is_link = lstat((dir + "/" + found).c_str(), &st) != 0 || S_ISLNK(st.st_mode);
    return true;
}

// Whether host_path, with every symlink followed, still lies below the current directory.
bool stays_below_cwd(const std::string &host_path) {
    char cwd[PATH_MAX], real[PATH_MAX];
    if (!realpath(".", cwd) || !realpath(host_path.c_str(), real)) return false;
    const std::string base = std::string(cwd) == "/" ? "/" : std::string(cwd) + "/";
    return std::string(real).compare(0, base.size(), base) == 0;
}

// The DOS name with host separators when it is a plain relative name that fits `out`.
bool host_spelling(const char *dos_name, char *out, size_t cap) {
    if (!dos_name || !*dos_name) return false;
    size_t n = 0, part = 0; // part: where the current part began
    for (const char *p = dos_name;; p++) {
        if (*p && !dos_is_separator(*p)) {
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

// The name opened as it is spelled, in one lookup that the kernel refuses when a part is a
// symbolic link or missing: every part then exists in that spelling, which the resolver takes
// first, and no link leads out. -1 when that lookup does not open it.
int open_as_spelled(const char *dos_name, int flags) {
    char path[PATH_MAX];
    if (!host_spelling(dos_name, path, sizeof path)) return -1;
    open_how how{};
    how.flags = uint64_t(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return int(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
}

} // namespace

std::string dos_resolve(const char *dos_name) {
    std::vector<std::string> parts;
    if (!dos_split_name(dos_name, parts)) return "";
    std::string path;
    bool through_link = false;
    for (const std::string &part : parts) {
        std::string found;
        bool is_link = false;
        if (!match_entry(path.empty() ? "." : path, part, found, is_link)) return "";
        through_link = through_link || is_link;
        path += (path.empty() ? "" : "/") + found;
    }
    // Plain names without "." or ".." stay below the current directory by themselves; only a
    // symbolic link on the way can lead out. The still scenes open a file on every pass.
    return !through_link || stays_below_cwd(path) ? path : "";
}

bool dos_name_exists(const char *dos_name) {
    std::vector<std::string> parts;
    if (!dos_split_name(dos_name, parts)) return false;
    std::string path;
    for (const std::string &part : parts) {
        std::string found;
        bool is_link = false;
        if (!match_entry(path.empty() ? "." : path, part, found, is_link)) return false;
        path += (path.empty() ? "" : "/") + found;
    }
    return true;
}

FILE *dos_fopen(const char *dos_name) {
    // Non-blocking so that a FIFO or device in the folder cannot hang the open.
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    // The still scenes open their file by its own spelling on every pass: one lookup. Other
    // spellings, links and kernels without openat2 go the resolver's way.
    int fd = open_as_spelled(dos_name, flags);
    if (fd < 0) {
        const std::string path = dos_resolve(dos_name);
        if (path.empty()) {
            errno = ENOENT;
            return nullptr;
        }
        fd = open(path.c_str(), flags);
    }
    if (fd < 0) return nullptr;
    struct stat st;
    // A file nobody may read stays closed even to root, as it would to the DOS program's user.
    const bool opened = fstat(fd, &st) == 0;
    const int refusal = !opened                    ? errno
                        : S_ISDIR(st.st_mode)      ? EISDIR
                        : !S_ISREG(st.st_mode)     ? EINVAL
                        : (st.st_mode & 0444) == 0 ? EACCES
                                                   : 0;
    if (refusal != 0) {
        close(fd);
        errno = refusal;
        return nullptr;
    }
    // Reads of a regular file never block, so the flag may stay.
    FILE *f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}
