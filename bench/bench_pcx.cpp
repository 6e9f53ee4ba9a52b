// Decoding a 320 x 200 picture file from open to close, as the still and cycling scenes do on
// every pass: a flat picture of long runs and a detailed one that is nearly all literals.
#include "pcx_writer.h"
#include "pictures/pcx.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

// Noise: every byte value anywhere, the worst case for guessing literal or run.
std::vector<uint8_t> noise_picture() {
    std::vector<uint8_t> px(64000);
    uint32_t s = 7;
    for (uint8_t &p : px) {
        s = s * 1664525u + 1013904223u;
        p = uint8_t(s >> 24);
    }
    return px;
}

// Decode GFX\<name> from open to close, over and over.
void decode(benchmark::State &state, const std::string &name, size_t file_bytes) {
    const std::string dos_name = std::string("GFX\\").append(name);
    static picture pic;
    for (auto _ : state) {
        pcx_load_picture(dos_name.c_str(), pic);
        benchmark::DoNotOptimize(pic);
    }
    state.counters["file_bytes"] = double(file_bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file_bytes));
}

void add(const std::string &label, const std::string &name, const std::vector<uint8_t> &file) {
    if (!write_bytes(std::string("GFX/").append(name), file)) return;
    benchmark::RegisterBenchmark(("decode/" + label).c_str(), decode, name, file.size())
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

// MM_SHOW_DIR=<a folder with GFX/i1.PCX ...> adds the show's own pictures.
int main(int argc, char **argv) {
    const std::filesystem::path work = std::filesystem::temp_directory_path() / "mm-bench-pcx";
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);

    const uint8_t pal[768] = {};
    const std::pair<const char *, std::vector<uint8_t> (*)()> made[] = {
        {"flat", flat_picture}, {"detailed", detailed_picture}, {"noise", noise_picture}};
    for (const auto &[label, make] : made)
        add(label, std::string(label) + ".pcx", pcx_encode(make().data(), 320, 200, pal));
    if (const char *show = getenv("MM_SHOW_DIR")) {
        for (int i = 1; i <= 7; i++) {
            char name[16];
            snprintf(name, sizeof name, "i%d.PCX", i);
            std::ifstream in(std::filesystem::path(show) / "GFX" / name, std::ios::binary);
            const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
            if (!file.empty()) add(std::string("show_") + name, std::string("show_") + name, file);
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(work);
    return 0;
}
