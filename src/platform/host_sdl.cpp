// The host display: an SDL2 window that shows the card's frames, and the keyboard behind it.
// SDL lives on a display thread of its own, so that presenting (which may wait for the
// monitor's refresh) never times the program; the program's thread only hands frames over.
#include "platform/host.h"

#include "platform/host_sdl_keys.h"
#include "platform/keyboard.h"
#include "platform/runtime.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

namespace {

constexpr int frame_width = 320;
constexpr int frame_height = 200;
constexpr int frame_pixels = frame_width * frame_height;
constexpr int dac_bytes = 768;

// The display thread sleeps at most this long between looks for a new frame: presenting does
// not block where there is no vertical sync (Xvfb), and the thread must not spin there.
constexpr int event_wait_ms = 4;

// Triple buffer between the program's thread (writer) and the display thread (reader). Each
// owns one slot; the third is exchanged atomically, tagged when it holds a frame not yet taken.
struct frame_slot {
    uint32_t argb[frame_pixels];
};
frame_slot slots[3];
constexpr int slot_mask = 3;
constexpr int slot_fresh = 4;
std::atomic<int> middle_slot{1};
int writer_slot = 0; // program's thread
int reader_slot = 2; // display thread

// The writer's copy of what it last published, so an unchanged frame is not sent again.
uint8_t published_vram[frame_pixels];
uint8_t published_dac[dac_bytes];
bool have_published = false;

pthread_t display_thread;
std::atomic<bool> display_running{false};
std::atomic<bool> stop_requested{false};
std::atomic<int> open_result{0}; // 0 pending, 1 open, -1 failed

// DAC levels are 6 bits; the host's are 8.
uint32_t level_to_8bit(uint8_t level) {
    return (uint32_t(level & 63) * 255 + 31) / 63;
}

struct window_request {
    bool windowed = false;
    int width = 0, height = 0;
};

// MULTIMEEDIO_WINDOW=WxH asks for a window of that size instead of the full screen.
window_request window_from_environment() {
    window_request r;
    const char *text = getenv("MULTIMEEDIO_WINDOW");
    if (!text || !*text) return r;
    int w = 0, h = 0;
    char end = 0;
    if (sscanf(text, "%dx%d%c", &w, &h, &end) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384) {
        r = {true, w, h};
    } else {
        fprintf(stderr, "multimeedio: MULTIMEEDIO_WINDOW=%s is not WxH; using the full screen\n",
                text);
    }
    return r;
}

// Everything SDL on the display thread: the window, its renderer and the two textures.
struct display {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *frame = nullptr;  // 320 x 200, the card's frame
    SDL_Texture *scaled = nullptr; // the frame blown up by whole pixels
    int scale_x = 0, scale_y = 0;  // of `scaled`
    SDL_Rect view{};               // the 4:3 picture inside the window
    bool has_frame = false;
    bool needs_redraw = true;
};

bool create_textures(display &d) {
    d.frame = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                frame_width, frame_height);
    if (!d.frame) return false;
    SDL_SetTextureScaleMode(d.frame, SDL_ScaleModeNearest);
    d.scale_x = d.scale_y = 0; // made at the next draw
    return true;
}

void destroy_textures(display &d) {
    if (d.scaled) SDL_DestroyTexture(d.scaled);
    if (d.frame) SDL_DestroyTexture(d.frame);
    d.scaled = d.frame = nullptr;
}

// The 4:3 rectangle in the middle of the output, and whole-pixel factors that blow the frame
// up to at least its size: a linear fit then only ever shrinks it a little, which stays sharp.
void fit_view(display &d) {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(d.renderer, &out_w, &out_h);
    out_w = std::max(out_w, 1);
    out_h = std::max(out_h, 1);
    int w = out_w, h = out_h;
    if (int64_t(out_w) * 3 > int64_t(out_h) * 4)
        w = int((int64_t(out_h) * 4 + 1) / 3);
    else
        h = int((int64_t(out_w) * 3 + 2) / 4);
    d.view = {(out_w - w) / 2, (out_h - h) / 2, w, h};

    SDL_RendererInfo info;
    int max_w = 4096, max_h = 4096;
    if (SDL_GetRendererInfo(d.renderer, &info) == 0 && info.max_texture_width > 0) {
        max_w = info.max_texture_width;
        max_h = info.max_texture_height;
    }
    const int sx = std::clamp((w + frame_width - 1) / frame_width, 1, max_w / frame_width);
    const int sy = std::clamp((h + frame_height - 1) / frame_height, 1, max_h / frame_height);
    if (d.scaled && sx == d.scale_x && sy == d.scale_y) return;
    if (d.scaled) SDL_DestroyTexture(d.scaled);
    d.scaled = SDL_CreateTexture(d.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                 frame_width * sx, frame_height * sy);
    if (d.scaled) SDL_SetTextureScaleMode(d.scaled, SDL_ScaleModeLinear);
    d.scale_x = sx;
    d.scale_y = sy;
}

