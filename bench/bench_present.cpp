// The present path of the host display: one 320 x 200 frame through the 256-entry DAC to host
// pixels (on the program's thread, at every changed retrace; also with the copy the host keeps
// for a screenshot), and the CPU scaler's fit of that frame into the 4:3 view of a screen (on
// the display thread, once a changed frame), beside SDL's own software scaling of the same frame
// into the same view. And a screenshot's PNG, which its own thread encodes.
#include "peer_summary.h"
#include "platform/host/dac_convert.h"
#include "platform/host/frame_scale.h"
#include "platform/host/screenshot.h"
#include "platform/machine/mode13.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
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

std::vector<uint32_t> host_frame() {
    std::vector<uint8_t> vram, dac;
    fill_frame(vram, dac);
    std::vector<uint32_t> frame(mode13_frame_bytes);
    dac_convert_frame(vram.data(), dac.data(), frame.data());
    return frame;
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

// The same with what the window host keeps beside the pixels for a screenshot: the frame's
// video memory and DAC, copied as they are.
void dac_to_host_pixels_and_kept(benchmark::State &state) {
    std::vector<uint8_t> vram, dac;
    fill_frame(vram, dac);
    std::vector<uint32_t> out(mode13_frame_bytes);
    std::vector<uint8_t> kept_vram(mode13_frame_bytes), kept_dac(mode13_dac_bytes);
    for (auto _ : state) {
        dac_convert_frame(vram.data(), dac.data(), out.data());
        memcpy(kept_vram.data(), vram.data(), mode13_frame_bytes);
        memcpy(kept_dac.data(), dac.data(), mode13_dac_bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(kept_vram.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * mode13_frame_bytes);
}
BENCHMARK(dac_to_host_pixels_and_kept);

// A screenshot's PNG, on the screenshot thread: the card's indexed frame, and scaled to a full
// screen's 4:3 view.
void screenshot_png(benchmark::State &state, int w, int h) {
    std::vector<uint8_t> vram, dac;
    fill_frame(vram, dac);
    auto f = std::make_unique<screenshot_frame>();
    memcpy(f->vram, vram.data(), mode13_frame_bytes);
    memcpy(f->dac, dac.data(), mode13_dac_bytes);
    f->scaled_w = w;
    f->scaled_h = h;
    std::vector<uint8_t> png;
    for (auto _ : state) {
        if (!screenshot_encode(*f, png)) state.SkipWithError("not encoded");
        benchmark::DoNotOptimize(png.data());
    }
}
BENCHMARK_CAPTURE(screenshot_png, card, 0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(screenshot_png, 1440x1080, 1440, 1080)->Unit(benchmark::kMillisecond);

// The screens: the test window (640 x 400), a 4:3 screen (1280 x 960), 1920 x 1080. Each is
// measured by the 4:3 view inside it.
struct screen {
    const char *name;
    int view_w, view_h;
};
const screen screens[] = {
    {"640x400", 533, 400}, {"1280x960", 1280, 960}, {"1920x1080", 1440, 1080}};

void per_frame(benchmark::State &state, const screen &s) {
    state.SetItemsProcessed(int64_t(state.iterations()) * s.view_w * s.view_h);
}

// The fit into the view, as the display thread does it for every changed frame. At the full
// screens it stores past the caches, as suits the window's surface the display server reads;
// into this private buffer that costs more than it does there, so the comparison with SDL's
// scaling, whose stores go through the caches, is made with the scaler's stores doing so too.
void frame_scaler_fit(benchmark::State &state, const screen &s, bool cached) {
    const std::vector<uint32_t> frame = host_frame();
    frame_scaler scaler;
    scaler.resize(s.view_w, s.view_h);
    if (cached) scaler.set_streaming(false);
    std::vector<uint32_t> out(size_t(s.view_w) * s.view_h);
    for (auto _ : state) {
        scaler.scale(frame.data(), out.data(), s.view_w);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_frame(state, s);
}

// The same for frames that each change half their rows (as the shrunken picture's do): only
// those rows are fitted again.
void frame_scaler_half_changed(benchmark::State &state, const screen &s) {
    std::vector<uint32_t> frames[2] = {host_frame(), host_frame()};
    for (size_t i = 50 * mode13_width; i < 150 * mode13_width; i++) frames[1][i] ^= 0x00FFFFFF;
    frame_scaler scaler;
    scaler.resize(s.view_w, s.view_h);
    std::vector<uint32_t> out(size_t(s.view_w) * s.view_h);
    int n = 0;
    for (auto _ : state) {
        scaler.scale_changed(frames[n++ & 1].data(), out.data(), s.view_w);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    per_frame(state, s);
}

SDL_Surface *frame_surface(std::vector<uint32_t> &frame) {
    return SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), mode13_width, mode13_height, 32,
                                              mode13_width * 4, SDL_PIXELFORMAT_XRGB8888);
}

// SDL's blit with scaling (nearest) and its linear stretch, surface to surface.
void sdl_surface_fit(benchmark::State &state, const screen &s, bool linear) {
    std::vector<uint32_t> frame = host_frame();
    SDL_Surface *src = frame_surface(frame);
    SDL_Surface *dst =
        SDL_CreateRGBSurfaceWithFormat(0, s.view_w, s.view_h, 32, SDL_PIXELFORMAT_XRGB8888);
    SDL_Rect to{0, 0, s.view_w, s.view_h};
    for (auto _ : state) {
        const int failed = linear ? SDL_SoftStretchLinear(src, nullptr, dst, &to)
                                  : SDL_BlitScaled(src, nullptr, dst, &to);
        if (failed) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        benchmark::DoNotOptimize(dst->pixels);
        benchmark::ClobberMemory();
    }
    per_frame(state, s);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

// SDL's software renderer drawing into a surface: the frame uploaded to a texture, then
// copied into the view with linear scaling, as the display's renderer path does.
void sdl_software_renderer(benchmark::State &state, const screen &s) {
    std::vector<uint32_t> frame = host_frame();
    SDL_Surface *dst =
        SDL_CreateRGBSurfaceWithFormat(0, s.view_w, s.view_h, 32, SDL_PIXELFORMAT_XRGB8888);
    SDL_Renderer *r = SDL_CreateSoftwareRenderer(dst);
    SDL_Texture *t = r ? SDL_CreateTexture(r, SDL_PIXELFORMAT_XRGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           mode13_width, mode13_height)
                       : nullptr;
    if (!t) state.SkipWithError(SDL_GetError());
    if (t) SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    SDL_Rect to{0, 0, s.view_w, s.view_h};
    for (auto _ : state) {
        if (!t) break;
        SDL_UpdateTexture(t, nullptr, frame.data(), mode13_width * 4);
        SDL_RenderCopy(r, t, nullptr, &to);
        SDL_RenderFlush(r);
        benchmark::DoNotOptimize(dst->pixels);
        benchmark::ClobberMemory();
    }
    per_frame(state, s);
    if (t) SDL_DestroyTexture(t);
    if (r) SDL_DestroyRenderer(r);
    SDL_FreeSurface(dst);
}

} // namespace

int main(int argc, char **argv) {
    for (const screen &s : screens) {
        const std::string n = s.name;
        benchmark::RegisterBenchmark((n + "/frame_scaler").c_str(), frame_scaler_fit, s, false);
        benchmark::RegisterBenchmark((n + "/frame_scaler_half_changed").c_str(),
                                     frame_scaler_half_changed, s);
        if (n == "640x400") continue;
        benchmark::RegisterBenchmark((n + "/frame_scaler_cached").c_str(), frame_scaler_fit, s,
                                     true);
        benchmark::RegisterBenchmark((n + "/SDL_BlitScaled").c_str(), sdl_surface_fit, s, false);
        benchmark::RegisterBenchmark((n + "/SDL_SoftStretchLinear").c_str(), sdl_surface_fit, s,
                                     true);
        benchmark::RegisterBenchmark((n + "/SDL_software_renderer").c_str(), sdl_software_renderer,
                                     s);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    peer_summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    // One changed frame at most half of what SDL's own scaling takes.
    for (const char *name : {"1280x960", "1920x1080"}) {
        const std::string n = name;
        for (const char *peer :
             {"SDL_BlitScaled", "SDL_SoftStretchLinear", "SDL_software_renderer"})
            summary.ratio(n, n + "/" + peer, n + "/frame_scaler_cached", 2);
    }
    benchmark::Shutdown();
    return 0;
}
