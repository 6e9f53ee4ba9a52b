/*
 * Reads a module file whole into bounded memory, has libxmp recognise it from the bytes, and pairs
 * each start of libxmp's player with one end. A load that fails leaves one sentence in a buffer
 * shared by the whole process, so loads must not overlap and the text lasts only until the next
 * failure. The started flag ties playing to freeing: ending acts only on a started player, and
 * freeing ends first.
 */
#include "platform/sound/mod_music.h"

#include "platform/dos/dos.h"
#include "platform/sound/mod.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace {

// The last load's failure, kept for the one line the program prints when it cannot start.
char failure[200];
// Cleared at the start of each load, so old text left in the buffer is not reported after a
// success.
bool failed = false;
// Borrowed, not copied: fail reads it only while the caller's load call is still running.
const char *loading = ""; // the DOS name being loaded

// snprintf returns the length it wanted, so a long name can make head exceed the buffer; the check
// keeps the remaining size from wrapping round.
[[gnu::format(printf, 1, 2)]] void fail(const char *format, ...) {
    const int head = snprintf(failure, sizeof failure, "the module %s ", loading);
    va_list args;
    va_start(args, format);
    if (head > 0 && size_t(head) < sizeof failure)
        vsnprintf(failure + head, sizeof failure - size_t(head), format, args);
    va_end(args);
    failed = true;
}

// The whole file, at most mod_music_max_bytes of it; false (and the failure said) otherwise.
bool read_module_file(FILE *f, std::vector<uint8_t> &bytes) {
    struct stat st;
    // A size that cannot be had counts as 0 and passes the check below; the read loop then
    // enforces the bound alone.
    const long size = fstat(fileno(f), &st) == 0 ? long(st.st_size) : 0;
    // Exactly 64 MiB passes; one byte more is refused and reported as 65 MiB.
    if (size > mod_music_max_bytes) {
        // Rounded up: a file only just over the bound does not read as the bound itself.
        fail("is %ld MiB, larger than any real module (the bound is %ld MiB)",
             (size + (1L << 20) - 1) >> 20, mod_music_max_bytes >> 20);
        return false;
    }
    try {
        bytes.reserve(size_t(size));
        uint8_t chunk[65536];
        size_t n;
        // A file that grows while it is read stops at the bound all the same.
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
            if (bytes.size() + n > size_t(mod_music_max_bytes)) {
                fail("grew past %ld MiB while it was read", mod_music_max_bytes >> 20);
                return false;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    } catch (const std::bad_alloc &) {
        fail("needs more memory than there is (%ld MiB)", size >> 20);
        return false;
    }
    // fread returns 0 at an error as at the end, so this comes before the empty test, or an
    // unreadable file would be called empty.
    if (ferror(f)) {
        fail("cannot be read: %s", strerror(errno));
        return false;
    }
    if (bytes.empty()) {
        fail("is empty");
        return false;
    }
    return true;
}

// libxmp returns its error codes negated, hence the minus signs.
const char *xmp_failure(int code) {
    switch (code) {
    case -XMP_ERROR_FORMAT:
        return "is not a module of a kind libxmp knows";
    case -XMP_ERROR_SYSTEM:
        return "could not be loaded: out of memory";
    default:
        return "could not be loaded by libxmp: it is damaged, or needs more memory";
    }
}

} // namespace

xmp_context mod_music_load(const char *dos_name) {
    failed = false;
    loading = dos_name;
    FILE *f = dos_fopen(dos_name);
    if (!f) {
        fail("cannot be opened: %s", strerror(errno));
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    const bool read = read_module_file(f, bytes);
    fclose(f);
    if (!read) return nullptr;
    xmp_context ctx = xmp_create_context();
    if (!ctx) {
        fail("%s", xmp_failure(-XMP_ERROR_SYSTEM));
        return nullptr;
    }
    if (const int code = xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size()))) {
        fail("%s", xmp_failure(code));
        xmp_free_context(ctx);
        return nullptr;
    }
    return ctx;
}

const char *mod_music_load_failure() {
    return failed ? failure : nullptr;
}

mod_music *mod_load(const char *dos_name) {
    xmp_context ctx = mod_music_load(dos_name);
    if (!ctx) return nullptr;
    mod_music *music = new (std::nothrow) mod_music{ctx};
    // The context has no owner yet, so it is freed here and the null pointer is returned below.
    if (!music) {
        fail("%s", xmp_failure(-XMP_ERROR_SYSTEM));
        xmp_release_module(ctx);
        xmp_free_context(ctx);
    }
    return music;
}

bool mod_music_start(mod_music *music, int rate_hz) {
    if (xmp_start_player(music->ctx, rate_hz, 0) != 0) return false;
    music->started = true;
    // libxmp accepts the player mode only once the player has started.
    xmp_set_player(music->ctx, XMP_PLAYER_MODE, XMP_MODE_FT2);
    return true;
}

void mod_music_end(mod_music *music) {
    if (!music->started) return;
    xmp_end_player(music->ctx);
    music->started = false;
}

void mod_music_free(mod_music *music) {
    mod_music_end(music);
    xmp_release_module(music->ctx);
    xmp_free_context(music->ctx);
    delete music;
}
