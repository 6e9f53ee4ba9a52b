// The real program as a user runs it: a window under the test display, the real sound device,
// keys sent to the window, and what the screen showed.
#include "child.h"
#include "desktop.h"
#include "pcx_writer.h"
#include "show_writer.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

namespace {

// Runs the built program as a child process in a chosen folder and judges it by exit status,
// standard output, standard error and running time. A show that must end by itself or fail goes
// through one blocking run. One that needs a key, a deleted file or screenshots is spawned, its
// window is found, the test acts on it, and only then is the child waited for. Scenes are
// recognised by mapping emulated pixels onto a screenshot and comparing a few of them with the
// test palette. Timing limits are computed from the module's entry length, so they follow the
// module a test builds.
const std::string closing_line = "multimeedio. vuosien taakse.\n";
// Both failure messages are expected on standard output, and the tests compare that output whole.
// Any extra text, or a missing newline, therefore fails a test just as a wrong message does.
const std::string picture_message = "Virhe PCX-tiedoston avauksessa: Tiedostoa ei löydy!\n";
const std::string palette_message =
    "Virhe PCX-tiedoston palettia luettaessa: Tiedostoa ei löydy!\n";

// The fixed window size keeps runs comparable. The default limit of 60 s suits the short test
// modules; the bundled show needs a longer one and passes its own.
child_options in_show(const std::string &dir, double timeout_s = 60) {
    child_options o;
    o.cwd = dir;
    o.env = {"MULTIMEEDIO_WINDOW=640x400"};
    o.timeout_s = timeout_s;
    return o;
}

// The module is written as it stands at this call, so a test that edits patterns must do so first.
std::string show_dir(const std::string &name, const xm::module &m) {
    const std::string dir = make_scratch_dir(name);
    write_test_show(dir, m);
    return dir;
}

// Where an emulated pixel's centre lies on the screen: 320 x 200 fitted into the window at 4:3.
struct screen_map {
    int x0 = 0, y0 = 0;
    double w = 0, h = 0;
    // Gives false and leaves the map unchanged when the window has no geometry. It must succeed
    // before at() is used, since a width and height of zero would send every pixel to the same
    // corner.
    bool find(const std::string &window) {
        int wx, wy, ww, wh;
        if (!window_geometry(window, wx, wy, ww, wh)) return false;
        // The tighter side decides the fit. For 640 x 400 the width is min(640, 533.3) = 533.3 and
        // the height 400, so the picture starts int(106.7 / 2) = 53 pixels in from the left and 0
        // from the top.
        w = std::min(double(ww), wh * 4.0 / 3.0);
        h = w * 3.0 / 4.0;
        x0 = wx + int((ww - w) / 2);
        y0 = wy + int((wh - h) / 2);
        return true;
    }
    // Adding a half samples the middle of the enlarged pixel, away from edges where neighbours may
    // blend. In a 640 x 400 window, pixel (80, 100) is read int(80.5 * 533.3 / 320) = 134 to the
    // right and int(100.5 * 2) = 201 down.
    uint32_t at(const rgb_image &img, int x, int y) const {
        return img.at(x0 + int((x + 0.5) * w / 320), y0 + int((y + 0.5) * h / 200));
    }
};

// A test palette colour as the screen shows it: 8-bit level to 6-bit DAC level and back.
uint32_t shown(int index) {
    const auto pal = test_palette_rgb8();
    uint32_t c = 0;
    for (int k = 0; k < 3; k++) {
        // Dropping two bits gives a level of 0 to 63, and the added 31 rounds the way back to the
        // nearest value. A level of 200 becomes 50 and is shown as (12750 + 31) / 63 = 202, while
        // 255 becomes 63 and returns to 255.
        const int v = pal[index * 3 + k] >> 2;
        c = c << 8 | uint32_t((v * 255 + 31) / 63);
    }
    return c;
}

// Compares each 8-bit channel by itself, so differences do not add up: 0x80 against 0x88 still
// passes, 0x89 does not. The channels are turned into int first, because an unsigned difference
// would wrap below zero.
bool near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 8) return false;
    return true;
}

// Which scene a screenshot shows, from a few pixels of the test pictures.
std::string classify(const rgb_image &img, const screen_map &m) {
    const uint32_t left = m.at(img, 80, 100);
    // The first match wins, so the order matters: the three effect scenes are tried before the
    // plain pictures, which are told by a single pixel.
    if (near(m.at(img, 60, 30), shown(8)) && near(m.at(img, 250, 150), shown(0))) return "zoom";
    if (near(m.at(img, 20, 100), shown(4)) && near(m.at(img, 100, 130), shown(3))) return "jitter";
    if (near(m.at(img, 80, 150), shown(5))) return "smear";
    // A plain picture n is known by palette colour n in its left half.
    for (int n : {2, 4, 6, 7})
        if (near(left, shown(n))) return std::string(1, 'i').append(std::to_string(n));
    // An empty name means the frame fits no scene, as one caught between two scenes may;
    // watch_scenes skips it.
    return "";
}

