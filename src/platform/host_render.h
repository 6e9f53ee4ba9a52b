// Inside the render's host: what the command line asked for.
#pragma once
#include "platform/host_render_mp4.h"

#include <string>

struct render_options {
    std::string frames_dir; // "" for none; the rest likewise
    std::string wav_path;
    std::string mp4_path;
    double seconds = 0; // 0: no time limit
    mp4_settings mp4;
};

// Set by render_start before the show begins.
render_options &render_opts();
