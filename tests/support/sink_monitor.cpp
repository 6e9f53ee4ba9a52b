/*
 * Picks the capture command by the sound path's name and runs it as a child process whose output a
 * thread collects. That thread fills samples and arrivals without a lock, so read them only after
 * stop() has joined it. The arrival times then date any frame.
 */
#include "sink_monitor.h"

#include "platform/machine/clock.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace {

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

} // namespace

std::string sound_path_name() {
    const char *s = getenv("MM_SOUND_SERVER");
    return s && *s ? s : "pulse";
}

bool sound_path_through_pulse() {
    return sound_path_name() != "pipewire-alsa";
}

std::vector<std::string> sink_monitor_command(int piece_ms) {
    if (sound_path_through_pulse())
        return words("parec -d capture.monitor --format=s16le --rate=44100 --channels=2 "
                     "--latency-msec=" +
                     std::to_string(piece_ms));
    // arecord takes its period in microseconds, so 5 ms becomes 5000.
    return words("arecord -q -D capture_monitor -f S16_LE -r 44100 -c 2 -t raw --period-time=" +
                 std::to_string(piece_ms * 1000));
}

std::string sink_monitor_ffmpeg_input() {
    if (sound_path_through_pulse())
        return "-f pulse -sample_rate 44100 -channels 2 -fragment_size 1024 -i capture.monitor";
    return "-f alsa -thread_queue_size 1024 -sample_rate 44100 -channels 2 -i capture_monitor";
}

sink_recorder::sink_recorder() {
    child = spawn_child(sink_monitor_command(5));
    reader = std::thread([this] {
        std::vector<uint8_t> bytes;
        char buf[4096];
        ssize_t n;
        while ((n = read(child.out_fd, buf, sizeof buf)) > 0) {
            bytes.insert(bytes.end(), buf, buf + n);
            // A stereo 16-bit frame is 4 bytes: a first read of 4096 bytes notes 1024 frames.
            arrivals.push_back({bytes.size() / 4, clock_monotonic_ns()});
        }
        samples.resize(bytes.size() / 2);
        memcpy(samples.data(), bytes.data(), samples.size() * 2);
    });
}

void sink_recorder::stop() {
    // The signal goes first: join() returns only once the child's output ends and read() stops
    // giving bytes.
    kill(child.pid, SIGTERM);
    reader.join();
    wait_child(child);
}

int64_t sink_recorder::frame_time_ns(size_t f) const {
    constexpr int64_t rate_hz = 44100;
    int64_t base = INT64_MAX;
    // Each arrival dates frame 0 by its own count: 1024 frames at t give t - 23219954 ns. The
    // minimum keeps the least delayed piece.
    for (const auto &[frames, t] : arrivals)
        base = std::min(base, t - int64_t(frames) * 1000000000 / rate_hz);
    return base + int64_t(f) * 1000000000 / rate_hz;
}
