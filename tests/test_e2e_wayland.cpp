// The show under a Wayland compositor (headless sway), its window on Xwayland: full screen, a
// key through the compositor, the compositor's screenshot. Run by make test-desktops
// (MM_DESKTOP=sway).
#include "desktop_show.h"

namespace {

class wayland : public desktop_show {
  protected:
    wayland() : desktop_show("sway") {}
};

TEST_F(wayland, the_show_fills_the_screen_and_a_key_through_the_compositor_ends_it) {
    start();
    // SDL takes the X display: the window is an Xwayland one.
    ASSERT_NE(window_, "") << "no X window: SDL did not use Xwayland";
    expect_full_screen(); // from grim: the compositor's own picture of its output
    ASSERT_TRUE(still_running());

    ASSERT_TRUE(compositor_key("x"));
    const child_result r = finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, closing_line);
    EXPECT_LT(r.seconds, 30);
}

} // namespace