// Screenshots of the window every so often while the child runs: the scenes seen, in order.
std::vector<std::string> watch_scenes(const std::string &window, child_process &c,
                                      std::vector<uint32_t> *right_half_of_i4 = nullptr) {
    std::vector<std::string> seen;
    screen_map map;
    // The geometry is read anew for each screenshot, so a moved window is still sampled correctly.
    // An exited child keeps its pid until it is waited for and still answers signal 0, so the
    // failing window lookup also ends the loop.
    while (kill(c.pid, 0) == 0 && map.find(window)) {
        rgb_image img;
        if (!grab_screen(img)) break;
        const std::string scene = classify(img, map);
        // Taken on every screenshot of picture 4, repeats included, because the caller looks for a
        // colour that changes while the scene name stays the same.
        if (scene == "i4" && right_half_of_i4) right_half_of_i4->push_back(map.at(img, 240, 100));
        // Only a change of scene is recorded. Unrecognised frames leave the list alone, so zoom,
        // nothing, zoom counts once, but a scene that comes back after another is listed again.
        if (!scene.empty() && (seen.empty() || seen.back() != scene)) seen.push_back(scene);
    }
    return seen;
}

TEST(show, ends_by_itself_when_the_song_reaches_entry_seven) {
    const xm::module m = test_module(8);
    const std::string dir = show_dir("end", m);
    const child_result r = run_child({MM_EXE}, in_show(dir));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(closing_line, r.out);
    // Seven entries play before position 7 is reached, plus start-up.
    EXPECT_GT(r.seconds, 7 * entry_seconds(m));
    // The extra 3 s allow for start-up and closing; a show that missed the end and began another
    // round would have to fit inside them to go unnoticed.
    EXPECT_LT(r.seconds, 7 * entry_seconds(m) + 3.0);
}

TEST(show, seven_entries_loop_until_a_key) {
    // With seven entries the positions run from 0 to 6, so the song wraps before reaching position
    // 7, which would end the show.
    const xm::module m = test_module(7);
    const std::string dir = show_dir("loop", m);
    child_process c = spawn_child({MM_EXE}, in_show(dir));
    const std::string window = find_window("multimeedio", 10);
    ASSERT_FALSE(window.empty());
    sleep(3); // more than one round of the song
    EXPECT_EQ(0, kill(c.pid, 0)) << "still running";
    EXPECT_TRUE(send_key(window, "space"));
    const child_result r = wait_child(c);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(closing_line, r.out);
    EXPECT_GT(r.seconds, 3.0);
}

TEST(show, a_jump_past_seven_spins_until_a_key) {
    // Ten entries make 9 a valid target. Each jump sits on its pattern's last row, so entry 6
    // plays in full and the position then goes from 6 straight to 9, never touching 7.
    xm::module m = test_module(10);
    // Entry 6 jumps to entry 9, which jumps to itself.
    m.patterns[6].at(m.patterns[6].rows - 1, 1, m.channels) = {0, 0, 0, 0x0B, 9};
    m.patterns[9].at(m.patterns[9].rows - 1, 1, m.channels) = {0, 0, 0, 0x0B, 9};
    const std::string dir = show_dir("jump", m);
    child_process c = spawn_child({MM_EXE}, in_show(dir));
    const std::string window = find_window("multimeedio", 10);
    ASSERT_FALSE(window.empty());
    // Entries 0 to 6 take seven lengths and the eighth reaches into entry 9. The added second
    // always outweighs the fraction that int drops, so the sleep is never shorter than eight
    // entries.
    sleep(1 + int(8 * entry_seconds(m)));
    EXPECT_EQ(0, kill(c.pid, 0)) << "still running at entry 9";
    // The loop spins without a scene: the last frame stays (picture 7).
    screen_map map;
    rgb_image img;
    ASSERT_TRUE(map.find(window) && grab_screen(img));
    EXPECT_EQ("i7", classify(img, map));
    EXPECT_TRUE(send_key(window, "Escape"));
    const child_result r = wait_child(c);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(closing_line, r.out);
}

