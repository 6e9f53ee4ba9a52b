#include "platform/render/mp4_writer.h"

#include "platform/machine/mode13.h"
#include "platform/machine/refresh.h"
#include "platform/render/render_io.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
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

// Start a program with stdin from stdin_fd (-1: the render's own); its pid goes to pid_out
// (-1 when it cannot start) before a signal handler can look there.
void spawn(const std::vector<std::string> &argv, int stdin_fd, volatile int &pid_out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // A group of its own: Ctrl+C at the terminal reaches the render alone, which then stops
    // the encoder itself. It starts with no signal blocked or ignored, whatever the render's
    // own mask was at the time.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    {
        const render_io_hold held;
        pid_t pid = -1;
        const int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
        pid_out = err == 0 ? pid : -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
}

bool exited_ok(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file another program wrote, flushed to disk.
bool sync_file(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

} // namespace

mp4_writer::~mp4_writer() {
    if (pipe_fd_ >= 0) close(pipe_fd_);
}

std::string mp4_writer::side_path(const char *tag) const {
    if (!special_) return render_io_temp_name(path_, tag);
    const char *tmp = getenv("TMPDIR");
    return render_io_temp_name(std::string(tmp && *tmp ? tmp : "/tmp") + "/mp4", tag);
}

bool mp4_writer::open(const std::string &path, const mp4_settings &settings) {
    path_ = path;
    special_ = render_io_is_special(path);
    video_path_ = side_path("video-part");
    temp_path_ = special_ ? path : render_io_temp_name(path, "part");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    // The window's sharp fit: whole pixels across, 3.6 a pixel down at the default size,
    // so the picture is 4:3 in square pixels and needs no aspect flag a player may ignore.
    const int width = mode13_width * settings.scale, height = mode13_width * 3 / 4 * settings.scale;
    picture_.resize(width, height);
    std::string filters = settings.fps > 0 ? "fps=" + std::to_string(settings.fps) + "," : "";
    filters += "setsar=1";
    std::vector<std::string> argv =
        words("ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -video_size");
    append(argv, {std::to_string(width) + "x" + std::to_string(height), "-framerate", emulated_rate,
                  "-i", "pipe:0", "-vf", filters});
    // The fastest preset: on one core the others cannot keep several times real time.
    append(argv, words("-c:v libx264 -preset ultrafast -crf 18 -colorspace bt709 "
                       "-color_primaries bt709 -color_trc bt709 -color_range tv "
                       "-chroma_sample_location center -an"));
    if (settings.fps > 0) append(argv, {"-r", std::to_string(settings.fps)});
    append(argv, {"-f", "mp4", video_path_});
    owns_files_ = true;
    spawn(argv, fds[0], pid_);
    close(fds[0]);
    if (pid_ < 0) {
        close(fds[1]);
        return false;
    }
    pipe_fd_ = fds[1];
    // Fewer, larger writes: a frame is megabytes.
    (void)fcntl(pipe_fd_, F_SETPIPE_SZ, 1 << 20);
    return true;
}

bool mp4_writer::frame(const uint8_t *vram, const uint8_t *dac, int repeat) {
    if (pipe_fd_ < 0) return false;
    picture_.convert(vram, dac);
    const std::vector<uint8_t> &planes = picture_.planes();
    for (int k = 0; k < repeat; k++)
        if (!render_io_write_all(pipe_fd_, planes.data(), planes.size())) return false;
    return true;
}

bool mp4_writer::finish(const std::string &wav_path) {
    if (pid_ < 0) return false;
    close(pipe_fd_);
    pipe_fd_ = -1;
    const bool video_ok = exited_ok(pid_);
    pid_ = -1;
    if (!video_ok) return false;
    std::vector<std::string> argv = words("ffmpeg -hide_banner -loglevel error -y -nostdin");
    append(argv, {"-i", video_path_, "-i", wav_path});
    append(argv, words("-map 0:v:0 -map 1:a:0 -c:v copy -c:a aac -b:a 192k"));
    // Moving the index to the front reads the file back: not on a device.
    if (!special_) append(argv, words("-movflags +faststart"));
    append(argv, {"-f", "mp4", temp_path_});
    spawn(argv, -1, pid_);
    const bool ok = pid_ > 0 && exited_ok(pid_);
    pid_ = -1;
    unlink(video_path_.c_str());
    return ok && (special_ || sync_file(temp_path_));
}

bool mp4_writer::commit() {
    if (special_) return true;
    if (rename(temp_path_.c_str(), path_.c_str()) != 0) return false;
    owns_files_ = false;
    return render_io_sync_folder(std::filesystem::path(path_).parent_path());
}

void mp4_writer::discard() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (pipe_fd_ >= 0) {
        close(pipe_fd_);
        pipe_fd_ = -1;
    }
    if (owns_files_) {
        unlink(video_path_.c_str());
        if (!special_) unlink(temp_path_.c_str());
        owns_files_ = false;
    }
}
