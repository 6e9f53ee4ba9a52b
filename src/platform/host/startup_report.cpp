#include "platform/host/startup_report.h"

#include "platform/sound/mod_music.h"

#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include <X11/Xlib.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// ALSA through its library as loaded for the sound library's driver: the program links none.
struct alsa_calls {
    using error_handler = void (*)(const char *, int, const char *, int, const char *, ...);
    int (*pcm_open)(void **pcm, const char *name, int stream, int mode) = nullptr;
    int (*pcm_close)(void *pcm) = nullptr;
    const char *(*strerror)(int error) = nullptr;
    int (*set_error_handler)(error_handler handler) = nullptr;
};

bool find_alsa(alsa_calls &a) {
    void *lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!lib) lib = dlopen("libasound.so.2", RTLD_NOW);
    if (!lib) return false;
    a.pcm_open = reinterpret_cast<decltype(a.pcm_open)>(dlsym(lib, "snd_pcm_open"));
    a.pcm_close = reinterpret_cast<decltype(a.pcm_close)>(dlsym(lib, "snd_pcm_close"));
    a.strerror = reinterpret_cast<decltype(a.strerror)>(dlsym(lib, "snd_strerror"));
    a.set_error_handler =
        reinterpret_cast<decltype(a.set_error_handler)>(dlsym(lib, "snd_lib_error_set_handler"));
    return a.pcm_open && a.pcm_close && a.strerror && a.set_error_handler;
}

// ALSA's own lines while the show starts: held, then either folded into the line saying why the
// start failed or, once it has not, written as ALSA writes them. Its driver may report from a
// thread of its own.
struct alsa_lines {
    alsa_calls alsa;
    bool found = false;
    std::mutex lock;
    bool holding = false;
    std::vector<std::string> held; // "file:line:(function) text"
} lines;

std::string alsa_text(const char *file, int line, const char *function, int err, const char *fmt,
                      va_list args) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    std::string s = std::string(file) + ":" + std::to_string(line) + ":(" + function + ") " + text;
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    if (err != 0) s += std::string(": ") + lines.alsa.strerror(err);
    return s;
}

extern "C" void alsa_line(const char *file, int line, const char *function, int err,
                          const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = alsa_text(file, line, function, err, fmt, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(lines.lock);
    if (lines.holding)
        lines.held.push_back(std::move(text));
    else
        fprintf(stderr, "ALSA lib %s\n", text.c_str());
}

extern "C" void alsa_quiet(const char *, int, const char *, int, const char *, ...) {}

// Stop holding ALSA's lines; write those held unless the caller has said them its own way.
void release_alsa_lines(bool write) {
    std::lock_guard<std::mutex> hold(lines.lock);
    if (!lines.holding) return;
    lines.holding = false;
    if (write)
        for (const std::string &text : lines.held) fprintf(stderr, "ALSA lib %s\n", text.c_str());
    lines.held.clear();
}

// The last line ALSA held back, without its source position, or "".
std::string last_alsa_line() {
    std::lock_guard<std::mutex> hold(lines.lock);
    if (lines.held.empty()) return "";
    const std::string &last = lines.held.back();
    const size_t text = last.find(") ");
    return text == std::string::npos ? last : last.substr(text + 2);
}

// Opens the device the sound library's ALSA driver tried, as it did, for the reason it failed
// (ALSA's error code; 0 when it opens now).
int alsa_open_result(const char *device) {
    alsa_calls &a = lines.alsa;
    constexpr int playback = 0, nonblocking = 1;
    a.set_error_handler(alsa_quiet); // it said its lines the first time
    void *pcm = nullptr;
    const int result = a.pcm_open(&pcm, device, playback, nonblocking);
    if (result == 0) a.pcm_close(pcm);
    a.set_error_handler(alsa_line);
    return result;
}

std::atomic<bool> said{false};

[[gnu::format(printf, 1, 2)]] void say(const char *format, ...) {
    said.store(true, std::memory_order_release);
    va_list args;
    va_start(args, format);
    std::string line = "multimeedio: ";
    char text[512];
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    line += text;
    line += '\n';
    fputs(line.c_str(), stderr);
}

// allegro_init failed: on this host only its X system driver can start it.
void report_no_system() {
    const char *name = getenv("DISPLAY");
    if (!name || !*name) {
        startup_report_no_display("DISPLAY is not set");
    } else if (Display *x = XOpenDisplay(name)) {
        XCloseDisplay(x);
        say("the sound library did not start: %s", allegro_error);
    } else {
        startup_report_no_display((std::string("no X server answers at DISPLAY=") + name).c_str());
    }
}

void report_no_sound() {
    char section[] = "sound", key[] = "alsa_device", fallback[] = "default";
    const char *device = get_config_string(section, key, fallback);
    const int result = lines.found ? alsa_open_result(device) : 0;
    if (result == 0) {
        say("no sound device: the sound library found none (%s)",
            *allegro_error ? allegro_error : "no driver answered");
        return;
    }
    // A name that leads nowhere is the configuration's fault; anything else, the server's.
    const bool missing = result == -ENOENT || result == -ENODEV || result == -ENXIO;
    const std::string told = last_alsa_line();
    say("no sound device: ALSA's device \"%s\" did not open (%s%s%s); %s", device,
        lines.alsa.strerror(result), told.empty() ? "" : ": ", told.c_str(),
        missing ? "check the ALSA configuration (~/.asoundrc), or name another device as "
                  "alsa_device in allegro.cfg"
                : "is the sound server running? Another device can be named as alsa_device in "
                  "allegro.cfg");
}

} // namespace

void startup_report_no_display(const char *cause) {
    say("no display: %s; the show needs an X display (multimeedio-render writes it to files "
        "without one: make render)",
        cause);
}

void startup_report_display_gone(const char *driver) {
    const char *name = getenv("DISPLAY");
    Display *x = name && *name ? XOpenDisplay(name) : nullptr;
    if (x) {
        XCloseDisplay(x);
    } else if (name && *name) {
        startup_report_no_display(
            (std::string("the X server at DISPLAY=") + name + " stopped answering").c_str());
        return;
    }
    startup_report_no_display(
        (std::string("SDL found none to show a window on, only its \"") + driver + "\" driver")
            .c_str());
}

bool startup_report_said() {
    return said.load(std::memory_order_acquire);
}

void startup_report_begin() {
    lines.found = find_alsa(lines.alsa);
    if (!lines.found) return;
    {
        std::lock_guard<std::mutex> hold(lines.lock);
        lines.holding = true;
    }
    lines.alsa.set_error_handler(alsa_line);
    // A start that ends some other way (a picture that cannot be read) still shows them.
    atexit([] { release_alsa_lines(true); });
}

void startup_report_started() {
    release_alsa_lines(true);
}

void startup_report_failure() {
    if (const char *module = mod_music_load_failure())
        say("%s", module);
    else if (!system_driver)
        report_no_system();
    else if (!digi_driver || digi_driver->id == DIGI_NONE)
        report_no_sound();
    else
        say("the module player did not start: %s",
            *allegro_error ? allegro_error : "no stream on the sound device");
    release_alsa_lines(false);
}
