// The host display: an SDL2 window that shows the card's frames, and the keyboard behind it.
// SDL lives on a display thread of its own, so that presenting (which may wait for the
// monitor's refresh) never times the program; the program's thread only hands frames over.
//
// With a graphics card the renderer scales: whole pixels into a target texture, then a linear
// fit into the window. Without one (a software OpenGL such as llvmpipe, as under Xvfb) that
// costs milliseconds a frame, so the frame is scaled on the CPU straight into the window's
// own surface, which is a copy to the X server and nothing more.
//
// Either way the picture is drawn for the size the window really has. Under X11 that is asked
// of the server: where nothing grants full screen (no window manager, a kiosk session), SDL
// takes the window for the desktop's size while it keeps the size it was made with.
#include "platform/machine/host.h"

#include "platform/host/dac_convert.h"
#include "platform/host/frame_handoff.h"
#include "platform/host/frame_scale.h"
#include "platform/host/screenshot.h"
#include "platform/host/sdl_keys.h"
#include "platform/host/startup_report.h"
#include "platform/host/view_fit.h"
#include "platform/machine/clock.h"
#include "platform/machine/kbd.h"
#include "platform/machine/mode13.h"
#include "platform/machine/refresh.h"
#include "platform/machine/screen_lag.h"
#include "platform/measure/measure.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <png.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

// The desktop icon at 32 x 32, as tools/make_icon draws it from the first picture's emblem.
const unsigned char window_icon_png[] = {
#include "window_icon.inc"
};

constexpr int frame_width = mode13_width;
constexpr int frame_height = mode13_height;

// With nothing to show the display thread sleeps until the window or the program has news for
// it. Where it cannot be woken (no X11 connection to wait on) it looks this often instead.
constexpr int event_wait_ms = 4;
// ... and where it can, it still looks this often, in case an event slipped by the wait.
constexpr int64_t idle_wait_ns = 100000000;

// Refresh rate a renderer's presents are limited to when the display reports none (Xvfb).
constexpr int fallback_refresh_hz = 60;

// From the program's thread (writer) to the display thread (reader).
struct host_pixels {
    uint32_t argb[mode13_frame_bytes];
    uint8_t vram[mode13_frame_bytes]; // what it was made of, for a screenshot
    uint8_t dac[mode13_dac_bytes];
    int64_t first_refresh; // the first refresh that showed it
};
frame_handoff<host_pixels> handoff;

// The writer's copy of what it last published, so an unchanged frame is not sent again.
uint8_t published_vram[mode13_frame_bytes];
uint8_t published_dac[mode13_dac_bytes];
bool have_published = false;

pthread_t display_thread;
std::atomic<bool> display_running{false};
std::atomic<bool> stop_requested{false};
std::atomic<int> open_result{0}; // 0 pending, 1 open, -1 failed

// The display thread's alarm: written when it sleeps waiting for a frame and one comes, or when
// it is to stop. write() is safe in the signal handler that closes the display.
int wake_fd = -1;
std::atomic<bool> frame_wanted{false};

