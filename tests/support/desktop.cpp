#include "desktop.h"

#include "child.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <unistd.h>

bool grab_screen(rgb_image &img) {
    const child_result r =
        run_child({"import", "-silent", "-window", "root", "-depth", "8", "ppm:-"});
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
    const child_result r = run_child({"xdotool", "getwindowgeometry", "--shell", window});
    if (r.status != 0) return false;
    x = y = w = h = -1;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
        if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
        if (line.rfind("WIDTH=", 0) == 0) w = std::stoi(line.substr(6));
        if (line.rfind("HEIGHT=", 0) == 0) h = std::stoi(line.substr(7));
    }
    return w > 0 && h > 0;
}
