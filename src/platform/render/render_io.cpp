/*
 * Wraps the POSIX calls behind the render's files: whole writes, folder flushes, temporary names
 * and the blocking of the ending signals. The I/O calls report failure as false and leave errno
 * for the caller. Blocking acts on the calling thread's mask: the hold object saves that mask and
 * puts it back, while the until-exit variant saves nothing.
 */
#include "platform/render/render_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes all of it, at `at` (or, where `at` is negative, at the file's own offset).
bool write_fully(int fd, const void *data, size_t n, int64_t at) {
    const auto *p = static_cast<const uint8_t *>(data);
    while (n > 0) {
        const ssize_t done = at < 0 ? write(fd, p, n) : pwrite(fd, p, n, off_t(at));
        // An interrupted call has written nothing, so the same bytes are tried again; a short
        // write instead moves p, n and a non-negative at forward.
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return false;
        if (done == 0) {
            errno = EIO;
            return false;
        }
        p += done;
        n -= size_t(done);
        if (at >= 0) at += done;
    }
    return true;
}

} // namespace

bool render_io_write_all(int fd, const void *data, size_t n) {
    return write_fully(fd, data, n, -1);
}

bool render_io_pwrite_all(int fd, const void *data, size_t n, int64_t at) {
    return write_fully(fd, data, n, at);
}

bool render_io_sync_folder(const std::string &dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    // close may change errno, so the value fsync left is put back.
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

// With out/show.mp4, tag part and process 812 the name is out/.show.mp4.part-812.
std::string render_io_temp_name(const std::string &final_path, const char *tag) {
    const std::filesystem::path p(final_path);
    return (p.parent_path() /
            ("." + p.filename().string() + "." + tag + "-" + std::to_string(getpid())))
        .string();
}

bool render_io_is_special(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

std::string render_io_error_text(int error) {
    return strerror(error);
}

namespace {

sigset_t ending_signals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, s);
    return ending;
}

} // namespace

render_io_hold::render_io_hold() {
    const sigset_t ending = ending_signals();
    pthread_sigmask(SIG_BLOCK, &ending, &old_);
}

void render_io_hold_until_exit() {
    const sigset_t ending = ending_signals();
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

// Restoring the saved mask, rather than unblocking, keeps an outer hold in force when holds nest.
render_io_hold::~render_io_hold() {
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}
