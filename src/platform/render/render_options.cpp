// The render's command line, and the checks that make a bad output path fail before the show
// starts rather than after it has run.
#include "platform/render/render_options.h"

#include "platform/render/render_io.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Shared by usage and fail, so a mistyped option and an output that cannot be written end with the
// same exit status.
constexpr int usage_status = 2;

const char usage_text[] =
    "usage: multimeedio-render [--frames DIR] [--wav FILE] [--mp4 FILE] [--seconds N]\n"
    "                          [--scale N] [--fps N] [FOLDER]\n"
    "       multimeedio-render --help | --version\n"
    "Runs the show in FOLDER (default: the current directory) on a virtual clock and writes\n"
    "what the screen and the speaker would have shown:\n"
    "  --frames DIR  one 8-bit indexed PNG per refresh (70.086 Hz) and DIR/frames.tsv\n"
    "  --wav FILE    the sound, 44.1 kHz stereo 16-bit, at the level the show plays\n"
    "  --mp4 FILE    H.264 at 4:3 in square pixels with AAC sound (the default: show.mp4)\n"
    "  --seconds N   stop after N seconds (above 0, at most 86400; such as 90 or 12.5),\n"
    "                for a song that never ends the show\n"
    "  --scale N     the MP4 is 320N x 240N (1-8, default 3: 960 x 720, each pixel 3 x 3.6)\n"
    "  --fps N       resample the MP4 to N frames a second (default: every refresh, 70.086;\n"
    "                --fps 60 for sites that take no more than 60)\n"
    "  --version     print the version and exit\n"
    "Standard output carries only --help and --version; the progress bar, what the show\n"
    "itself prints (its closing line, its messages) and the summary go to standard error.\n";

const char try_help[] = "Try 'multimeedio-render --help' for more information.\n";

// One line naming the problem, one pointing to --help.
int usage(const char *problem) {
    fprintf(stderr, "multimeedio-render: %s\n", problem);
    fputs(try_help, stderr);
    return usage_status;
}

// For problems outside the command line's syntax, such as a folder without write access: there is
// no pointer to --help, since the help text would not solve them.
int fail(const std::string &what) {
    fprintf(stderr, "multimeedio-render: %s\n", what.c_str());
    return usage_status;
}

// The whole string must be the number: 3x stops strtol at the x and is refused, and an empty
// string is caught by its own test. A value too large for long comes back clamped to the end of
// its range, which lies outside lo to hi, so it is refused too. out keeps its old value on
// failure.
bool parse_int(const char *s, int lo, int hi, int &out) {
    char *end = nullptr;
    const long v = strtol(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) return false;
    out = int(v);
    return true;
}

// Looks through PATH as a shell would, where an empty entry means the current directory. With no
// PATH set, two usual folders stand in. The loop runs while start equals the length as well, so
// that a trailing colon counts: /usr/bin: has length 9, and start 9 gives one last, empty entry.
bool on_path(const char *program) {
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t colon = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, colon - start);
        const std::string file = (dir.empty() ? "." : dir) + "/" + program;
        if (access(file.c_str(), X_OK) == 0) return true;
        start = colon + 1;
    }
    return false;
}

// A file the render will create: its folder must exist and take new files (the temporary
// beside it, then the rename). A special file such as /dev/null is written in place.
bool can_create(const std::string &path) {
    // Nothing is created beside a special file, so only its own write permission counts, not its
    // folder's.
    if (render_io_is_special(path)) return access(path.c_str(), W_OK) == 0;
    // The path must be absolute by now: a bare show.mp4 has an empty parent, and access fails on
    // an empty name. Adding a name to a folder needs both write and search permission on it.
    const fs::path dir = fs::path(path).parent_path();
    return !fs::is_directory(path) && access(dir.c_str(), W_OK | X_OK) == 0;
}

// Runs at exit. rmdir refuses a folder that holds anything, so finished frames stay. The options
// object was built before this handler was registered, so it is destroyed after it, and frames_dir
// can still be read here.
void remove_frames_dir_if_empty() {
    rmdir(render_options_get().frames_dir.c_str());
}

} // namespace

// Integer arithmetic throughout, so no binary rounding enters. For 12.5, whole becomes 12, the 5
// is worth 5 x 100000000, and ns is 12500000000. The range is tested again at the end because the
// fraction or the rounding can pass the limit: 86400.1 gets through the loop and is refused there.
// ns is written even when the result is false.
bool render_options_parse_seconds(const char *text, int64_t &ns) {
    constexpr int64_t ns_per_s = 1000000000;
    int64_t whole = 0, fraction = 0, scale = ns_per_s;
    bool digits = false, point = false, round_up = false;
    for (const char *p = text; *p; p++) {
        if (*p == '.' && !point) {
            point = true;
            continue;
        }
        if (*p < '0' || *p > '9') return false;
        const int d = *p - '0';
        digits = true;
        if (!point) {
            whole = whole * 10 + d;
            // Tested after each digit, so a long run of digits is refused before whole can
            // overflow.
            if (whole > render_options_max_seconds) return false;
        } else if (scale > 1) {
            // scale is the worth in nanoseconds of the current decimal place, from 100000000 for
            // the first down to 1 for the ninth.
            scale /= 10;
            fraction += d * scale;
        } else if (scale == 1) { // the first digit past a nanosecond rounds
            round_up = d >= 5;
            // Zero marks the rounding as settled: later digits are still checked to be digits but
            // change nothing. 0.0000000005 has its 5 in the tenth place and becomes 1 ns.
            scale = 0;
        }
    }
    ns = whole * ns_per_s + fraction + (round_up ? 1 : 0);
    return digits && ns > 0 && ns <= render_options_max_seconds * ns_per_s;
}

