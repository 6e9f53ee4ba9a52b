// The SDL host as a user meets it: a real window under the test display showing a picture at
// 4:3 in its DAC colours, real key presses, Alt+Enter, Ctrl+C and SIGTERM; full screen where
// nothing grants it; no display or no sound device at all.
#include "child.h"
#include "desktop.h"
#include "desktop_show.h"
#include "pcx_writer.h"
#include "sink_monitor.h"

#include <algorithm>
#include <cerrno>
#include <png.h>
#include <sstream>

#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The picture: a 4 x 2 grid of 80 x 100 blocks in palette entries 1..8.
constexpr int block_w = 80, block_h = 100;

// 8-bit file levels; 100 and 20 are not multiples of the DAC's steps, 252 becomes full level.
constexpr std::array<std::array<uint8_t, 3>, 8> block_rgb8 = {{{252, 20, 20},
                                                               {20, 252, 20},
                                                               {20, 20, 252},
                                                               {252, 252, 20},
                                                               {20, 252, 252},
                                                               {252, 20, 252},
                                                               {100, 100, 100},
                                                               {252, 252, 252}}};

// How the screen shows a file level: divided by 4 into the DAC, then 6 bits scaled to 8.
uint32_t on_screen(const std::array<uint8_t, 3> &rgb8) {
    uint32_t c = 0;
    for (uint8_t v : rgb8) c = c << 8 | uint32_t(((v / 4) * 255 + 31) / 63);
    return c;
}

bool near(uint32_t a, uint32_t b, int tolerance = 1) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
    return true;
}

std::string hex(uint32_t c) {
    char buf[16];
    snprintf(buf, sizeof buf, "%06X", c);
    return buf;
}

std::vector<uint8_t> block_pixels() {
    std::vector<uint8_t> pixels(320 * 200);
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            pixels[y * 320 + x] = uint8_t(1 + x / block_w + 4 * (y / block_h));
    return pixels;
}

std::string write_block_picture() {
    const std::string dir = make_scratch_dir("host");
    const std::vector<uint8_t> pixels = block_pixels();
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 8; i++)
        for (int k = 0; k < 3; k++) palette[(i + 1) * 3 + k] = block_rgb8[i][k];
    EXPECT_TRUE(
        write_bytes(dir + "/GFX/i1.PCX", pcx_encode(pixels.data(), 320, 200, palette.data())));
    return dir;
}

// The same blocks with frame rows 20-39 in block 5's entry across the whole width; shown in
// the first picture's palette, so its own stays empty.
void write_banded_picture(const std::string &dir) {
    std::vector<uint8_t> pixels = block_pixels();
    std::fill(pixels.begin() + 20 * 320, pixels.begin() + 40 * 320, uint8_t(1 + 5));
    const std::array<uint8_t, 768> palette{};
    EXPECT_TRUE(
        write_bytes(dir + "/GFX/i2.PCX", pcx_encode(pixels.data(), 320, 200, palette.data())));
}

class host_display : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under scripts/with-test-env";
        dir_ = write_block_picture();
    }
    void TearDown() override {
        child_.stop();
        std::filesystem::remove_all(dir_);
    }

    void start(const std::vector<std::string> &args) {
        std::vector<std::string> argv = {MM_PROGRAM_show_picture, "gfx\\I1.pcx"};
        argv.insert(argv.end(), args.begin(), args.end());
        child_options o;
        o.cwd = dir_;
        o.env = {"MULTIMEEDIO_WINDOW=640x400"};
        o.timeout_s = 40;
        child_.start(argv, o);
    }

    child_result finish() { return child_.finish(); }
    bool still_running() const { return child_.still_running(); }

    // Waits for the window and the picture in it (the centre of the first block).
    std::string shown_window() {
        const std::string window = find_window("^multimeedio$", 15);
        if (window.empty()) return "";
        for (int i = 0; i < 100; i++) {
            view_map m;
            rgb_image img;
            if (!m.find(window) || !grab_screen(img)) continue;
            last_seen_ = hex(m.at(img, 40, 50));
            if (near(m.at(img, 40, 50), on_screen(block_rgb8[0]))) return window;
            usleep(50000);
        }
        return "";
    }

    std::string dir_;
    std::string last_seen_ = "no screenshot"; // at the first block's centre
    owned_child child_;
};