void wake_display() {
    const uint64_t one = 1;
    if (wake_fd >= 0) (void)!write(wake_fd, &one, sizeof one);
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

// Everything SDL on the display thread.
struct display {
    SDL_Window *window = nullptr;
    view_fit_mode fit = view_fit_mode::sharp;
    SDL_Rect view{};              // the picture inside the window
    int shown_w = 0, shown_h = 0; // the window's real size the view was fitted to
    bool has_frame = false;
    bool needs_redraw = true;
    bool size_unknown = true;      // the window's real size is to be asked for before the next draw
    int64_t present_period_ns = 0; // the least time between two presents
    int64_t next_present_ns = 0;

    // With a graphics card.
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *frame = nullptr;  // 320 x 200, the card's frame
    SDL_Texture *scaled = nullptr; // the frame blown up by whole pixels
    int scale_x = 0, scale_y = 0;  // of `scaled`

    int x11_fd = -1; // the window's X connection, to wait on; -1 for another system
#if defined(SDL_VIDEO_DRIVER_X11)
    Display *x11_display = nullptr;
    Window x11_window = 0;
#endif
    bool origin_bottom_left = false; // the renderer's output, as OpenGL's

    // Without one: the window's surface, and a 32-bit stand-in when its layout differs.
    bool on_cpu = false;
    SDL_Surface *surface = nullptr; // owned by the window; fetched again after a resize
    SDL_Surface *shadow = nullptr;
    frame_scaler scaler;
    bool bars_drawn = false;

    screenshot_writer shots;
};

// The window's real size in pixels; false when it cannot be told.
bool real_size(const display &d, int &w, int &h) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (d.x11_display) {
        Window root;
        int x, y;
        unsigned width, height, border, depth;
        if (!XGetGeometry(d.x11_display, d.x11_window, &root, &x, &y, &width, &height, &border,
                          &depth))
            return false;
        w = int(width);
        h = int(height);
        return true;
    }
#endif
    if (d.renderer) return SDL_GetRendererOutputSize(d.renderer, &w, &h) == 0;
    SDL_GetWindowSizeInPixels(d.window, &w, &h);
    return w > 0 && h > 0;
}

// The part of an output of SDL's size (out_w x out_h) that the window shows: all of it, or,
// where the window is smaller, its top left (bottom left for OpenGL, whose rows go up).
SDL_Rect shown_part(const display &d, int out_w, int out_h) {
    out_w = std::max(out_w, 1);
    out_h = std::max(out_h, 1);
    const int w = d.shown_w > 0 ? std::min(d.shown_w, out_w) : out_w;
    const int h = d.shown_h > 0 ? std::min(d.shown_h, out_h) : out_h;
    return {0, d.origin_bottom_left ? out_h - h : 0, w, h};
}

// The picture inside the shown part.
SDL_Rect fit_shown(const display &d, int out_w, int out_h) {
    const SDL_Rect part = shown_part(d, out_w, out_h);
    const view_rect view = view_fit(d.fit, part.w, part.h);
    return {part.x + view.x, part.y + view.y, view.w, view.h};
}

// Whether the window's real size changed since it was last looked at. Under X11 that is a
// round trip to the server, made only when the window may have changed: a window manager's
// resize does not always reach us as SDL's event (SDL drops one to the size it already took
// the window for), but always as the server's ConfigureNotify, which SDL hands on.
bool real_size_changed(display &d) {
    int w = 0, h = 0;
    if (!real_size(d, w, h) || (w == d.shown_w && h == d.shown_h)) return false;
    d.shown_w = w;
    d.shown_h = h;
    return true;
}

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

