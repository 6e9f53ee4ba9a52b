// The render's command line: what to write, how long, and which show folder to run.
#pragma once
#include "platform/render/mp4_writer.h"

#include <cstdint>
#include <string>

struct render_options {
    std::string frames_dir;          // "" for none; the rest likewise
    bool frames_dir_created = false; // the render made it
    std::string wav_path;
    std::string mp4_path;
    int64_t limit_ns = 0; // --seconds; 0: no time limit
    mp4_settings mp4;
    std::string folder; // "" for the current directory
};

// Returned by render_options_parse when the render is to go on.
constexpr int render_options_go_on = -1;

// Read the command line into the options the render's host uses (render_options_get). Returns
// render_options_go_on, or the exit status: 0 after --help, 2 for a usage error (with a message).
int render_options_parse(int argc, char **argv);

// Make the outputs' names absolute (they are named from where the render was started), create
// the frames folder and check every output can be written and the encoder is there. 0, or 2
// with a message.
int render_options_prepare();

// Go into the show folder. 0, or 2 with a message.
int render_options_enter_folder();

// The longest --seconds, a day: a 15 GB WAV and six million frames.
constexpr int64_t render_options_max_seconds = 86400;

// A --seconds value: digits with at most one decimal point (no sign, exponent, hex, inf or
// nan), above 0 and at most render_options_max_seconds, to the nearest nanosecond. False
// otherwise.
bool render_options_parse_seconds(const char *text, int64_t &ns);

// The options read by render_options_parse.
render_options &render_options_get();