TEST_F(host_display, shows_the_picture_at_4_3_in_dac_colours_and_closes_on_text_mode) {
    start({"210", "--linger-ms=3000"}); // 3 s of retraces, then 3 s in text mode
    const std::string window = shown_window();
    ASSERT_NE(window, "") << "no window showing the picture: " << last_seen_;

    view_map m;
    rgb_image img;
    ASSERT_TRUE(m.find(window));
    EXPECT_EQ(m.win_w, 640);
    EXPECT_EQ(m.win_h, 400);
    ASSERT_TRUE(grab_screen(img));
    // Each block's centre and its corners two frame pixels in: right colour, right place.
    for (int b = 0; b < 8; b++) {
        const double left = (b % 4) * block_w, top = (b / 4) * block_h;
        const uint32_t want = on_screen(block_rgb8[b]);
        const double points[5][2] = {{left + 40, top + 50},
                                     {left + 2, top + 2},
                                     {left + block_w - 3, top + 2},
                                     {left + 2, top + block_h - 3},
                                     {left + block_w - 3, top + block_h - 3}};
        for (const auto &p : points) {
            const uint32_t got = m.at(img, p[0], p[1]);
            EXPECT_TRUE(near(got, want)) << "block " << b << " at frame (" << p[0] << ", " << p[1]
                                         << "): " << hex(got) << ", want " << hex(want);
        }
    }
    // Black bars beside the 4:3 picture, none above or below it in a 16:10 window.
    for (int y : {5, 200, 395}) {
        EXPECT_EQ(img.at(m.win_x + 10, m.win_y + y), 0u) << "left bar, row " << y;
        EXPECT_EQ(img.at(m.win_x + m.win_w - 11, m.win_y + y), 0u) << "right bar, row " << y;
    }
    EXPECT_NEAR(m.w, 533.3, 0.5);

    // Mode 3 closes the window while the program still runs.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; i++) {
        gone = find_window("^multimeedio$", 0).empty();
        if (!gone) usleep(50000);
    }
    EXPECT_TRUE(gone);
    EXPECT_TRUE(still_running());
    const child_result r = finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ended after the retraces\n");
}

