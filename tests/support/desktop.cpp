#include "desktop.h"

#include "child.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <unistd.h>

bool grab_screen(rgb_image &img) {
    // Under a Wayland compositor the X server (Xwayland) has no picture of its own to give.
    const child_result r =
        desktop_name() == "sway"
            ? run_child({"grim", "-t", "ppm", "-"})
            : run_child({"import", "-silent", "-window", "root", "-depth", "8", "ppm:-"});
    if (r.status != 0) return false;
    std::istringstream in(r.out);
    std::string magic;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    if (magic != "P6" || maxval != 255) return false;
    in.get();
    const size_t n = size_t(img.width) * img.height * 3;
    const size_t at = size_t(in.tellg());
    if (r.out.size() < at + n) return false;
    img.rgb.assign(r.out.begin() + long(at), r.out.begin() + long(at + n));
    return true;
}

std::string find_window(const std::string &name, double timeout_s) {
    timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        const child_result r = run_child({"xdotool", "search", "--onlyvisible", "--name", name});
        if (r.status == 0 && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) * 1e-9 >
            timeout_s)
            return "";
        usleep(20000);
    }
}

bool send_key(const std::string &window, const std::string &key) {
    run_child({"xdotool", "windowfocus", "--sync", window});
    return run_child({"xdotool", "key", "--clearmodifiers", key}).status == 0;
}

bool window_geometry(const std::string &window, int &x, int &y, int &w, int &h) {
    // xwininfo, not xdotool: under a reparenting window manager xdotool counts the frame twice.
    const child_result r = run_child({"xwininfo", "-id", window});
    if (r.status != 0) return false;
    x = y = w = h = -1;
    std::istringstream in(r.out);
    std::string line;
    auto value = [&line](const char *key, int &into) {
        const size_t at = line.find(key);
        if (at != std::string::npos) into = std::stoi(line.substr(at + strlen(key)));
    };
    while (std::getline(in, line)) {
        value("Absolute upper-left X:", x);
        value("Absolute upper-left Y:", y);
        value("  Width:", w);
        value("  Height:", h);
    }
    return w > 0 && h > 0;
}

std::string desktop_name() {
    const char *d = getenv("MM_DESKTOP");
    return d && *d ? d : "bare";
}

bool compositor_key(const std::string &key) {
    // wtype brings a keyboard of its own with a keymap; Xwayland reads that keymap after the
    // key has come, so a wtype that leaves at once takes its key along. It waits around it.
    return run_child({"wtype", "-s", "300", key, "-s", "300"}).status == 0;
}

uint32_t view_map::at(const rgb_image &img, int x, int y) const {
    return img.at(int(x0 + (x + 0.5) * w / 320), int(y0 + (y + 0.5) * h / 200));
}

bool view_map::find(const std::string &window) {
    if (!window_geometry(window, win_x, win_y, win_w, win_h)) return false;
    // The largest 4:3 rectangle, its sides rounded to the nearest pixel, centred.
    int iw = win_w, ih = win_h;
    if (win_w * 3 > win_h * 4)
        iw = (win_h * 4 + 1) / 3;
    else
        ih = (win_w * 3 + 2) / 4;
    w = iw;
    h = ih;
    x0 = win_x + (win_w - iw) / 2;
    y0 = win_y + (win_h - ih) / 2;
    return true;
}

bool near_colour(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
    return true;
}

int frame_mismatches(const rgb_image &img, const view_map &m, const std::vector<uint32_t> &frame,
                     std::string *first) {
    int bad = 0;
    for (int y = 0; y < 200; y++) {
        for (int x = 0; x < 320; x++) {
            const uint32_t got = m.at(img, x, y), want = frame[size_t(y) * 320 + x];
            if (got != rgb_image::off_screen && near_colour(got, want, 2)) continue;
            if (bad++ == 0 && first) {
                char text[96];
                snprintf(text, sizeof text, "frame (%d, %d): %06X on the screen, want %06X", x, y,
                         got, want);
                *first = text;
            }
        }
    }
    return bad;
}