void draw(display &d) {
    fit_view(d);
    SDL_SetRenderDrawColor(d.renderer, 0, 0, 0, 255);
    if (d.has_frame && d.scaled) {
        SDL_SetRenderTarget(d.renderer, d.scaled);
        SDL_RenderCopy(d.renderer, d.frame, nullptr, nullptr);
        SDL_SetRenderTarget(d.renderer, nullptr);
        SDL_RenderClear(d.renderer);
        SDL_RenderCopy(d.renderer, d.scaled, nullptr, &d.view);
    } else if (d.has_frame) { // no render targets: one nearest-neighbour stretch
        SDL_RenderClear(d.renderer);
        SDL_RenderCopy(d.renderer, d.frame, nullptr, &d.view);
    } else {
        SDL_RenderClear(d.renderer);
    }
    SDL_RenderPresent(d.renderer);
    d.needs_redraw = false;
}

bool is_fullscreen(const display &d) {
    return SDL_GetWindowFlags(d.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void toggle_fullscreen(display &d) {
    const bool to_full = !is_fullscreen(d);
    SDL_SetWindowFullscreen(d.window, to_full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(to_full ? SDL_DISABLE : SDL_ENABLE); // a DOS screen has no pointer
    d.needs_redraw = true;
}

void key_down(display &d, const SDL_KeyboardEvent &e) {
    const SDL_Scancode code = e.keysym.scancode;
    const uint16_t mod = e.keysym.mod;
    const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT;
    if (alt && (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER)) {
        if (!e.repeat) toggle_fullscreen(d);
        return;
    }
    // Ctrl+C and Ctrl+Break never reach the buffer: DOS raises SIGINT for them.
    if (ctrl && !alt &&
        (code == SDL_SCANCODE_C || code == SDL_SCANCODE_PAUSE || code == SDL_SCANCODE_CANCEL)) {
        if (!e.repeat) rt_raise_interrupt();
        return;
    }
    host_keys::bios_key key;
    if (host_keys::bios_key_for(code, mod, key)) kbd_push(key.scan, key.ascii);
}

void handle(display &d, const SDL_Event &e) {
    switch (e.type) {
    case SDL_KEYDOWN:
        key_down(d, e.key);
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE)
            kbd_push(0x01, 0x1B); // the close button ends the show as Esc would
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            d.needs_redraw = true;
        break;
    case SDL_RENDER_TARGETS_RESET:
        d.scale_x = d.scale_y = 0;
        if (d.scaled) SDL_DestroyTexture(d.scaled);
        d.scaled = nullptr;
        d.needs_redraw = true;
        break;
    case SDL_RENDER_DEVICE_RESET:
        destroy_textures(d);
        create_textures(d);
        d.has_frame = false; // the frame's pixels went with the device
        d.needs_redraw = true;
        break;
    default:
        break;
    }
}

bool fresh_frame_waiting() {
    return middle_slot.load(std::memory_order_acquire) & slot_fresh;
}

// Take the newest published frame into the texture, if there is one not yet shown.
bool take_frame(display &d) {
    if (!fresh_frame_waiting()) return false;
    reader_slot = middle_slot.exchange(reader_slot, std::memory_order_acq_rel) & slot_mask;
    SDL_UpdateTexture(d.frame, nullptr, slots[reader_slot].argb, frame_width * 4);
    d.has_frame = true;
    return true;
}

bool open_display(display &d) {
    const window_request req = window_from_environment();
    int w = req.width, h = req.height;
    if (!req.windowed) {
        // The size Alt+Enter returns to: the largest whole multiple of 320 x 240 that leaves
        // a fifth of the desktop free.
        SDL_DisplayMode mode;
        int k = 2;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0)
            k = std::max(1, std::min(mode.w * 4 / 5 / 320, mode.h * 4 / 5 / 240));
        w = 320 * k;
        h = 240 * k;
    }
    const Uint32 flags = SDL_WINDOW_RESIZABLE | (req.windowed ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    d.window = SDL_CreateWindow("multimeedio", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                flags);
    if (!d.window) return false;
    d.renderer =
        SDL_CreateRenderer(d.window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (!d.renderer) d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!d.renderer) return false;
    if (!req.windowed) SDL_ShowCursor(SDL_DISABLE);
    SDL_StopTextInput(); // keys are read as scan codes; no input method needed
    return create_textures(d);
}

void close_display(display &d) {
    destroy_textures(d);
    if (d.renderer) SDL_DestroyRenderer(d.renderer);
    if (d.window) SDL_DestroyWindow(d.window);
    d.renderer = nullptr;
    d.window = nullptr;
}

void report_open_result(int result) {
    open_result.store(result, std::memory_order_release);
    open_result.notify_all();
}

void *display_main(void *) {
    // The program's run time owns SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "multimeedio: no display: %s\n", SDL_GetError());
        report_open_result(-1);
        return nullptr;
    }
    display d;
    if (!open_display(d)) {
        fprintf(stderr, "multimeedio: cannot open the window: %s\n", SDL_GetError());
        close_display(d);
        SDL_Quit();
        report_open_result(-1);
        return nullptr;
    }
    report_open_result(1);

    while (!stop_requested.load(std::memory_order_acquire)) {
        SDL_Event e;
        // With a frame waiting, only look at the events; else sleep until one or a short while.
        int got =
            fresh_frame_waiting() ? SDL_PollEvent(&e) : SDL_WaitEventTimeout(&e, event_wait_ms);
        while (got) {
            handle(d, e);
            got = SDL_PollEvent(&e);
        }
        if (take_frame(d)) d.needs_redraw = true;
        if (d.needs_redraw) draw(d);
    }
    close_display(d);
    SDL_Quit();
    return nullptr;
}

} // namespace

