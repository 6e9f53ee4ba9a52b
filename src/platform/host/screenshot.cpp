/*
 * Saves frames as PNG files on a thread of its own, so the caller does not wait for the encoder or
 * the disk. The first accepted shot starts that thread; it takes shots off a mutex-guarded queue
 * one at a time, oldest first, and for each one encodes, picks the folder and writes a new file.
 * By then the caller has moved on, so the outcome is told only on stderr. Stopping refuses new
 * shots but waits for the queued ones to be written.
 */
#include "platform/host/screenshot.h"

#include "platform/host/dac_convert.h"
#include "platform/host/frame_scale.h"
#include "platform/host/png_frame.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <png.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shots may come faster than a slow disk takes them; past this many waiting, one is refused.
constexpr size_t most_waiting = 4;

// Enough for the same second many times over; past it the disk is refusing anyway.
constexpr int most_tries = 1000;

bool is_folder(const std::string &path) {
    // stat follows symbolic links, so a link to a directory counts; a path that cannot be looked
    // up does not.
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A line XDG_PICTURES_DIR="$HOME/yyy" or XDG_PICTURES_DIR="/yyy", yyy escaped for the shell's
// double quotes: the only two forms the file may have. False for any other line.
bool pictures_line(const std::string &line, const std::string &home, std::string &path) {
    static const std::string key = "XDG_PICTURES_DIR=\"";
    size_t at = line.find_first_not_of(" \t");
    // The npos test has to come first: compare throws when its start lies past the end of the
    // line.
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0) return false;
    at += key.size();
    std::string value;
    if (line.compare(at, 5, "$HOME") == 0) {
        value = home;
        at += 5;
        // The name must end after $HOME. With home /home/u, "$HOME/Pics" gives /home/u/Pics, while
        // "$HOMES/Pics" is refused.
        if (at < line.size() && line[at] != '/' && line[at] != '"') return false;
    } else if (at >= line.size() || line[at] != '/') {
        return false;
    }
    for (; at < line.size(); at++) {
        if (line[at] == '"') {
            path = value;
            return true;
        }
        // Inside double quotes the shell drops a backslash only before these.
        if (line[at] == '\\' && at + 1 < line.size() && strchr("\"\\$`", line[at + 1])) at++;
        // After a dropped backslash this is the escaped character, taken literally: a\$b gives
        // a$b, but a\b keeps its backslash.
        value += line[at];
    }
    return false; // no closing quote
}

std::string user_home(const char *home) {
    // An empty HOME counts as unset; the password database is asked next, and the root directory
    // is the last resort.
    if (home && *home) return home;
    const passwd *pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/";
}

