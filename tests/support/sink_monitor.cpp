#include "sink_monitor.h"

#include <cstdlib>
#include <sstream>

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
    return words("arecord -q -D capture_monitor -f S16_LE -r 44100 -c 2 -t raw --period-time=" +
                 std::to_string(piece_ms * 1000));
}

std::string sink_monitor_ffmpeg_input() {
    if (sound_path_through_pulse())
        return "-f pulse -sample_rate 44100 -channels 2 -fragment_size 1024 -i capture.monitor";
    return "-f alsa -thread_queue_size 1024 -sample_rate 44100 -channels 2 -i capture_monitor";
}
