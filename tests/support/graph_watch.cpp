#include "graph_watch.h"

#include "sink_monitor.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

bool have(const char *program) {
    const char *path = getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string d; std::getline(dirs, d, ':');)
        if (access((d + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');) out.push_back(f);
    return out;
}

} // namespace

graph_watch::graph_watch() {
    if (sound_path_name() == "pulse" || !have("pw-profiler")) return;
    dir = make_scratch_dir("graph");
    child_options opt;
    opt.cwd = dir; // where it writes its plot scripts
    child = spawn_child({"pw-profiler", "-o", dir + "/profiler.log"}, opt);
    running = true;
    for (int i = 0; i < 200; i++) {
        std::error_code e;
        if (std::filesystem::file_size(dir + "/profiler.log", e) > 0) break;
        usleep(10000);
    }
}

size_t graph_watch::stop() {
    if (!running) return 0;
    running = false;
    kill(child.pid, SIGINT); // it writes out its log and the plot scripts
    wait_child(child);

    // Follower k's columns are 5 + 8k on (1-based): id, signal, awake, finish, latency,
    // duration, status; Timing3.plot names them, in that order, as "NAME/ID".
    std::ifstream plot(dir + "/Timing3.plot");
    const std::string text((std::istreambuf_iterator<char>(plot)), {});
    const std::regex title("using [0-9]+ title \"([^\"]*)/[0-9]+\"");
    std::vector<bool> counts;
    const bool program_is_server = sound_path_through_pulse();
    for (auto m = std::sregex_iterator(text.begin(), text.end(), title);
         m != std::sregex_iterator(); ++m) {
        counts.push_back(program_is_server || (*m)[1] != "ALSA Playback");
    }

    size_t missed = 0;
    std::ifstream log(dir + "/profiler.log");
    for (std::string line; std::getline(log, line);) {
        const std::vector<std::string> f = fields(line);
        for (size_t k = 0; k < counts.size(); k++) {
            const size_t status = 4 + 8 * k + 6;
            if (status >= f.size() || f[status] == " " || !counts[k]) continue;
            if (f[status] != "3") { // 3: finished
                missed++;
                break;
            }
        }
    }
    std::filesystem::remove_all(dir);
    return missed;
}