// Shifts rather than a byte copy, so the order is red, green, blue on any machine: 0x00FF8040
// becomes FF 80 40.
void put_rgb(const uint32_t *xrgb, size_t n, uint8_t *rgb) {
    for (size_t i = 0; i < n; i++) {
        rgb[i * 3] = uint8_t(xrgb[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(xrgb[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(xrgb[i]);
    }
}

bool write_all(int fd, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of nothing sets no errno; this gives the caller one to report.
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

void save(const screenshot_frame &f) {
    std::vector<uint8_t> png;
    if (!screenshot_encode(f, png)) {
        fprintf(stderr, "multimeedio: screenshot not saved: it could not be encoded\n");
        return;
    }
    const std::string folder = screenshot_folder_from_environment();
    const std::string path = screenshot_save(folder, f.when, f, png);
    // Relies on screenshot_save leaving the reason in errno whenever it returns an empty path.
    if (path.empty())
        fprintf(stderr, "multimeedio: screenshot not saved in %s: %s\n", folder.c_str(),
                strerror(errno));
    else
        fprintf(stderr, "multimeedio: screenshot saved: %s\n", path.c_str());
}

} // namespace

// A valid line in user-dirs.dirs wins over pictures_env, which stands when the file is missing or
// has no such line. A result that is not an existing directory falls back to home, itself
// unchecked.
std::string screenshot_folder(const char *home, const char *config_home, const char *pictures_env) {
    const std::string home_dir = user_home(home);
    std::string path = pictures_env ? pictures_env : "";
    const std::string config = config_home && *config_home ? config_home : home_dir + "/.config";
    std::ifstream in(config + "/user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
        std::string found;
        if (pictures_line(line, home_dir, found)) path = found; // the last one, as the shell
    }
    return is_folder(path) ? path : home_dir;
}

std::string screenshot_folder_from_environment() {
    return screenshot_folder(getenv("HOME"), getenv("XDG_CONFIG_HOME"), getenv("XDG_PICTURES_DIR"));
}

bool screenshot_encode(const screenshot_frame &f, std::vector<uint8_t> &png) {
    // Without a scaled size the frame keeps its palette and its own resolution; the scaled one is
    // written as 24-bit RGB.
    if (f.scaled_w <= 0 || f.scaled_h <= 0) return png_frame_encode(f.vram, f.dac, png);
    std::vector<uint32_t> argb(mode13_frame_bytes);
    dac_convert_frame(f.vram, f.dac, argb.data());
    frame_scaler scaler;
    scaler.resize(f.scaled_w, f.scaled_h);
    const size_t n = size_t(f.scaled_w) * size_t(f.scaled_h);
    std::vector<uint32_t> xrgb(n);
    scaler.scale(argb.data(), xrgb.data(), f.scaled_w);
    std::vector<uint8_t> rgb(n * 3);
    put_rgb(xrgb.data(), n, rgb.data());

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(f.scaled_w);
    image.height = png_uint_32(f.scaled_h);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // This call only measures: libpng gets no buffer and reports the size needed.
    if (!png_image_write_get_memory_size(image, size, 0, rgb.data(), 0, nullptr)) return false;
    png.resize(size);
    const bool ok = png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr);
    // The write stores the length it really used in size, so the buffer is cut to that, or emptied
    // on failure.
    png.resize(ok ? size : 0);
    png_image_free(&image);
    return ok;
}

std::string screenshot_save(const std::string &folder, time_t when, const screenshot_frame &f,
                            const std::vector<uint8_t> &png) {
    tm local{};
    localtime_r(&when, &local);
    char stem[64], size[32] = "", tail[64];
    strftime(stem, sizeof stem, "multimeedio-%Y-%m-%d-%H%M%S", &local);
    if (f.scaled_w > 0) snprintf(size, sizeof size, "-%dx%d", f.scaled_w, f.scaled_h);
    for (int n = 1; n <= most_tries; n++) {
        // The second shot of one second at 1600x1200 ends in "-1600x1200-2.png"; the first has no
        // counter.
        if (n > 1)
            snprintf(tail, sizeof tail, "%s-%d.png", size, n);
        else
            snprintf(tail, sizeof tail, "%s.png", size);
        const std::string path = folder + "/" + stem + tail;
        // O_EXCL makes creating and checking one step, so an existing picture is never
        // overwritten; a taken name moves on to the next counter.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return "";
        const bool written = write_all(fd, png);
        // Kept now, because close and unlink may change errno before the caller reads it.
        int error = errno;
        // Some file systems report a failed write only at close, so the picture counts as saved
        // only if this succeeds too.
        const bool closed = close(fd) == 0;
        if (written && closed) return path;
        if (written) error = errno;
        unlink(path.c_str()); // a part of a picture is none
        errno = error;
        return "";
    }
    errno = EEXIST;
    return "";
}

// Takes ownership either way: a refused frame is freed on return.
bool screenshot_writer::take(std::unique_ptr<screenshot_frame> f) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return false;
        // The shot being saved has already left the queue, so up to five frames can be held at
        // once.
        if (waiting_.size() >= most_waiting) {
            fprintf(stderr, "multimeedio: screenshot not taken: the ones before it are still "
                            "being saved\n");
            return false;
        }
        waiting_.push_back(std::move(f));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
    return true;
}

// Blocks until every queued shot has been saved or has failed. With no shot ever taken there is no
// thread to join.
void screenshot_writer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void screenshot_writer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        // Tests the queue, not stopping_, so shots still waiting at stop() are saved first.
        if (waiting_.empty()) return; // stopping, and all saved
        std::unique_ptr<screenshot_frame> f = std::move(waiting_.front());
        waiting_.pop_front();
        // Released while saving, so take() can queue more shots during a slow write.
        lock.unlock();
        save(*f);
        lock.lock();
    }
}
