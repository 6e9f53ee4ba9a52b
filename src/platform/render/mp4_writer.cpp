#include "platform/render/mp4_writer.h"

#include "platform/host/dac_convert.h"
#include "platform/machine/mode13.h"
#include "platform/machine/refresh.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The refresh rate as ffmpeg takes it: dots per second over dots per frame.
const std::string emulated_rate =
    std::to_string(refresh_dot_clock_hz) + "/" + std::to_string(refresh_dots_per_frame);

std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

void append(std::vector<std::string> &argv, const std::vector<std::string> &more) {
    argv.insert(argv.end(), more.begin(), more.end());
}

// Start a program with stdin from stdin_fd (-1: the render's own); -1 when it cannot start.
int spawn(const std::vector<std::string> &argv, int stdin_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // A group of its own: Ctrl+C at the terminal stops the render, which then closes the
    // encoder's input so that it finishes a playable file, rather than both stopping at once.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? pid : -1;
}

bool exited_ok(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        const ssize_t done = write(fd, p, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= size_t(done);
    }
    return true;
}

} // namespace

mp4_writer::~mp4_writer() {
    if (pipe_fd_ >= 0) close(pipe_fd_);
}

bool mp4_writer::open(const std::string &path, const mp4_settings &settings) {
    path_ = path;
    video_path_ = path + ".video-part";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const int s = settings.scale;
    std::string filters = settings.fps > 0 ? "fps=" + std::to_string(settings.fps) + "," : "";
    // Whole-factor nearest-neighbour keeps every VGA pixel a sharp block; the 5:6 pixels
    // stretch 320 x 200 to the 4:3 of the monitor it was made for.
    filters += "scale=" + std::to_string(mode13_width * s) + ":" +
               std::to_string(mode13_height * s) +
               ":flags=neighbor:out_color_matrix=bt709:out_range=tv,format=yuv420p,setsar=5/6";
    std::vector<std::string> argv = words("ffmpeg -hide_banner -loglevel error -y -f rawvideo "
                                          "-pix_fmt rgb24 -video_size 320x200 -framerate");
    append(argv, {emulated_rate, "-i", "pipe:0", "-vf", filters});
    // The fastest preset: on one core the others cannot keep several times real time.
    append(argv, words("-c:v libx264 -preset ultrafast -crf 18 -colorspace bt709 "
                       "-color_primaries bt709 -color_trc bt709 -an"));
    if (settings.fps > 0) append(argv, {"-r", std::to_string(settings.fps)});
    append(argv, {"-f", "mp4", video_path_});
    pid_ = spawn(argv, fds[0]);
    close(fds[0]);
    if (pid_ < 0) {
        close(fds[1]);
        return false;
    }
    pipe_fd_ = fds[1];
    rgb_.resize(size_t(mode13_frame_bytes) * 3);
    return true;
}

bool mp4_writer::frame(const uint8_t *vram, const uint8_t *dac, int repeat) {
    if (pipe_fd_ < 0) return false;
    uint8_t lut[256][3];
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) lut[i][c] = dac_convert_level(dac[i * 3 + c]);
    uint8_t *out = rgb_.data();
    for (int i = 0; i < mode13_frame_bytes; i++, out += 3) {
        const uint8_t *rgb = lut[vram[i]];
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
    }
    for (int k = 0; k < repeat; k++)
        if (!write_all(pipe_fd_, rgb_.data(), rgb_.size())) return false;
    return true;
}

bool mp4_writer::finish(const std::string &wav_path) {
    if (pid_ < 0) return false;
    close(pipe_fd_);
    pipe_fd_ = -1;
    const bool video_ok = exited_ok(pid_);
    pid_ = -1;
    bool ok = false;
    if (video_ok) {
        std::vector<std::string> argv = words("ffmpeg -hide_banner -loglevel error -y -nostdin");
        append(argv, {"-i", video_path_, "-i", wav_path});
        append(argv, words("-map 0:v:0 -map 1:a:0 -c:v copy -c:a aac -b:a 192k "
                           "-movflags +faststart -f mp4"));
        argv.push_back(path_);
        const int mux = spawn(argv, -1);
        ok = mux > 0 && exited_ok(mux);
    }
    unlink(video_path_.c_str());
    return ok;
}