// The view, and whole-pixel factors that blow the frame up to at least its size: a linear fit
// then only ever shrinks it a little, which stays sharp.
void fit_view(display &d) {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(d.renderer, &out_w, &out_h);
    d.view = fit_shown(d, out_w, out_h);
    const int w = d.view.w, h = d.view.h;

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

void draw_on_card(display &d) {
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
}

// The window's surface takes our pixels as they are when it is 0x00RRGGBB in 32 bits.
bool surface_is_xrgb(const SDL_Surface *s) {
    const SDL_PixelFormat *f = s->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF;
}

bool fetch_surface(display &d) {
    d.surface = SDL_GetWindowSurface(d.window);
    if (!d.surface) return false;
    d.view = fit_shown(d, d.surface->w, d.surface->h);
    d.scaler.resize(d.view.w, d.view.h);
    if (d.shadow) SDL_FreeSurface(d.shadow);
    d.shadow = nullptr;
    if (!surface_is_xrgb(d.surface)) {
        d.shadow =
            SDL_CreateRGBSurfaceWithFormat(0, d.view.w, d.view.h, 32, SDL_PIXELFORMAT_XRGB8888);
        if (!d.shadow) return false;
    }
    d.bars_drawn = false;
    return true;
}

void draw_on_cpu(display &d) {
    if (!d.surface && !fetch_surface(d)) return;
    SDL_Surface *s = d.surface;
    if (!d.bars_drawn) {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        d.scaler.forget();
    }
    // Only the picture changes from frame to frame, the bars go out once; of the picture, only
    // the rows that changed, unless the window is to be drawn again.
    SDL_Rect changed = d.view;
    if (d.has_frame) {
        SDL_Surface *into = d.shadow ? d.shadow : s;
        if (SDL_MUSTLOCK(into)) SDL_LockSurface(into);
        uint32_t *pixels = static_cast<uint32_t *>(into->pixels);
        const int pitch = into->pitch / 4;
        if (!d.shadow) pixels += d.view.y * pitch + d.view.x;
        const frame_scaler::band rows = d.scaler.scale_changed(handoff.front().argb, pixels, pitch);
        if (SDL_MUSTLOCK(into)) SDL_UnlockSurface(into);
        if (d.shadow) SDL_BlitSurface(d.shadow, nullptr, s, &d.view);
        if (!d.needs_redraw) {
            changed.y += rows.first;
            changed.h = rows.end - rows.first;
        }
    } else {
        if (d.bars_drawn) SDL_FillRect(s, &d.view, SDL_MapRGB(s->format, 0, 0, 0));
        d.scaler.forget();
    }
    if (!d.bars_drawn)
        SDL_UpdateWindowSurface(d.window);
    else if (changed.h > 0)
        SDL_UpdateWindowSurfaceRects(d.window, &changed, 1);
    d.bars_drawn = true;
}

void draw(display &d) {
#if defined(SDL_VIDEO_DRIVER_X11)
    const bool ask = d.size_unknown || !d.x11_display;
#else
    const bool ask = true;
#endif
    d.size_unknown = false;
    if (ask && real_size_changed(d)) d.surface = nullptr; // fitted again, bars and all
    if (d.on_cpu)
        draw_on_cpu(d);
    else
        draw_on_card(d);
    d.needs_redraw = false;
}

bool is_fullscreen(const display &d) {
    return SDL_GetWindowFlags(d.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void toggle_fullscreen(display &d) {
    const bool to_full = !is_fullscreen(d);
    SDL_SetWindowFullscreen(d.window, to_full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(to_full ? SDL_DISABLE : SDL_ENABLE); // a DOS screen has no pointer
    d.surface = nullptr;
    d.size_unknown = true;
    d.needs_redraw = true;
}

// The frame on the screen to the pictures folder; `scaled`: as the window shows it.
void take_screenshot(display &d, bool scaled) {
    if (!d.has_frame) {
        fprintf(stderr, "multimeedio: screenshot not taken: nothing is on the screen yet\n");
        return;
    }
    auto f = std::make_unique<screenshot_frame>();
    memcpy(f->vram, handoff.front().vram, sizeof f->vram);
    memcpy(f->dac, handoff.front().dac, sizeof f->dac);
    if (scaled) {
        f->scaled_w = d.view.w;
        f->scaled_h = d.view.h;
    }
    f->when = time(nullptr);
    d.shots.take(std::move(f));
}

void key_down(display &d, const SDL_KeyboardEvent &e) {
    const SDL_Scancode code = e.keysym.scancode;
    const uint16_t mod = e.keysym.mod;
    const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT, shift = mod & KMOD_SHIFT;
    // Print Screen (Alt+Print Screen is the PC's SysRq) and DOSBox's Ctrl+F5: a screenshot.
    // Neither reaches the buffer: the BIOS buffered no Print Screen.
    if ((code == SDL_SCANCODE_PRINTSCREEN && !alt) || (code == SDL_SCANCODE_F5 && ctrl && !alt)) {
        if (!e.repeat) take_screenshot(d, shift);
        return;
    }
    if (alt && (code == SDL_SCANCODE_RETURN || code == SDL_SCANCODE_KP_ENTER)) {
        if (!e.repeat) toggle_fullscreen(d);
        return;
    }
    // Ctrl+C and Ctrl+Break never reach the buffer: DOS raises SIGINT for them.
    if (ctrl && !alt &&
        (code == SDL_SCANCODE_C || code == SDL_SCANCODE_PAUSE || code == SDL_SCANCODE_CANCEL)) {
        // Every other thread blocks SIGINT, so it lands on the program's thread, as on DOS.
        if (!e.repeat) kill(getpid(), SIGINT);
        return;
    }
    sdl_keys_bios_key key;
    if (sdl_keys_lookup(code, mod, key)) kbd_push(key.scan, key.ascii);
}

void handle(display &d, const SDL_Event &e) {
    switch (e.type) {
    case SDL_KEYDOWN:
        key_down(d, e.key);
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            kbd_push(0x01, 0x1B); // the close button ends the show as Esc would
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            d.surface = nullptr; // the old one went with the old size
            d.size_unknown = true;
            d.needs_redraw = true;
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            d.bars_drawn = false;
            d.size_unknown = true;
            d.needs_redraw = true;
        }
        break;
#if defined(SDL_VIDEO_DRIVER_X11)
    case SDL_SYSWMEVENT: {
        const SDL_SysWMmsg *m = e.syswm.msg;
        if (m && m->subsystem == SDL_SYSWM_X11 && m->msg.x11.event.type == ConfigureNotify) {
            const XConfigureEvent &c = m->msg.x11.event.xconfigure;
            if (c.window == d.x11_window && (c.width != d.shown_w || c.height != d.shown_h)) {
                d.size_unknown = true;
                d.needs_redraw = true;
            }
        }
        break;
    }
#endif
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

// Take the newest published frame, if there is one not yet shown.
bool take_frame(display &d) {
    if (!handoff.take()) return false;
    if (!d.on_cpu) SDL_UpdateTexture(d.frame, nullptr, handoff.front().argb, frame_width * 4);
    d.has_frame = true;
    return true;
}

// An OpenGL that draws on the CPU: scaling through it costs more than doing it ourselves.
bool renderer_draws_on_cpu(SDL_Renderer *r) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(r, &info) != 0) return true;
    if ((info.flags & SDL_RENDERER_SOFTWARE) || !(info.flags & SDL_RENDERER_ACCELERATED))
        return true;
    if (strncmp(info.name, "opengl", 6) != 0) return false;
    using get_string_fn = const unsigned char *(*)(unsigned);
    const auto get_string = reinterpret_cast<get_string_fn>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned gl_renderer = 0x1F01;
    const char *name = get_string ? reinterpret_cast<const char *>(get_string(gl_renderer)) : "";
    if (!name) return false;
    for (const char *soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (strstr(name, soft)) return true;
    return false;
}

// Without a graphics device node there is no accelerated OpenGL to be found, and loading the
// software one only to learn that costs some 70 MB.
bool graphics_device_present() {
    std::error_code ec;
    for (const char *node : {"/dev/dri", "/dev/nvidia0"})
        if (std::filesystem::exists(node, ec)) return true;
    return false;
}

// The display's refresh rate; 0 when it reports none.
int refresh_hz(SDL_Window *window) {
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 0;
}

void set_window_icon(SDL_Window *window) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, window_icon_png, sizeof window_icon_png)) return;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return;
    SDL_Surface *icon =
        SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), int(image.width), int(image.height), 32,
                                           int(image.width * 4), SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

bool open_display(display &d) {
    const window_request req = window_from_environment();
    d.fit = view_fit_from_environment();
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
    if (!req.windowed) SDL_ShowCursor(SDL_DISABLE);
    SDL_StopTextInput(); // keys are read as scan codes; no input method needed
    // A renderer named in SDL_RENDER_DRIVER is used as it is, whatever it draws on.
    const char *chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    const bool renderer_chosen = chosen && *chosen;
    if (renderer_chosen || graphics_device_present()) {
        d.renderer = SDL_CreateRenderer(d.window, -1,
                                        SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
        if (!d.renderer) d.renderer = SDL_CreateRenderer(d.window, -1, SDL_RENDERER_PRESENTVSYNC);
    }
    // (An OpenGL renderer makes the window anew.)
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (SDL_GetWindowWMInfo(d.window, &wm) && wm.subsystem == SDL_SYSWM_X11) {
        d.x11_fd = ConnectionNumber(wm.info.x11.display);
#if defined(SDL_VIDEO_DRIVER_X11)
        d.x11_display = wm.info.x11.display;
        d.x11_window = wm.info.x11.window;
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); // for the server's ConfigureNotify
#endif
    }
    set_window_icon(d.window);
    real_size_changed(d);
    const int hz = refresh_hz(d.window);
    if (d.renderer && (renderer_chosen || !renderer_draws_on_cpu(d.renderer))) {
        const int64_t refresh_ns = 1000000000 / (hz > 0 ? hz : fallback_refresh_hz);
        SDL_RendererInfo info;
        d.origin_bottom_left =
            SDL_GetRendererInfo(d.renderer, &info) == 0 && strncmp(info.name, "opengl", 6) == 0;
        // Vertical sync paces the presents; the limit only keeps a driver without it from
        // spinning.
        d.present_period_ns = refresh_ns / 2;
        return create_textures(d);
    }
    if (d.renderer) SDL_DestroyRenderer(d.renderer);
    d.renderer = nullptr;
    d.on_cpu = true;
    // Nothing waits for the refresh here: we do. A display with no refresh of its own gets
    // every frame of the card as it comes (70 a second at most), as the monitor did.
    d.present_period_ns = hz > 0 ? 1000000000 / hz : 0;
    return fetch_surface(d);
}

void close_display(display &d) {
    d.shots.stop(); // the shots taken are saved whole
    destroy_textures(d);
    if (d.shadow) SDL_FreeSurface(d.shadow);
    if (d.renderer) SDL_DestroyRenderer(d.renderer);
    if (d.window) SDL_DestroyWindow(d.window);
    d.shadow = nullptr;
    d.renderer = nullptr;
    d.window = nullptr;
}

void report_open_result(int result) {
    open_result.store(result, std::memory_order_release);
    open_result.notify_all();
}

// Sleep until the window has an event, the alarm goes or wait_ns pass.
void sleep_for_events(const display &d, int64_t wait_ns) {
    if (wait_ns <= 0) return;
    if (d.x11_fd < 0) {
        SDL_WaitEventTimeout(nullptr, int(std::min<int64_t>(wait_ns / 1000000 + 1, event_wait_ms)));
        return;
    }
    pollfd fds[2] = {{d.x11_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const timespec ts = {time_t(wait_ns / 1000000000), long(wait_ns % 1000000000)};
    ppoll(fds, wake_fd >= 0 ? 2 : 1, &ts, nullptr);
}

// Between two looks at the events: sleep until the next present is due, or until a frame
// comes when there is none to show.
void wait_for_work(const display &d) {
    const int64_t now_ns = clock_monotonic_ns();
    if (handoff.fresh() || d.needs_redraw) {
        sleep_for_events(d, d.next_present_ns - now_ns);
        return;
    }
    // The program looks at frame_wanted after publishing, so one of us sees the other.
    frame_wanted.store(true, std::memory_order_seq_cst);
    if (!handoff.fresh() && !stop_requested.load(std::memory_order_seq_cst))
        sleep_for_events(d, idle_wait_ns);
    frame_wanted.store(false, std::memory_order_seq_cst);
    uint64_t count;
    while (wake_fd >= 0 && read(wake_fd, &count, sizeof count) > 0) {
    }
}

// SDL's fall-backs when no X server or compositor answers: a show nobody can see. Named in
// SDL_VIDEODRIVER, they are the user's choice.
bool unseen_driver(const char *name) {
    if (getenv("SDL_VIDEODRIVER")) return false;
    for (const char *unseen : {"offscreen", "dummy", "evdev"})
        if (strcmp(name, unseen) == 0) return true;
    return false;
}

void *display_main(void *) {
    // The program's run time owns SIGINT, SIGTERM and SIGHUP.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        startup_report_no_display(SDL_GetError());
        SDL_Quit(); // frees this thread's error text, which SDL keeps per thread
        report_open_result(-1);
        return nullptr;
    }
    // The X server the sound library reached can go before this: SDL then falls back.
    if (unseen_driver(SDL_GetCurrentVideoDriver())) {
        startup_report_display_gone(SDL_GetCurrentVideoDriver());
        SDL_Quit();
        report_open_result(-1);
        return nullptr;
    }
    // Under X11 the window's surface is to be the server's own shared image, not a texture of
    // a renderer (which would be the software OpenGL again).
    if (strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    display d;
    if (!open_display(d)) {
        fprintf(stderr, "multimeedio: cannot open the window: %s\n", SDL_GetError());
        close_display(d);
        SDL_Quit();
        report_open_result(-1);
        return nullptr;
    }
    report_open_result(1);
    const int64_t opened_ns = clock_monotonic_ns();

    while (!stop_requested.load(std::memory_order_acquire)) {
        // At most one present a refresh, the newest frame at each. The presents keep to a
        // grid while frames keep coming, and never come closer than half a refresh.
        const int64_t now_ns = clock_monotonic_ns();
        if (now_ns >= d.next_present_ns) {
            const bool fresh = take_frame(d);
            if (fresh || d.needs_redraw) {
                draw(d);
                if (fresh) {
                    screen_lag_report(refresh_scan_start_ns(handoff.front().first_refresh),
                                      clock_now_ns());
                    measure_frame_presented();
                }
                d.next_present_ns = std::max(d.next_present_ns + d.present_period_ns,
                                             now_ns + d.present_period_ns / 2);
            }
        }
        // Presenting may have read events off the connection: take them all before sleeping.
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(d, e);
        wait_for_work(d);
    }
    measure_display_thread_end(clock_monotonic_ns() - opened_ns);
    close_display(d);
    SDL_Quit();
    return nullptr;
}

} // namespace

void host_open() {
    if (display_running.load(std::memory_order_acquire)) return;
    if (wake_fd < 0) wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    have_published = false;
    handoff.reset();
    stop_requested.store(false, std::memory_order_relaxed);
    open_result.store(0, std::memory_order_relaxed);

    // The thread and everything SDL starts from it inherit this mask, so the signals reach
    // the program's thread.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    const int created = pthread_create(&display_thread, nullptr, display_main, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (created != 0) {
        startup_report_no_display(strerror(created));
        exit(1);
    }

    open_result.wait(0, std::memory_order_acquire);
    if (open_result.load(std::memory_order_acquire) < 0) {
        // The thread said why. A show nobody can see or end is no show: the status of a side
        // that cannot start, through the exit handlers, so the sound stops.
        pthread_join(display_thread, nullptr);
        exit(1);
    }
    display_running.store(true, std::memory_order_release);
    startup_report_started();
}

void host_close() {
    if (!display_running.exchange(false, std::memory_order_acq_rel)) return;
    stop_requested.store(true, std::memory_order_seq_cst);
    wake_display();
    if (pthread_equal(pthread_self(), display_thread)) return; // cannot wait for itself
    pthread_join(display_thread, nullptr);
}

void host_frame(int64_t first, int64_t, const uint8_t *vram, const uint8_t *dac) {
    if (!display_running.load(std::memory_order_acquire)) return;
    if (have_published && memcmp(vram, published_vram, sizeof published_vram) == 0 &&
        memcmp(dac, published_dac, sizeof published_dac) == 0)
        return;
    memcpy(published_vram, vram, sizeof published_vram);
    memcpy(published_dac, dac, sizeof published_dac);
    have_published = true;

    dac_convert_frame(vram, dac, handoff.back().argb);
    memcpy(handoff.back().vram, vram, sizeof handoff.back().vram);
    memcpy(handoff.back().dac, dac, sizeof handoff.back().dac);
    handoff.back().first_refresh = first;
    if (handoff.publish()) measure_frame_dropped(); // never taken: a newer one came first
    if (frame_wanted.load(std::memory_order_seq_cst)) wake_display();
}