void host_open() {
    if (display_running.load(std::memory_order_acquire)) return;
    have_published = false;
    writer_slot = 0;
    reader_slot = 2;
    middle_slot.store(1, std::memory_order_relaxed);
    stop_requested.store(false, std::memory_order_relaxed);
    open_result.store(0, std::memory_order_relaxed);

    // The thread and everything SDL starts from it inherit this mask, so the signals reach
    // the program's thread.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    const int created = pthread_create(&display_thread, nullptr, display_main, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (created != 0) return;

    open_result.wait(0, std::memory_order_acquire);
    if (open_result.load(std::memory_order_acquire) < 0) {
        pthread_join(display_thread, nullptr); // the show goes on without a screen
        return;
    }
    display_running.store(true, std::memory_order_release);
}

void host_close() {
    if (!display_running.exchange(false, std::memory_order_acq_rel)) return;
    stop_requested.store(true, std::memory_order_release);
    if (pthread_equal(pthread_self(), display_thread)) return; // cannot wait for itself
    pthread_join(display_thread, nullptr);
}

void host_frame(int64_t, int64_t, const uint8_t *vram, const uint8_t *dac) {
    if (!display_running.load(std::memory_order_acquire)) return;
    if (have_published && memcmp(vram, published_vram, frame_pixels) == 0 &&
        memcmp(dac, published_dac, dac_bytes) == 0)
        return;
    memcpy(published_vram, vram, frame_pixels);
    memcpy(published_dac, dac, dac_bytes);
    have_published = true;

    uint32_t colours[256];
    for (int i = 0; i < 256; i++) {
        colours[i] = 0xFF000000u | level_to_8bit(dac[i * 3]) << 16 |
                     level_to_8bit(dac[i * 3 + 1]) << 8 | level_to_8bit(dac[i * 3 + 2]);
    }
    uint32_t *out = slots[writer_slot].argb;
    for (int i = 0; i < frame_pixels; i++) out[i] = colours[vram[i]];
    writer_slot =
        middle_slot.exchange(writer_slot | slot_fresh, std::memory_order_acq_rel) & slot_mask;
}

// The display thread puts key presses into the BIOS buffer itself.
void host_poll() {}