TEST(show, a_key_at_once_ends_the_show_in_its_first_scene) {
    const xm::module m = test_module(8, 64); // entry 0 lasts 3.8 s
    const std::string dir = show_dir("startkey", m);
    child_process c = spawn_child({MM_EXE}, in_show(dir));
    const std::string window = find_window("multimeedio", 10);
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(send_key(window, "a"));
    const child_result r = wait_child(c);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(closing_line, r.out);
    // Ending sooner than one entry lasts proves that the key was obeyed within the first scene and
    // not at the next change of entry. The long 64-row entry leaves room for start-up and the
    // window search.
    EXPECT_LT(r.seconds, entry_seconds(m));
}

TEST(show, failures_end_with_their_message_and_status) {
    struct row {
        const char *name;
        void (*spoil)(const std::string &dir);
        std::vector<std::string> env;
        std::string out;
    };
    namespace fs = std::filesystem;
    // Module, display and sound failures leave standard output empty, while picture failures print
    // their message there. Standard error is shown when a status is wrong but is not compared.
    const row rows[] = {
        {"missing module", [](const std::string &d) { fs::remove(d + "/iso.xm"); }, {}, ""},
        {"garbage module",
         [](const std::string &d) { write_bytes(d + "/iso.xm", std::vector<uint8_t>(5000, 0x5A)); },
         {},
         ""},
        {"empty module", [](const std::string &d) { write_bytes(d + "/iso.xm", {}); }, {}, ""},
        {"missing palette",
         [](const std::string &d) { fs::remove(d + "/GFX/i1.PCX"); },
         {},
         palette_message},
        {"missing i5",
         [](const std::string &d) { fs::remove(d + "/GFX/i5.PCX"); },
         {},
         picture_message},
        {"i3 is a folder",
         [](const std::string &d) {
             // The file has to go first, since a directory cannot be created under a name that a
             // file holds.
             fs::remove(d + "/GFX/i3.PCX");
             fs::create_directory(d + "/GFX/i3.PCX");
         },
         {},
         picture_message},
        {"no display", [](const std::string &) {}, {"DISPLAY="}, ""},
        // The sound server is gone, through whichever plug-in the sound path has.
        {"no sound device",
         [](const std::string &) {},
         {"PULSE_SERVER=unix:/nonexistent", "PIPEWIRE_REMOTE=/nonexistent"},
         ""},
    };
    for (const row &r : rows) {
        // The show is written anew for each row, so one row's damage cannot carry over into the
        // next.
        const std::string dir = show_dir("fail", test_module(8));
        r.spoil(dir);
        child_options o = in_show(dir, 30);
        o.env.insert(o.env.end(), r.env.begin(), r.env.end());
        const child_result res = run_child({MM_EXE}, o);
        EXPECT_EQ(1, res.status) << r.name << "\n" << res.err;
        EXPECT_EQ(r.out, res.out) << r.name;
        EXPECT_FALSE(res.timed_out) << r.name;
    }
}

TEST(show, ctrl_c_ends_with_status_255) {
    const xm::module m = test_module(7);
    const std::string dir = show_dir("ctrlc", m);
    child_process c = spawn_child({MM_EXE}, in_show(dir));
    const std::string window = find_window("multimeedio", 10);
    ASSERT_FALSE(window.empty());
    usleep(500000);
    // The interrupt arrives as a key press in the window, not as a signal sent by the test, yet it
    // must end the show the way SIGINT does: status 255 and no closing line.
    EXPECT_TRUE(send_key(window, "ctrl+c"));
    const child_result r = wait_child(c);
    EXPECT_EQ(255, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Shutting down Allegro")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("SIGINT")) << r.err;
    EXPECT_EQ("", r.out);
}

TEST(show, runs_all_seven_scenes_in_order) {
    // Entries of 24 rows hold each scene long enough for several screenshots. The eighth entry
    // lets the show end by itself, which is what stops watch_scenes.
    const xm::module m = test_module(8, 24);
    const std::string dir = show_dir("scenes", m);
    child_process c = spawn_child({MM_EXE}, in_show(dir));
    const std::string window = find_window("multimeedio", 10);
    ASSERT_FALSE(window.empty());
    std::vector<uint32_t> cycling;
    const std::vector<std::string> seen = watch_scenes(window, c, &cycling);
    const child_result r = wait_child(c);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(closing_line, r.out);
    const std::vector<std::string> expected = {"zoom", "i2", "i4", "jitter", "smear", "i6", "i7"};
    EXPECT_EQ(expected, seen);
    // The right half of picture 4 is one cycling entry: its colour moves on. The first and last
    // screenshot may both show it unrotated: before the cycle palette is set, and in the frame
    // where the next scene has set the base palette but not yet drawn.
    ASSERT_GE(cycling.size(), 2u);
    // A set drops repeats, so two distinct values are enough to prove that the colour moved,
    // however many screenshots were taken.
    const size_t colours = std::set<uint32_t>(cycling.begin(), cycling.end()).size();
    EXPECT_GE(colours, 2u) << cycling.size() << " screenshots of the cycling picture";
}

TEST(show, a_picture_deleted_while_the_show_runs_ends_it_at_its_scene) {
    const xm::module m = test_module(8);
    const std::string dir = show_dir("delete", m);
    child_process c = spawn_child({MM_EXE}, in_show(dir));
    ASSERT_FALSE(find_window("multimeedio", 10).empty());
    // This must happen before entry 6 begins. The show still runs for more than six entries, so
    // picture 7 is opened only when its scene comes, not at start-up.
    std::filesystem::remove(dir + "/GFX/i7.PCX");
    const child_result r = wait_child(c);
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ(picture_message, r.out);
    EXPECT_GT(r.seconds, 6 * entry_seconds(m));
    EXPECT_LT(r.seconds, 7 * entry_seconds(m) + 3.0);
}

} // namespace