// A frame that changes in a few rows: the window shows them changed, and the rest as it was.
TEST_F(host_display, a_frame_changed_in_a_band_of_rows_shows_the_band_and_keeps_the_rest) {
    write_banded_picture(dir_);
    start({"420", "--then=gfx\\I2.pcx"}); // the second picture from the 210th retrace on
    const std::string window = shown_window();
    ASSERT_NE(window, "") << last_seen_;
    const uint32_t band = on_screen(block_rgb8[5]);
    view_map m;
    rgb_image img;
    bool changed = false;
    for (int i = 0; i < 120 && !changed; i++) {
        usleep(50000);
        ASSERT_TRUE(m.find(window));
        ASSERT_TRUE(grab_screen(img));
        changed = near(m.at(img, 40, 30), band);
    }
    ASSERT_TRUE(changed) << "the band never showed: " << hex(m.at(img, 40, 30));
    const struct {
        double x, y;
        uint32_t want;
    } points[] = {{40, 21, band},
                  {300, 38, band},
                  {40, 10, on_screen(block_rgb8[0])},
                  {40, 50, on_screen(block_rgb8[0])},
                  {280, 10, on_screen(block_rgb8[3])},
                  {280, 60, on_screen(block_rgb8[3])},
                  {40, 150, on_screen(block_rgb8[4])},
                  {280, 190, on_screen(block_rgb8[7])}};
    for (const auto &p : points) {
        const uint32_t got = m.at(img, p.x, p.y);
        EXPECT_TRUE(near(got, p.want))
            << "frame (" << p.x << ", " << p.y << "): " << hex(got) << ", want " << hex(p.want);
    }
    const child_result r = finish();
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(host_display, a_key_reaches_the_program_but_modifiers_and_alt_enter_do_not) {
    start({"7000", "--until-key"});
    const std::string window = shown_window();
    ASSERT_NE(window, "") << last_seen_;
    for (const char *key : {"shift", "ctrl", "alt", "Shift_R", "alt+Return"}) {
        ASSERT_TRUE(send_key(window, key)) << key;
        usleep(300000);
        ASSERT_TRUE(still_running()) << key << " was taken for a key press";
    }
    // (The switch itself needs a window manager: test_e2e_wm, under openbox.)
    ASSERT_TRUE(send_key(window, "x"));
    const child_result r = finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ended by a key\n");
    EXPECT_LT(r.seconds, 30);
}

TEST_F(host_display, ctrl_c_ctrl_break_and_sigterm_end_it_with_status_255_and_the_signal_named) {
    struct {
        const char *how;
        const char *message;
    } const cases[] = {{"ctrl+c", "Exiting due to signal SIGINT\n"},
                       {"ctrl+Pause", "Exiting due to signal SIGINT\n"}, // Ctrl+Break
                       {"sigterm", "Exiting due to signal SIGTERM\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        start({"7000", "--until-key"}); // a Ctrl+C taken as a key would end it with status 0
        const std::string window = shown_window();
        ASSERT_NE(window, "") << last_seen_;
        if (std::string(c.how) == "sigterm")
            kill(child_.pid(), SIGTERM);
        else
            ASSERT_TRUE(send_key(window, c.how));
        const child_result r = finish();
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_LT(r.seconds, 30);
        EXPECT_TRUE(find_window("^multimeedio$", 0).empty());
    }
}

// The window's icon as the window manager reads it: width, height, then ARGB pixels.
std::vector<uint32_t> window_icon(const std::string &window) {
    const child_result r = run_child(
        {"xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+", "_NET_WM_ICON"});
    std::vector<uint32_t> values;
    const size_t at = r.out.find('=');
    if (r.status != 0 || at == std::string::npos) return values;
    std::istringstream in(r.out.substr(at + 1));
    for (std::string item; std::getline(in, item, ',');)
        values.push_back(uint32_t(std::stoul(item)));
    return values;
}

TEST_F(host_display, the_window_carries_the_desktop_icon) {
    start({"7000", "--until-key"});
    const std::string window = shown_window();
    ASSERT_NE(window, "") << last_seen_;
    const std::vector<uint32_t> icon = window_icon(window);

    // The 32 x 32 one of the icons make install puts in the hicolor theme.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, MM_DESKTOP_ICON_32));
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr));
    ASSERT_EQ(icon.size(), 2 + 32 * 32u);
    EXPECT_EQ(icon[0], 32u);
    EXPECT_EQ(icon[1], 32u);
    int opaque = 0;
    for (int i = 0; i < 32 * 32; i++) {
        const uint8_t *p = &rgba[size_t(i) * 4];
        const uint32_t want =
            p[3] == 0 ? 0
                      : uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        const uint32_t got = p[3] == 0 ? icon[2 + i] & 0xFF000000u : icon[2 + i];
        EXPECT_EQ(got, want) << "pixel (" << i % 32 << ", " << i / 32 << ")";
        opaque += p[3] != 0;
    }
    EXPECT_GT(opaque, 31 * 31 - 1); // the emblem, not an empty picture
    ASSERT_TRUE(send_key(window, "x"));
    EXPECT_EQ(finish().status, 0);
}

// Bare Xvfb: no window manager grants the full screen the show asks for, so its window keeps
// the size it was made with while SDL takes it for the screen's.
class full_screen_not_granted : public desktop_show {
  protected:
    full_screen_not_granted() : desktop_show("bare") {}
};

TEST_F(full_screen_not_granted, the_window_shows_the_whole_frame_at_4_3) {
    // Drawn on the CPU into the window's surface, and through two of SDL's renderers.
    for (const std::string driver : {"", "software", "opengl"}) {
        SCOPED_TRACE("SDL_RENDER_DRIVER=" + driver);
        start({"SDL_RENDER_DRIVER=" + driver});
        ASSERT_NE(window_, "");
        EXPECT_EQ(mismatches_when_shown(), 0)
            << "in a window of " << map_.win_w << " x " << map_.win_h << ": " << last_;
        rgb_image img;
        ASSERT_TRUE(grab_screen(img));
        EXPECT_LT(map_.win_w, img.width) << "the window was enlarged after all";
        ASSERT_TRUE(send_key(window_, "space"));
        const child_result r = finish();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, closing_line);
    }
}

// A user's sound set-up of its own: a HOME whose ALSA configuration says `default`, a PulseAudio
// client that does not start a server itself, and a runtime folder where no server listens.
std::vector<std::string> own_sound_setup(const std::string &dir, const std::string &asoundrc) {
    std::filesystem::create_directories(dir + "/home/.config/pulse");
    std::filesystem::create_directories(dir + "/run");
    std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all);
    write_bytes(dir + "/home/.asoundrc", {asoundrc.begin(), asoundrc.end()});
    const std::string client = "autospawn = no\n";
    write_bytes(dir + "/home/.config/pulse/client.conf", {client.begin(), client.end()});
    return {"HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + dir + "/run", "PULSE_SERVER="};
}

