// DOS file names in the browser: the show's files lie in the program's own memory, handed over
// by the page before the program starts (web_dos_add_file), and open as memory streams. The
// page's file system lives on the page's thread, and each call into it from the program's
// worker would wait for that thread: a still scene opens its picture on every pass. The names
// follow the native rules: separators either way, each part matched without regard to case
// (its exact spelling first, else the first match in sorted order), nothing outside the show.
#include "platform/dos/dos.h"

#include "platform/dos/dos_name.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <emscripten/emscripten.h>
#include <string>
#include <strings.h>
#include <vector>

namespace {

struct show_file {
    std::vector<std::string> parts; // the path's parts as the page named it
    std::vector<uint8_t> bytes;
};

std::vector<show_file> files;

// The file DOS would open for the name, part by part as the native resolver picks entries.
const show_file *find(const char *dos_name) {
    std::vector<std::string> want;
    if (!dos_split_name(dos_name, want)) return nullptr;
    std::vector<const show_file *> left;
    for (const show_file &f : files)
        if (f.parts.size() == want.size()) left.push_back(&f);
    for (size_t i = 0; i < want.size() && !left.empty(); i++) {
        const std::string *pick = nullptr;
        for (const show_file *f : left) {
            const std::string &entry = f->parts[i];
            if (entry == want[i]) {
                pick = &entry;
                break;
            }
            if (strcasecmp(entry.c_str(), want[i].c_str()) == 0 && (!pick || entry < *pick))
                pick = &entry;
        }
        if (!pick) return nullptr;
        const std::string chosen = *pick;
        std::erase_if(left, [&](const show_file *f) { return f->parts[i] != chosen; });
    }
    return left.empty() ? nullptr : left.front();
}

} // namespace

std::string dos_resolve(const char *dos_name) {
    const show_file *f = find(dos_name);
    if (!f) return "";
    std::string path;
    for (const std::string &part : f->parts) path += (path.empty() ? "" : "/") + part;
    return path;
}

FILE *dos_fopen(const char *dos_name) {
    const show_file *f = find(dos_name);
    if (!f) {
        errno = ENOENT;
        return nullptr;
    }
    // An empty file is still a file: a stream over no bytes reads as end of file at once.
    static const uint8_t nothing = 0;
    return fmemopen(const_cast<uint8_t *>(f->bytes.empty() ? &nothing : f->bytes.data()),
                    f->bytes.size(), "rb");
}

// The page, before main: one of the show's files, by its path beside the page ("GFX/i1.PCX").
extern "C" EMSCRIPTEN_KEEPALIVE int web_dos_add_file(const char *path, const uint8_t *bytes,
                                                     int size) {
    show_file f;
    if (!dos_split_name(path, f.parts) || size < 0) return -1;
    f.bytes.assign(bytes, bytes + size);
    files.push_back(std::move(f));
    return 0;
}
