#include "platform/render/frames_folder.h"

#include "platform/render/render_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const char tsv_name[] = "frames.tsv";
const char tsv_header[] = "frame\ttime_ms\tposition\n"; // written without its terminating zero

// NNNNNN.png, as an earlier render named its frames.
bool is_frame_name(const std::string &name) {
    const size_t digits = name.size() - 4;
    if (name.size() < 10 || name.compare(digits, 4, ".png") != 0) return false;
    for (size_t i = 0; i < digits; i++)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// temp/NAME into out; false when it does not fit.
bool join(const std::string &dir, const char *name, size_t name_len, char *out, size_t room) {
    if (dir.size() + 1 + name_len + 1 > room) return false;
    memcpy(out, dir.data(), dir.size());
    out[dir.size()] = '/';
    memcpy(out + dir.size() + 1, name, name_len);
    out[dir.size() + 1 + name_len] = 0;
    return true;
}

bool write_whole_file(const char *path, const std::vector<uint8_t> &bytes) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = render_io_write_all(fd, bytes.data(), bytes.size());
    const int saved = errno;
    const bool closed = close(fd) == 0;
    if (!ok) errno = saved;
    return ok && closed;
}

} // namespace

size_t frames_folder_name(int64_t n, char *out) {
    char digits[20];
    size_t len = 0;
    do {
        digits[len++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len < 6) digits[len++] = '0';
    for (size_t i = 0; i < len; i++) out[i] = digits[len - 1 - i];
    memcpy(out + len, ".png", 5);
    return len + 4;
}

bool frames_folder::failed() {
    if (!error_) error_ = errno ? errno : EIO;
    return false;
}

bool frames_folder::open(const std::string &dir, bool created) {
    dir_ = dir;
    created_ = created;
    temp_ = dir + "/.frames.part-" + std::to_string(getpid());
    if (mkdir(temp_.c_str(), 0755) != 0) return failed();
    owns_temp_ = true;
    return tsv_.open_temporary(temp_ + "/" + tsv_name, dir + "/" + tsv_name) &&
           tsv_.write(tsv_header, sizeof tsv_header - 1);
}

bool frames_folder::frame(int64_t n, const std::vector<uint8_t> &png, const std::string &row) {
    if (error()) return false;
    char name[24], path[4096];
    if (!join(temp_, name, frames_folder_name(n, name), path, sizeof path)) {
        errno = ENAMETOOLONG;
        return failed();
    }
    started_ = n + 1;
    if (!write_whole_file(path, png)) return failed();
    return tsv_.write(row.data(), row.size());
}

bool frames_folder::finish() {
    if (error() || !tsv_.finish()) return false;
    // One flush of the file system for every frame: a sync per file would cost more than
    // the render.
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed();
    const bool ok = syncfs(fd) == 0;
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok || failed();
}

bool frames_folder::commit() {
    if (error()) return false;
    std::error_code ec;
    const fs::path old_tsv = fs::path(dir_) / tsv_name;
    if (unlink(old_tsv.c_str()) != 0 && errno != ENOENT) return failed();
    for (const fs::directory_entry &e : fs::directory_iterator(dir_, ec)) {
        if (!is_frame_name(e.path().filename()) || e.is_directory(ec)) continue;
        if (unlink(e.path().c_str()) != 0 && errno != ENOENT) return failed();
    }
    if (ec) {
        errno = ec.value();
        return failed();
    }
    char name[24], from[4096], to[4096];
    for (int64_t n = 0; n < started_; n++) {
        const size_t len = frames_folder_name(n, name);
        if (!join(temp_, name, len, from, sizeof from) || !join(dir_, name, len, to, sizeof to)) {
            errno = ENAMETOOLONG;
            return failed();
        }
        if (rename(from, to) != 0) return failed();
    }
    if (!tsv_.commit()) return false;
    if (rmdir(temp_.c_str()) != 0) return failed();
    owns_temp_ = false;
    created_ = false;
    return render_io_sync_folder(dir_) || failed();
}

void frames_folder::discard() {
    tsv_.discard();
    if (owns_temp_) {
        char name[24], path[4096];
        for (int64_t n = 0; n < started_; n++)
            if (join(temp_, name, frames_folder_name(n, name), path, sizeof path)) unlink(path);
        rmdir(temp_.c_str());
        owns_temp_ = false;
    }
    if (created_) rmdir(dir_.c_str()); // only when nothing else went into it
    created_ = false;
}