namespace {

TEST(show, the_bundled_show_plays_to_its_closing_line) {
    // Seven entries of 64 rows at speed 6 and 125 BPM: 7.68 s each.
    const child_result r = run_child({MM_EXE}, in_show(MM_SOURCE_DIR "/data", 120));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(closing_line, r.out);
    EXPECT_GT(r.seconds, 7 * 7.68);
    EXPECT_LT(r.seconds, 7 * 7.68 + 5.0);
}

} // namespace

namespace {

// The bundled show as the program names it: data/ with every link followed.
std::string bundled_folder() {
    // The expected message holds the resolved path, so a link in the source path would break the
    // comparison without this. It throws if the folder does not exist.
    return std::filesystem::canonical(MM_SOURCE_DIR "/data").string();
}

TEST(show, a_folder_without_the_show_plays_the_bundled_one) {
    const std::string dir = make_scratch_dir("noshow");
    child_process c = spawn_child({MM_EXE}, in_show(dir));
    const std::string window = find_window("multimeedio", 10);
    ASSERT_FALSE(window.empty());
    usleep(500000);
    EXPECT_TRUE(send_key(window, "a"));
    const child_result r = wait_child(c);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(closing_line, r.out);
    const std::string line = "multimeedio: no show in this folder (iso.xm, GFX\\i1.PCX ... "
                             "GFX\\i7.PCX); playing the bundled one in " +
                             bundled_folder() + "\n";
    // Position 0 means the notice is the very first thing on standard error, ahead of anything a
    // library prints.
    EXPECT_EQ(0u, r.err.find(line)) << r.err;
}

TEST(show, a_folder_with_any_of_the_show_files_fails_as_on_dos) {
    namespace fs = std::filesystem;
    struct row {
        const char *name;
        void (*make)(const std::string &dir);
        std::string out;
    };
    // The rows also show the order of loading: with iso.xm present the palette is what fails, and
    // without it the show ends before any picture message. The lower-case gfx/I7.pcx counts as a
    // show file, so names are matched without regard to case.
    const row rows[] = {
        {"only iso.xm",
         [](const std::string &d) { fs::copy_file(MM_SOURCE_DIR "/data/iso.xm", d + "/iso.xm"); },
         palette_message},
        {"only gfx/I7.pcx",
         [](const std::string &d) {
             fs::create_directory(d + "/gfx");
             fs::copy_file(MM_SOURCE_DIR "/data/GFX/i7.PCX", d + "/gfx/I7.pcx");
         },
         ""},
        // A file the show refuses to open still makes the folder its own.
        {"iso.xm a link out of the folder",
         [](const std::string &d) {
             fs::create_symlink(MM_SOURCE_DIR "/data/iso.xm", d + "/iso.xm");
         },
         ""},
    };
    for (const row &r : rows) {
        const std::string dir = make_scratch_dir("someshow");
        r.make(dir);
        const child_result res = run_child({MM_EXE}, in_show(dir, 30));
        EXPECT_EQ(1, res.status) << r.name << "\n" << res.err;
        EXPECT_EQ(r.out, res.out) << r.name;
        // Status 1 alone would not tell whether the program first turned to the bundled show, so
        // the notice's absence is checked as well.
        EXPECT_EQ(std::string::npos, res.err.find("bundled")) << r.name << "\n" << res.err;
    }
}

} // namespace
