// The offline render of the bundled show, end to end as a user runs it, on one core: to PNG
// frames and WAV, to WAV alone, and to MP4. The counter x_real_time is seconds of show per
// second of wall time.
#include "child.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// The render and the encoder it starts share the one core the benchmark runs on.
void pin_to_one_core() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
}

// Seconds of show, from the render's summary line.
double show_seconds(const std::string &err) {
    const size_t at = err.find(" frames, ");
    return at == std::string::npos ? 0 : atof(err.c_str() + at + 9);
}

// outputs: option and file name pairs, the names placed in a fresh folder each time.
void render(benchmark::State &state,
            const std::vector<std::pair<std::string, std::string>> &outputs,
            const std::vector<std::string> &options = {}) {
    pin_to_one_core();
    double show_s = 0, wall_s = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = make_scratch_dir("bench-render");
        std::vector<std::string> argv = {MM_RENDER_EXE};
        argv.insert(argv.end(), options.begin(), options.end());
        for (const auto &[option, name] : outputs)
            argv.insert(argv.end(), {option, dir + "/" + name});
        argv.push_back(MM_SOURCE_DIR "/data");
        state.ResumeTiming();
        const child_result r = run_child(argv, {"", {}, 600});
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        if (r.status != 0) {
            state.SkipWithError(r.err.c_str());
            break;
        }
        show_s += show_seconds(r.err);
        wall_s += r.seconds;
        state.ResumeTiming();
    }
    state.counters["x_real_time"] = wall_s > 0 ? show_s / wall_s : 0;
}

void BM_render_frames_and_wav(benchmark::State &state) {
    render(state, {{"--frames", "frames"}, {"--wav", "show.wav"}});
}
void BM_render_wav(benchmark::State &state) {
    render(state, {{"--wav", "show.wav"}});
}
void BM_render_mp4(benchmark::State &state) {
    render(state, {{"--mp4", "show.mp4"}});
}
void BM_render_mp4_1280x960(benchmark::State &state) {
    render(state, {{"--mp4", "show.mp4"}}, {"--scale", "4"});
}

} // namespace

BENCHMARK(BM_render_frames_and_wav)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_render_wav)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_render_mp4)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_render_mp4_1280x960)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
