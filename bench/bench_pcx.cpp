// Decoding a 320 x 200 picture file from open to close, as the still and cycling scenes do on
// every pass: a flat picture of long runs and a detailed one that is nearly all literals.
#include "pcx_writer.h"
#include "pictures/pcx.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint8_t> flat_picture() {
    std::vector<uint8_t> px(64000);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) px[y * 320 + x] = uint8_t(x < 160 ? 3 : 100 + y / 20);
    return px;
}

// A dithered gradient: short runs, and a quarter of the bytes 0xC0 and up, so stored as runs.
std::vector<uint8_t> detailed_picture() {
    std::vector<uint8_t> px(64000);
    uint32_t s = 1;
    for (int i = 0; i < 64000; i++) {
        s = s * 1664525u + 1013904223u;
        px[i] = uint8_t(i % 320 * 256 / 320 + (s >> 30));
    }
    return px;
}

void decode(benchmark::State &state, const char *name, std::vector<uint8_t> (*make)()) {
    uint8_t pal[768] = {};
    const std::vector<uint8_t> pixels = make();
    const std::vector<uint8_t> file = pcx_encode(pixels.data(), 320, 200, pal);
    if (!write_bytes(std::string("GFX/") + name, file)) {
        state.SkipWithError("cannot write the picture");
        return;
    }
    const std::string dos_name = std::string("GFX\\") + name;
    static picture pic;
    for (auto _ : state) {
        pcx_load_picture(dos_name.c_str(), pic);
        benchmark::DoNotOptimize(pic);
    }
    state.counters["file_bytes"] = double(file.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

BENCHMARK_CAPTURE(decode, flat, "flat.pcx", flat_picture)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(decode, detailed, "detailed.pcx", detailed_picture)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    char dir[] = "/tmp/mm-bench-pcx-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
