// In-process scene tests: the virtual clock, the test host, a scratch show folder made with the
// PCX writer, and the show state loaded as the program loads it.
#pragma once
#include "child.h"
#include "display/screen.h"
#include "pcx_writer.h"
#include "platform/machine/card.h"
#include "platform/machine/refresh.h"
#include "power_on.h"
#include "show/show.h"
#include "show/show_state.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

// A picture whose every row differs and every 8-bit index appears, so shifts and samples show.
inline std::vector<uint8_t> pattern_picture(int seed) {
    std::vector<uint8_t> p(64000);
    for (int i = 0; i < 64000; i++) p[i] = uint8_t((i * 7 + (i / 320) * 13 + seed * 31) & 0xFF);
    return p;
}

// A palette whose 256 entries all differ (8-bit levels, as a file stores them).
inline std::array<uint8_t, 768> distinct_palette_rgb8() {
    std::array<uint8_t, 768> pal{};
    for (int i = 0; i < 256; i++) {
        pal[i * 3 + 0] = uint8_t((i & 0x3F) << 2);
        pal[i * 3 + 1] = uint8_t((i >> 6) << 4 | 2 << 2);
        pal[i * 3 + 2] = uint8_t((255 - i) & 0xFC);
    }
    return pal;
}

class scene_test : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = make_scratch_dir("scenes");
        const auto pal = distinct_palette_rgb8();
        for (int i = 1; i <= 7; i++) {
            pictures_[i] = pattern_picture(i);
            ASSERT_TRUE(write_bytes(dir_ + "/GFX/i" + std::to_string(i) + ".PCX",
                                    pcx_encode(pictures_[i].data(), 320, 200, pal.data())));
        }
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);

        power_on();
        show_ = std::make_unique<show_state>();
        show_begin(*show_);
        show_load_pictures(*show_);
        vga_set_mode(0x13);
    }

    void TearDown() override {
        std::filesystem::current_path(old_cwd_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Let the next refresh be scanned and handed to the host, and return the newest frame.
    const test_frame &frame_now() {
        card_sleep_until_ns(refresh_scan_start_ns(refresh_scan_at(clock_now_ns()) + 1));
        return test_host_frames().back();
    }

    show_state &show() { return *show_; }
    const std::vector<uint8_t> &file_picture(int i) { return pictures_[i]; }

  private:
    std::string dir_;
    std::filesystem::path old_cwd_;
    std::unique_ptr<show_state> show_;
    std::array<std::vector<uint8_t>, 8> pictures_;
};
