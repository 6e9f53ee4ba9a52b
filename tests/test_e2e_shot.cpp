// The screenshot key as a user presses it: the show held on a still in a real window, Print
// Screen, Ctrl+F5 and Shift+Print Screen sent to it, and what lands in the pictures folder held
// to the render's frame of that still and to the window's picture; the show plays on. And the
// whole-number fit on the screen.
#include "child.h"
#include "desktop.h"
#include "desktop_show.h"
#include "media.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <png.h>
#include <set>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct rgb_file {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Any PNG as 8-bit RGB.
rgb_file read_rgb(const std::string &path) {
    rgb_file f;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return f;
    image.format = PNG_FORMAT_RGB;
    f.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, f.rgb.data(), 0, nullptr)) return {};
    f.width = int(image.width);
    f.height = int(image.height);
    return f;
}

class screenshot_key : public desktop_show {
  protected:
    screenshot_key() : desktop_show("bare") {}
    void SetUp() override {
        desktop_show::SetUp();
        pictures_ = make_scratch_dir("pictures");
    }
    void TearDown() override {
        desktop_show::TearDown();
        fs::remove_all(pictures_);
    }

    // Press the key and wait for the one new file it saves.
    std::string shot(const std::string &key) {
        std::set<std::string> before;
        for (const auto &e : fs::directory_iterator(pictures_)) before.insert(e.path());
        if (!send_key(window_, key)) return "";
        for (int i = 0; i < 100; i++) {
            for (const auto &e : fs::directory_iterator(pictures_))
                if (!before.count(e.path())) {
                    usleep(200000); // written whole by now: it is 64 KB
                    return e.path();
                }
            usleep(100000);
        }
        return "";
    }

    // The window's picture on the screen, each pixel as it is, against the scaled shot.
    int screen_mismatches(const rgb_file &f, int x0, int y0, std::string &first) {
        rgb_image img;
        if (!grab_screen(img)) return -1;
        int bad = 0;
        for (int y = 0; y < f.height; y++)
            for (int x = 0; x < f.width; x++)
                if (img.at(x0 + x, y0 + y) != f.at(x, y) && bad++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        return bad;
    }

    // Waits until the screen shows the frame in the view m; the mismatches of the last look.
    int mismatches_when_shown_in(const view_map &m) {
        int bad = 64000;
        for (int i = 0; i < 60 && bad > 0; i++) {
            rgb_image img;
            if (!grab_screen(img)) break;
            bad = frame_mismatches(img, m, frame_, &last_);
            if (bad > 0) usleep(100000);
        }
        return bad;
    }

    std::string pictures_;
};

TEST_F(screenshot_key, saves_the_frame_on_the_screen_as_the_render_draws_it_and_the_show_goes_on) {
    start({"MULTIMEEDIO_WINDOW=800x500", "XDG_PICTURES_DIR=" + pictures_});
    ASSERT_NE(window_, "");
    ASSERT_EQ(mismatches_when_shown(), 0) << last_;

    std::vector<std::string> saved;
    for (const char *key : {"Print", "ctrl+F5"}) {
        SCOPED_TRACE(key);
        const std::string path = shot(key);
        ASSERT_NE(path, "") << "nothing saved";
        saved.push_back(path);
        const png_frame f = read_png(path); // 320 x 200, indexed
        ASSERT_EQ(f.pixels.size(), 64000u);
        int bad = 0;
        for (int i = 0; i < 64000; i++) {
            const uint8_t *c = &f.plte[f.pixels[size_t(i)] * 3];
            bad += (uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]) != frame_[size_t(i)];
        }
        EXPECT_EQ(bad, 0) << "pixels unlike the render's frame";
        EXPECT_TRUE(still_running()) << "the key ended the show";
    }
    // Two in the same second or not, two files.
    EXPECT_NE(saved[0], saved[1]);

    // As the window shows it: 4:3 in the window's 800 x 500, bars either side.
    const std::string path = shot("shift+Print");
    ASSERT_NE(path, "") << "nothing saved";
    saved.push_back(path);
    const rgb_file scaled = read_rgb(path);
    EXPECT_EQ(scaled.width, 667);
    EXPECT_EQ(scaled.height, 500);
    std::string first;
    EXPECT_EQ(screen_mismatches(scaled, map_.win_x + 66, map_.win_y, first), 0)
        << "unlike the screen, first at " << first;
    EXPECT_TRUE(still_running()) << "the key ended the show";

    ASSERT_TRUE(send_key(window_, "space"));
    const child_result r = finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, closing_line);
    std::string lines;
    for (const std::string &p : saved) lines += "multimeedio: screenshot saved: " + p + "\n";
    EXPECT_NE(r.err.find(lines), std::string::npos) << r.err;
}

TEST_F(screenshot_key, the_integer_fit_shows_each_frame_pixel_as_a_whole_block) {
    // Drawn on the CPU into the window's surface, and through two of SDL's renderers.
    for (const std::string driver : {"", "software", "opengl"}) {
        SCOPED_TRACE("SDL_RENDER_DRIVER=" + driver);
        start({"MULTIMEEDIO_WINDOW=960x720", "MULTIMEEDIO_SCALE=integer",
               "XDG_PICTURES_DIR=" + pictures_, "SDL_RENDER_DRIVER=" + driver});
        ASSERT_NE(window_, "");
        ASSERT_TRUE(map_.find(window_));
        // 3 x 3 blocks: 960 x 600 between bars 60 high.
        map_.x0 = map_.win_x;
        map_.y0 = map_.win_y + 60;
        map_.w = 960;
        map_.h = 600;
        ASSERT_EQ(mismatches_when_shown_in(map_), 0) << last_;

        const std::string path = shot("shift+Print");
        ASSERT_NE(path, "") << "nothing saved";
        const rgb_file scaled = read_rgb(path);
        ASSERT_EQ(scaled.width, 960);
        ASSERT_EQ(scaled.height, 600);
        int bad = 0;
        for (int y = 0; y < 600; y++)
            for (int x = 0; x < 960; x++)
                bad += scaled.at(x, y) != frame_[size_t(y / 3) * 320 + size_t(x / 3)];
        EXPECT_EQ(bad, 0) << "the shot is not the frame in 3 x 3 blocks";
        std::string first;
        EXPECT_EQ(screen_mismatches(scaled, map_.win_x, map_.win_y + 60, first), 0)
            << "the screen is not the frame in 3 x 3 blocks, first at " << first;
        rgb_image img;
        ASSERT_TRUE(grab_screen(img));
        for (const int y : {map_.win_y, map_.win_y + 59, map_.win_y + 660, map_.win_y + 719})
            EXPECT_EQ(img.at(map_.win_x + 480, y), 0u) << "no black border at row " << y;

        ASSERT_TRUE(send_key(window_, "space"));
        const child_result r = finish();
        EXPECT_EQ(r.status, 0) << r.err;
        fs::remove(path);
    }
}

} // namespace
