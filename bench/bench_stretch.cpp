// The scaled copy against Allegro 4's stretch_blit and SDL2's SDL_SoftStretch on 8-bit
// buffers, for the zoom's blow-up and the jitter's shrink. Compare per_px. Then corners far
// outside both pictures, whose rows overlap hundreds of times, against a full-screen copy: no
// argument should cost much more than filling the picture once.
#include "peer_summary.h"
#include "pictures/stretch.h"

#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace {

struct job {
    int sx1, sy1, sx2, sy2, dx1, dy1, dx2, dy2;
    int src_w() const { return sx2 - sx1 + 1; }
    int src_h() const { return sy2 - sy1 + 1; }
    int dst_w() const { return dx2 - dx1 + 1; }
    int dst_h() const { return dy2 - dy1 + 1; }
};

// The zoom at full size: a 31 x 31 corner into 321 x 161.
constexpr job zoom = {0, 0, 30, 30, 0, 0, 320, 160};
// The jitter: the whole picture, (0, 0)-(320, 200), into about 225 x 105. The peers get the
// 320 x 200 picture itself as their source, since they clip to it.
constexpr job jitter = {0, 0, 320, 200, 48, 48, 272, 152};

// A full-screen copy, one to one, and rectangles reaching 70000 pixels out on every side.
constexpr job full = {0, 0, 319, 199, 0, 0, 319, 199};
constexpr job far_corners = {-70000, 70000, 70000, -70000, -70000, -70000, 70000, 70000};
constexpr job far_rows = {0, 0, 319, 199, -70000, 0, 70000, 199};
constexpr job far_mirror = {70000, -70000, -70000, 70000, -69000, -70000, 69000, 70000};

picture src_pic, dst_pic;

// The peers' destinations are big enough for the zoom's 321 columns, so they never clip.
constexpr int peer_dst_w = 336, peer_dst_h = 208;

void fill_source(uint8_t *pixels, int pitch) {
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) pixels[y * pitch + x] = uint8_t(x * 3 + y * 7);
}

void report(benchmark::State &state, const job &j) {
    const double pixels = double(j.dst_w()) * j.dst_h();
    // Time per destination pixel, printed in seconds with an SI prefix (394p = 0.394 ns).
    state.counters["per_px"] = benchmark::Counter(
        pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(state.iterations() * pixels));
}

void stretch_rect_job(benchmark::State &state, const job &j) {
    fill_source(src_pic, 320);
    for (auto _ : state) {
        stretch_rect(j.sx1, j.sy1, j.sx2, j.sy2, j.dx1, j.dy1, j.dx2, j.dy2, src_pic, dst_pic);
        benchmark::DoNotOptimize(dst_pic);
        benchmark::ClobberMemory();
    }
    report(state, j);
}

int clip_w(const job &j) {
    return j.src_w() > 320 ? 320 : j.src_w();
}
int clip_h(const job &j) {
    return j.src_h() > 200 ? 200 : j.src_h();
}

void allegro_job(benchmark::State &state, const job &j) {
    BITMAP *src = create_bitmap_ex(8, 320, 200);
    BITMAP *dst = create_bitmap_ex(8, peer_dst_w, peer_dst_h);
    if (!src || !dst) {
        state.SkipWithError("create_bitmap_ex failed");
        return;
    }
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) src->line[y][x] = uint8_t(x * 3 + y * 7);
    for (auto _ : state) {
        stretch_blit(src, dst, j.sx1, j.sy1, clip_w(j), clip_h(j), j.dx1, j.dy1, j.dst_w(),
                     j.dst_h());
        benchmark::DoNotOptimize(dst->line[0]);
        benchmark::ClobberMemory();
    }
    report(state, j);
    destroy_bitmap(src);
    destroy_bitmap(dst);
}

void sdl_job(benchmark::State &state, const job &j) {
    SDL_Surface *src = SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 8, SDL_PIXELFORMAT_INDEX8);
    SDL_Surface *dst =
        SDL_CreateRGBSurfaceWithFormat(0, peer_dst_w, peer_dst_h, 8, SDL_PIXELFORMAT_INDEX8);
    if (!src || !dst) {
        state.SkipWithError("SDL_CreateRGBSurfaceWithFormat failed");
        return;
    }
    fill_source(static_cast<uint8_t *>(src->pixels), src->pitch);
    SDL_Rect from = {j.sx1, j.sy1, clip_w(j), clip_h(j)};
    SDL_Rect to = {j.dx1, j.dy1, j.dst_w(), j.dst_h()};
    for (auto _ : state) {
        if (SDL_SoftStretch(src, &from, dst, &to) != 0) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        benchmark::DoNotOptimize(dst->pixels);
        benchmark::ClobberMemory();
    }
    report(state, j);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

} // namespace

int main(int argc, char **argv) {
    // The system driver that needs no display: only memory bitmaps are used.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        fprintf(stderr, "install_allegro failed\n");
        return 1;
    }
    set_color_depth(8);
    const std::pair<const char *, const job *> jobs[] = {{"zoom", &zoom}, {"jitter", &jitter}};
    for (const auto &[name, j] : jobs) {
        const std::string n = name;
        benchmark::RegisterBenchmark((n + "/stretch_rect").c_str(), stretch_rect_job, *j);
        benchmark::RegisterBenchmark((n + "/stretch_blit").c_str(), allegro_job, *j);
        benchmark::RegisterBenchmark((n + "/SDL_SoftStretch").c_str(), sdl_job, *j);
    }
    const std::pair<const char *, const job *> far[] = {{"far/full_screen", &full},
                                                        {"far/corners", &far_corners},
                                                        {"far/rows_140001_wide", &far_rows},
                                                        {"far/mirrored", &far_mirror}};
    for (const auto &[name, j] : far)
        benchmark::RegisterBenchmark((std::string(name) + "/stretch_rect").c_str(),
                                     stretch_rect_job, *j);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    peer_summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    const std::pair<const char *, double> goals[] = {{"zoom", 3}, {"jitter", 1.3}};
    for (const auto &[name, goal] : goals) {
        const std::string n = name;
        summary.ratio(n, n + "/stretch_blit", n + "/stretch_rect", goal);
        summary.ratio(n, n + "/SDL_SoftStretch", n + "/stretch_rect", goal);
    }
    // Per call, not per pixel: the far rectangles have billions of pixels, few of them drawn.
    for (const char *name : {"far/corners", "far/rows_140001_wide", "far/mirrored"})
        summary.ratio(name, std::string(name) + "/stretch_rect", "far/full_screen/stretch_rect");
    benchmark::Shutdown();
    return 0;
}
