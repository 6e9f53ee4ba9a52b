// The show under a window manager that grants full screen (openbox on Xvfb): full screen,
// Alt+Enter both ways and the close request. Run by make test-desktops (MM_DESKTOP=openbox).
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

} // namespace