// A display number no X server has taken.
std::string free_display() {
    for (int n = 4093;; n--)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return ":" + std::to_string(n);
}

// Each real cause a new user meets: the show ends at once with status 1, nothing on standard
// output, and one line on standard error (ALSA's own lines folded into it) that names the
// cause and what to try; nothing of it is left behind.
TEST(cannot_start, each_cause_ends_at_once_with_status_1_and_one_line_naming_it) {
    struct row {
        const char *name;
        std::vector<std::string> (*env)(const std::string &dir);
        std::vector<std::string> says; // all in the one line
    };
    const row rows[] = {
        {"no DISPLAY",
         [](const std::string &) { return std::vector<std::string>{"DISPLAY="}; },
         {"multimeedio: no display: DISPLAY is not set", "make render"}},
        {"a DISPLAY no server answers at",
         [](const std::string &) { return std::vector<std::string>{"DISPLAY=" + free_display()}; },
         {"multimeedio: no display: no X server answers at DISPLAY=:", "make render"}},
        // The X server answers, but SDL has no video driver by that name.
        {"SDL without its video driver",
         [](const std::string &) {
             return std::vector<std::string>{"SDL_VIDEODRIVER=nonexistent"};
         },
         {"multimeedio: no display: ", "nonexistent", "make render"}},
        {"no sound server running",
         [](const std::string &dir) {
             return own_sound_setup(dir,
                                    "pcm.!default { type pulse }\nctl.!default { type pulse }\n");
         },
         {"multimeedio: no sound device: ALSA's device \"default\" did not open (Connection "
          "refused",
          "sound server"}},
        {"ALSA's default names no device",
         [](const std::string &dir) {
             return own_sound_setup(dir, "pcm.!default \"nosuchpcm\"\n");
         },
         {"multimeedio: no sound device: ALSA's device \"default\" did not open (",
          "Unknown PCM nosuchpcm", "asoundrc"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string dir = write_held_show("cannot-start", still_position);
        child_options o;
        o.cwd = dir;
        o.env = r.env(dir);
        o.timeout_s = 30;
        child_process c = spawn_child({MM_EXE}, o);
        const child_result res = wait_child(c);
        EXPECT_EQ(res.status, 1) << res.err;
        EXPECT_FALSE(res.timed_out);
        EXPECT_LT(res.seconds, 10);
        EXPECT_EQ(res.out, "");
        EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 1) << res.err;
        for (const std::string &part : r.says)
            EXPECT_NE(res.err.find(part), std::string::npos) << res.err;
        // Nothing of it left: no process in its group, no stream on the sound server.
        errno = 0;
        EXPECT_EQ(kill(-c.pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
        const bool pulse = sound_path_through_pulse();
        const child_result streams =
            run_child(pulse ? std::vector<std::string>{"pactl", "list", "sink-inputs"}
                            : std::vector<std::string>{"pw-dump"});
        EXPECT_EQ(streams.status, 0);
        const std::string pid = std::to_string(c.pid);
        const std::string its_stream = pulse ? "application.process.id = \"" + pid + "\""
                                             : "\"application.process.id\": " + pid + ",";
        EXPECT_EQ(streams.out.find(its_stream), std::string::npos) << streams.out;
        std::filesystem::remove_all(dir);
    }
}

TEST(make_run, says_so_before_starting_where_no_display_answers) {
    for (const char *display : {"DISPLAY=", "DISPLAY=:4093"}) {
        SCOPED_TRACE(display);
        child_options o;
        o.env = {display, "WAYLAND_DISPLAY=", "MAKEFLAGS=", "MAKELEVEL="};
        o.timeout_s = 60;
        const child_result r = run_child({"make", "-s", "-C", MM_SOURCE_DIR, "run"}, o);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out, "");
        // Its line, then make's own about the failed target.
        const std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_EQ(first.rfind("make run: no display", 0), 0u) << r.err;
        EXPECT_NE(first.find("make render"), std::string::npos) << r.err;
        EXPECT_LT(r.seconds, 20) << "it built first";
    }
}

} // namespace
