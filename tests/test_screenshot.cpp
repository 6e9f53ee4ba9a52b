// The screenshot's parts: the pictures folder found as xdg-user-dir finds it, the file it goes
// to (named for the time, never over another), and the PNG (the render's indexed frame, or the
// window's fit in RGB).
#include "platform/host/dac_convert.h"
#include "platform/host/screenshot.h"

#include "child.h"
#include "media.h"
#include "pcx_writer.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <png.h>

namespace {

namespace fs = std::filesystem;

class screenshot_files : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir("shot");
        home_ = dir_ + "/home";
        fs::create_directories(home_ + "/.config");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void config(const std::string &folder, const std::string &text) {
        fs::create_directories(folder);
        ASSERT_TRUE(write_bytes(folder + "/user-dirs.dirs", {text.begin(), text.end()}));
    }

    std::string dir_, home_;
};

TEST_F(screenshot_files, the_pictures_folder_is_found_as_xdg_user_dir_finds_it) {
    fs::create_directories(home_ + "/Bilder");
    fs::create_directories(home_ + "/say \"cheese\" $1");
    fs::create_directories(dir_ + "/elsewhere");
    const std::string own_config = dir_ + "/config", elsewhere = dir_ + "/elsewhere";
    config(own_config, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    // tool: xdg-user-dir says the same. It does not look whether the folder is there, reads
    // any line the shell takes, and its echo splits and unquotes a name again.
    const struct {
        const char *what;
        std::string file; // in home/.config, or "" for none
        const char *config_home;
        const char *env;
        std::string want;
        bool tool;
    } cases[] = {
        {"no file, no variable", "", nullptr, nullptr, home_, true},
        {"under $HOME", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", nullptr, nullptr, home_ + "/Bilder",
         true},
        {"absolute", "XDG_PICTURES_DIR=\"" + elsewhere + "\"\n", nullptr, nullptr, elsewhere, true},
        {"escaped for the shell", "XDG_PICTURES_DIR=\"$HOME/say \\\"cheese\\\" \\$1\"\n", nullptr,
         nullptr, home_ + "/say \"cheese\" $1", false},
        {"among others, after a comment",
         "# XDG_PICTURES_DIR=\"$HOME/nowhere\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "  XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         nullptr, nullptr, home_ + "/Bilder", true},
        {"the last of two", "XDG_PICTURES_DIR=\"$HOME\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
         nullptr, nullptr, home_ + "/Bilder", true},
        {"a folder not there", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", nullptr, nullptr, home_,
         false},
        {"a form the file may not have", "XDG_PICTURES_DIR=$HOME/Bilder\n", nullptr, nullptr, home_,
         false},
        {"not $HOME", "XDG_PICTURES_DIR=\"$HOMEBilder\"\n", nullptr, nullptr, home_, true},
        {"an empty variable", "", nullptr, "", home_, true},
        {"the variable alone", "", nullptr, elsewhere.c_str(), elsewhere, true},
        {"the file over the variable", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", nullptr,
         elsewhere.c_str(), home_ + "/Bilder", true},
        {"XDG_CONFIG_HOME's file, not ~/.config's", "", own_config.c_str(), nullptr,
         home_ + "/Bilder", true},
        {"XDG_CONFIG_HOME's file alone", "XDG_PICTURES_DIR=\"" + elsewhere + "\"\n",
         own_config.c_str(), nullptr, home_ + "/Bilder", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(home_ + "/.config/user-dirs.dirs");
        if (!c.file.empty()) config(home_ + "/.config", c.file);
        EXPECT_EQ(screenshot_folder(home_.c_str(), c.config_home, c.env), c.want);
        if (!c.tool) continue;
        child_options o;
        o.env = {"HOME=" + home_,
                 "XDG_CONFIG_HOME=" + std::string(c.config_home ? c.config_home : ""),
                 "XDG_PICTURES_DIR=" + std::string(c.env ? c.env : "")};
        const child_result r = run_child({"xdg-user-dir", "PICTURES"}, o);
        ASSERT_EQ(r.status, 0) << "xdg-user-dir (xdg-user-dirs) " << r.err;
        EXPECT_EQ(r.out, c.want + "\n");
    }
}

// A frame of a few colours: index (x / 40 + y / 25) % 8, entry i of the DAC (i*9, 63-i*9, i*4).
screenshot_frame test_frame() {
    screenshot_frame f;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) f.vram[y * 320 + x] = uint8_t((x / 40 + y / 25) % 8);
    for (int i = 0; i < 256; i++) {
        f.dac[i * 3] = uint8_t(i * 9 & 63);
        f.dac[i * 3 + 1] = uint8_t((63 - i * 9) & 63);
        f.dac[i * 3 + 2] = uint8_t(i * 4 & 63);
    }
    return f;
}

TEST_F(screenshot_files, each_shot_is_a_new_file_named_for_the_time) {
    const screenshot_frame card = test_frame();
    screenshot_frame scaled = test_frame();
    scaled.scaled_w = 960;
    scaled.scaled_h = 600;
    const std::vector<uint8_t> png = {1, 2, 3};
    tm t{};
    t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 26, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7;
    t.tm_isdst = -1;
    const time_t when = mktime(&t);
    const std::string base = home_ + "/multimeedio-2026-12-26-090507";
    // Somebody's file under the first name is kept as it is.
    ASSERT_TRUE(write_bytes(base + ".png", {'m', 'i', 'n', 'e'}));
    EXPECT_EQ(screenshot_save(home_, when, card, png), base + "-2.png");
    EXPECT_EQ(screenshot_save(home_, when, card, png), base + "-3.png");
    EXPECT_EQ(screenshot_save(home_, when, scaled, png), base + "-960x600.png");
    EXPECT_EQ(read_file(base + ".png"), "mine");
    EXPECT_EQ(read_file(base + "-3.png"), "\1\2\3");

    // A folder that cannot take it: nothing saved, and the reason.
    errno = 0;
    EXPECT_EQ(screenshot_save(base + ".png", when, card, png), "");
    EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(screenshot_files, the_card_frame_is_the_renders_png_and_the_scaled_one_its_fit) {
    const screenshot_frame f = test_frame();
    std::vector<uint8_t> png;
    ASSERT_TRUE(screenshot_encode(f, png));
    ASSERT_TRUE(write_bytes(dir_ + "/card.png", png));
    const png_frame card = read_png(dir_ + "/card.png");
    EXPECT_TRUE(std::equal(card.pixels.begin(), card.pixels.end(), f.vram));
    for (int i = 0; i < 768; i++) ASSERT_EQ(card.plte[i], dac_convert_level(f.dac[i])) << i;

    // 3 x 3 blocks (the integer fit of 960 x 720), and a fit with blends (the sharp one of
    // 960 x 600 is 800 x 600): the blocks' pixels exactly, the blends between their colours.
    for (const int w : {960, 800}) {
        SCOPED_TRACE(w);
        screenshot_frame s = test_frame();
        s.scaled_w = w;
        s.scaled_h = 600;
        ASSERT_TRUE(screenshot_encode(s, png));
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
        EXPECT_EQ(image.width, png_uint_32(w));
        EXPECT_EQ(image.height, 600u);
        EXPECT_EQ(image.format, png_uint_32(PNG_FORMAT_RGB));
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
        int exact = 0;
        for (int y = 0; y < 600; y++) {
            for (int x = 0; x < w; x++) {
                const uint8_t index = f.vram[(y / 3) * 320 + x * 320 / w];
                const uint8_t *got = &rgb[(size_t(y) * w + x) * 3];
                bool same = true;
                for (int k = 0; k < 3; k++)
                    same = same && got[k] == dac_convert_level(f.dac[index * 3 + k]);
                exact += same;
                if (w == 960) {
                    ASSERT_TRUE(same) << x << ", " << y;
                }
            }
        }
        // Blocks 40 frame pixels wide at 2.5 output pixels each: a blend at most at each edge.
        if (w == 800) {
            EXPECT_GT(exact, 800 * 600 * 9 / 10);
        }
    }
}

} // namespace
