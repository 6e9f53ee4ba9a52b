// Decoding each bundled picture from its file, open to close: pcx_load_picture decoding in full
// against SDL2_image's IMG_Load of the same file, and a plain copy of the 64000 bytes as the
// floor. Beside them, the load the still and cycling scenes repeat on every pass, of a file
// whose bytes are those of the last decode.
#include "peer_summary.h"
#include "pictures/pcx.h"
#include "pictures/pcx_fast.h"

#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

const std::filesystem::path show_dir = std::filesystem::path(MM_SOURCE_DIR) / "data";

std::string picture_name(int n) {
    char name[16];
    snprintf(name, sizeof name, "i%d.PCX", n);
    return name;
}

void ours(benchmark::State &state, int n, bool again) {
    const std::string dos_name = "GFX\\" + picture_name(n);
    static picture pic;
    for (auto _ : state) {
        if (!again) pcx_fast_forget_last_decode();
        pcx_load_picture(dos_name.c_str(), pic);
        benchmark::DoNotOptimize(pic);
        benchmark::ClobberMemory();
    }
}

// Whether the peer decodes the file to the same pixels, so that both do the same work.
bool same_pixels(const SDL_Surface *s, int n) {
    static picture pic;
    pcx_load_picture(("GFX\\" + picture_name(n)).c_str(), pic);
    if (s->w != 320 || s->h != 200 || s->format->BitsPerPixel != 8) return false;
    for (int y = 0; y < 200; y++)
        if (memcmp(static_cast<const uint8_t *>(s->pixels) + y * s->pitch, pic + y * 320, 320))
            return false;
    return true;
}

void img_load(benchmark::State &state, int n) {
    const std::string path = (show_dir / "GFX" / picture_name(n)).string();
    SDL_Surface *first = IMG_Load(path.c_str());
    if (!first || !same_pixels(first, n)) {
        state.SkipWithError(first ? "IMG_Load decodes other pixels" : IMG_GetError());
        SDL_FreeSurface(first);
        return;
    }
    SDL_FreeSurface(first);
    for (auto _ : state) {
        SDL_Surface *s = IMG_Load(path.c_str());
        benchmark::DoNotOptimize(s->pixels);
        SDL_FreeSurface(s);
    }
}

void copy_64000(benchmark::State &state) {
    static picture from, to;
    memset(from, 7, sizeof from);
    for (auto _ : state) {
        benchmark::DoNotOptimize(from);
        memcpy(to, from, sizeof to);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
}

} // namespace

int main(int argc, char **argv) {
    // The show's own names are relative to its folder.
    std::filesystem::current_path(show_dir);
    for (int n = 1; n <= 7; n++) {
        benchmark::RegisterBenchmark((picture_name(n) + "/pcx_load_picture").c_str(), ours, n,
                                     false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((picture_name(n) + "/pcx_load_picture_again").c_str(), ours, n,
                                     true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((picture_name(n) + "/IMG_Load").c_str(), img_load, n)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("memcpy_64000", copy_64000)->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    peer_summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    for (int n = 1; n <= 7; n++) {
        const std::string p = picture_name(n);
        summary.ratio(p + " decode", p + "/IMG_Load", p + "/pcx_load_picture", 10);
    }
    for (int n = 1; n <= 7; n++) {
        const std::string p = picture_name(n);
        summary.ratio(p + " over the floor", p + "/pcx_load_picture", "memcpy_64000");
    }
    benchmark::Shutdown();
    return 0;
}
