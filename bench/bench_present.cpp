// The present path of the host display: one 320 x 200 frame through the 256-entry DAC to host
// pixels (on the program's thread, at every changed retrace), and the CPU scaler's fit of that
// frame into the 4:3 view of a window (on the display thread, once a refresh).
#include "platform/host/dac_convert.h"
#include "platform/host/frame_scale.h"
#include "platform/machine/mode13.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

// A frame that uses every index in no order the caches could guess, and a DAC of all levels.
void fill_frame(std::vector<uint8_t> &vram, std::vector<uint8_t> &dac) {
    vram.resize(mode13_frame_bytes);
    dac.resize(768);
    uint32_t s = 1;
    for (uint8_t &p : vram) {
        s = s * 1664525u + 1013904223u;
        p = uint8_t(s >> 24);
    }
    for (int i = 0; i < 768; i++) dac[i] = uint8_t((i * 7) & 63);
}

void dac_to_host_pixels(benchmark::State &state) {
    std::vector<uint8_t> vram, dac;
    fill_frame(vram, dac);
    std::vector<uint32_t> out(mode13_frame_bytes);
    for (auto _ : state) {
        dac_convert_frame(vram.data(), dac.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * mode13_frame_bytes);
}
BENCHMARK(dac_to_host_pixels);

// The fit into the view of a w x h output, as the display thread does it for every frame.
void fit_into_view(benchmark::State &state) {
    const int view_w = int(state.range(0)), view_h = int(state.range(1));
    std::vector<uint8_t> vram, dac;
    fill_frame(vram, dac);
    std::vector<uint32_t> frame(mode13_frame_bytes);
    dac_convert_frame(vram.data(), dac.data(), frame.data());
    frame_scaler scaler;
    scaler.resize(view_w, view_h);
    std::vector<uint32_t> out(size_t(view_w) * view_h);
    for (auto _ : state) {
        scaler.scale(frame.data(), out.data(), view_w);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * view_w * view_h);
}
// The test window (640 x 400), a 4:3 window (1280 x 960), a 1920 x 1080 full screen.
BENCHMARK(fit_into_view)->Args({533, 400})->Args({1280, 960})->Args({1440, 1080});

} // namespace

BENCHMARK_MAIN();