// One object for the process, built at first use. It is returned by reference, so parsing and
// preparing change what later callers read.
render_options &render_options_get() {
    static render_options opts;
    return opts;
}

// Arguments are taken left to right and the first problem, --help or --version ends the parse,
// leaving earlier options already stored. An option given twice keeps its last value.
int render_options_parse(int argc, char **argv) {
    render_options &o = render_options_get();
    bool have_folder = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const bool takes_value = !strcmp(a, "--frames") || !strcmp(a, "--wav") ||
                                 !strcmp(a, "--mp4") || !strcmp(a, "--seconds") ||
                                 !strcmp(a, "--scale") || !strcmp(a, "--fps");
        if (!strcmp(a, "-h") || !strcmp(a, "--help")) {
            fputs(usage_text, stdout);
            return 0;
        }
        if (!strcmp(a, "--version")) {
            puts("multimeedio-render " MM_VERSION);
            return 0;
        }
        if (takes_value) {
            if (i + 1 >= argc) return usage((std::string(a) + " needs a value").c_str());
            // The next argument is the value whatever it looks like, so a file name may begin with
            // a dash.
            const char *v = argv[++i];
            if (!strcmp(a, "--frames")) o.frames_dir = v;
            if (!strcmp(a, "--wav")) o.wav_path = v;
            if (!strcmp(a, "--mp4")) o.mp4_path = v;
            if (!strcmp(a, "--seconds")) {
                if (!render_options_parse_seconds(v, o.limit_ns))
                    return usage("--seconds takes a number of seconds above 0 and at most 86400, "
                                 "such as 90 or 12.5");
            }
            if (!strcmp(a, "--scale") && !parse_int(v, 1, 8, o.mp4.scale))
                return usage("--scale takes a whole number from 1 to 8");
            if (!strcmp(a, "--fps") && !parse_int(v, 1, 240, o.mp4.fps))
                return usage("--fps takes a whole number from 1 to 240");
            continue;
        }
        // A lone dash is not an option and falls through to be the show folder.
        if (a[0] == '-' && a[1]) return usage((std::string("unknown option ") + a).c_str());
        if (have_folder) return usage("only one show folder");
        o.folder = a;
        have_folder = true;
    }
    // The default applies only when no output was named: --wav alone makes no MP4 and so does not
    // need ffmpeg.
    if (o.frames_dir.empty() && o.wav_path.empty() && o.mp4_path.empty()) o.mp4_path = "show.mp4";
    return render_options_go_on;
}

// Has to run after the parse and before render_options_enter_folder, since the relative names are
// resolved against the current directory. Outputs are checked in the order frames, WAV, MP4, and
// the first failure is the one reported.
int render_options_prepare() {
    render_options &o = render_options_get();

    // The outputs are named from where the render was started; the show runs in its folder.
    std::error_code ec;
    for (std::string *p : {&o.frames_dir, &o.wav_path, &o.mp4_path})
        if (!p->empty()) *p = fs::absolute(*p, ec).lexically_normal().string();
    // A link to an output is followed: the file it names is replaced, the link kept.
    for (std::string *p : {&o.wav_path, &o.mp4_path})
        if (!p->empty() && fs::is_symlink(*p, ec)) *p = fs::weakly_canonical(*p, ec).string();
    if (!o.frames_dir.empty()) {
        // True only if this call made the folder, so one that was there before is not removed at
        // exit. An error is not read from ec: the test below covers it, whatever the cause.
        o.frames_dir_created = fs::create_directories(o.frames_dir, ec);
        // A render that writes nothing into it does not leave it behind.
        if (o.frames_dir_created) atexit(remove_frames_dir_if_empty);
        if (!fs::is_directory(o.frames_dir) || access(o.frames_dir.c_str(), W_OK | X_OK) != 0)
            return fail("cannot write frames into " + o.frames_dir);
    }
    if (!o.wav_path.empty() && !can_create(o.wav_path)) return fail("cannot write " + o.wav_path);
    if (!o.mp4_path.empty()) {
        if (!can_create(o.mp4_path)) return fail("cannot write " + o.mp4_path);
        if (!on_path("ffmpeg")) return fail("an MP4 needs ffmpeg, which is not on PATH");
    }
    // A failing encoder is reported by its pipe, not by a signal that ends the render silently.
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

int render_options_enter_folder() {
    const render_options &o = render_options_get();
    // With no folder given the process stays where it is.
    if (!o.folder.empty() && chdir(o.folder.c_str()) != 0)
        return fail("cannot enter the show folder " + o.folder + ": " + strerror(errno));
    return 0;
}
