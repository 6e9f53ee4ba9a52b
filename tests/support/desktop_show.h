// The show held on one still, launched as from a desktop (full screen), and the screen held to
// the frame the render says it must show there. For the tests of one desktop each
// (MM_DESKTOP); a test skips itself on another.
#pragma once
#include "child.h"
#include "desktop.h"
#include "held_show.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

inline const std::string closing_line = "multimeedio. vuosien taakse.\n";

// The still of picture 2: the song holds at position 1.
inline constexpr int still_position = 1;

class desktop_show : public ::testing::Test {
  protected:
    explicit desktop_show(const char *desktop) : desktop_(desktop) {}

    void SetUp() override {
        if (desktop_name() != desktop_) GTEST_SKIP() << "needs MM_DESKTOP=" << desktop_;
        dir_ = write_held_show("desktop", still_position);
        ASSERT_NE(dir_, "");
        frame_ = rendered_frame(MM_RENDER_EXE, dir_, 3);
        ASSERT_EQ(frame_.size(), 64000u) << "the render gave no frame";
    }
    void TearDown() override {
        child_.stop();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // The show as launched from a desktop: full screen, no size asked for.
    void start(const std::vector<std::string> &env = {}) {
        child_options o;
        o.cwd = dir_;
        o.env = {"MULTIMEEDIO_WINDOW="};
        o.env.insert(o.env.end(), env.begin(), env.end());
        o.timeout_s = 60;
        child_.start({MM_EXE}, o);
        window_ = find_window("^multimeedio$", 15);
    }

    child_result finish() { return child_.finish(); }
    bool still_running() const { return child_.still_running(); }

    // Waits until the window shows the held frame whole, at 4:3 in the window's real
    // rectangle; the mismatches of the last look otherwise, the first of them in last_.
    int mismatches_when_shown() {
        int bad = 64000;
        for (int i = 0; i < 60 && bad > 0; i++) {
            rgb_image img;
            if (!map_.find(window_)) { // SDL makes the window anew for an OpenGL renderer
                window_ = find_window("^multimeedio$", 1);
                continue;
            }
            if (!grab_screen(img)) break;
            bad = frame_mismatches(img, map_, frame_, &last_);
            if (bad > 0) usleep(100000);
        }
        return bad;
    }

    // The window covers the screen, and the frame fills it at 4:3.
    void expect_full_screen() {
        EXPECT_EQ(mismatches_when_shown(), 0) << last_;
        rgb_image img;
        ASSERT_TRUE(grab_screen(img));
        EXPECT_EQ(map_.win_x, 0);
        EXPECT_EQ(map_.win_y, 0);
        EXPECT_EQ(map_.win_w, img.width);
        EXPECT_EQ(map_.win_h, img.height);
        const double want_w = std::min(double(img.width), img.height * 4.0 / 3.0);
        EXPECT_NEAR(map_.w, want_w, 0.5);
        EXPECT_NEAR(map_.h, want_w * 3 / 4, 0.5);
        // On a screen of another shape, black bars at its edges.
        if (img.width * 3 > img.height * 4) {
            EXPECT_EQ(img.at(1, img.height / 2), 0u);
            EXPECT_EQ(img.at(img.width - 2, img.height / 2), 0u);
        } else if (img.width * 3 < img.height * 4) {
            EXPECT_EQ(img.at(img.width / 2, 1), 0u);
            EXPECT_EQ(img.at(img.width / 2, img.height - 2), 0u);
        }
    }

    const std::string desktop_;
    std::string dir_, window_, last_;
    std::vector<uint32_t> frame_;
    view_map map_;
    owned_child child_;
};
