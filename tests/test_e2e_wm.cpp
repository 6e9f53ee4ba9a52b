// The show under a window manager that grants full screen (openbox on Xvfb): full screen,
// Alt+Enter both ways, resizes and the close request. Run by make test-desktops
// (MM_DESKTOP=openbox).
#include "desktop_show.h"

namespace {

class window_manager : public desktop_show {
  protected:
    window_manager() : desktop_show("openbox") {}
};

TEST_F(window_manager, full_screen_fills_the_screen_and_alt_enter_switches_both_ways) {
    start();
    ASSERT_NE(window_, "");
    expect_full_screen();

    ASSERT_TRUE(send_key(window_, "alt+Return"));
    // A window smaller than the screen, framed by the window manager, showing the whole frame.
    int bad = 64000;
    for (int i = 0; i < 50; i++) {
        rgb_image img;
        if (map_.find(window_) && grab_screen(img) && map_.win_w < img.width &&
            map_.win_h < img.height && (bad = frame_mismatches(img, map_, frame_, &last_)) == 0)
            break;
        usleep(100000);
    }
    EXPECT_EQ(bad, 0) << "in a window of " << map_.win_w << " x " << map_.win_h << ": " << last_;
    EXPECT_GT(map_.win_y, 0) << "no title bar above the window";
    ASSERT_TRUE(still_running()) << "Alt+Enter was taken for a key press";

    ASSERT_TRUE(send_key(window_, "alt+Return"));
    expect_full_screen();
    ASSERT_TRUE(still_running()) << "Alt+Enter was taken for a key press";

    ASSERT_TRUE(send_key(window_, "space"));
    const child_result r = finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, closing_line);
}

TEST_F(window_manager, its_close_request_ends_the_show_as_a_key_does) {
    start();
    ASSERT_NE(window_, "");
    ASSERT_EQ(mismatches_when_shown(), 0) << last_;
    // wmctrl asks the window manager, which sends the window WM_DELETE_WINDOW.
    ASSERT_EQ(run_child({"wmctrl", "-c", "multimeedio"}).status, 0);
    const child_result r = finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, closing_line);
    EXPECT_LT(r.seconds, 30);
}

TEST_F(window_manager, a_resized_window_shows_the_whole_frame_at_4_3_between_black_bars) {
    start({"MULTIMEEDIO_WINDOW=640x480"});
    ASSERT_NE(window_, "");
    ASSERT_EQ(mismatches_when_shown(), 0) << last_;
    // As a user drags the border: asked of the window manager. Wide, tall and 4:3, each at least
    // twice the frame, where every frame pixel's centre lands on an unblended screen pixel.
    for (const auto &size : {std::pair{1000, 500}, std::pair{640, 600}, std::pair{900, 675}}) {
        const auto [w, h] = size;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const std::string to = "0,-1,-1," + std::to_string(w) + "," + std::to_string(h);
        ASSERT_EQ(run_child({"wmctrl", "-r", "multimeedio", "-e", to}).status, 0);
        rgb_image img;
        int bad = 64000;
        for (int i = 0; i < 50 && bad > 0; i++) {
            usleep(100000);
            if (map_.find(window_) && map_.win_w == w && map_.win_h == h && grab_screen(img))
                bad = frame_mismatches(img, map_, frame_, &last_);
        }
        ASSERT_EQ(bad, 0) << last_;
        // The bars: the window's edges beside (or above and below) the picture.
        const int left = map_.win_x + 1, right = map_.win_x + w - 2;
        const int top = map_.win_y + 1, bottom = map_.win_y + h - 2;
        if (w * 3 > h * 4) {
            EXPECT_EQ(img.at(left, map_.win_y + h / 2), 0u);
            EXPECT_EQ(img.at(right, map_.win_y + h / 2), 0u);
        } else if (w * 3 < h * 4) {
            EXPECT_EQ(img.at(map_.win_x + w / 2, top), 0u);
            EXPECT_EQ(img.at(map_.win_x + w / 2, bottom), 0u);
        }
    }
    ASSERT_TRUE(send_key(window_, "space"));
    const child_result r = finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, closing_line);
}

} // namespace
