// The window's opening size on screens of every size: the configured 1360 x 860 where it fits,
// the work area less the frame where it does not, and a minimum that never exceeds either.
#include <gtest/gtest.h>

#include "shell/config.h"

namespace vantrel::shell {
namespace {

TEST(WindowSize, FitsTheWorkAreaWithItsFrame) {
    const WindowConfig shipped = generate_context().window;
    struct Case {
        const char* screen;
        int area_width, area_height;
        WindowSize want;
    };
    const Case cases[] = {
        // A large screen (or one whose work area is not known): as configured.
        {"1920x1080 less a 40 px taskbar", 1920, 1040, {1360, 860, 960, 540}},
        {"work area not known", 0, 0, {1360, 860, 960, 540}},
        {"exactly the window and its frame", 1376, 908, {1360, 860, 960, 540}},
        // 1366 x 768 less a 40 px taskbar: the bottom stays on the screen.
        {"1366x768", 1366, 728, {1350, 680, 960, 540}},
        // 1024 x 640 less a 40 px taskbar: the minimum still fits.
        {"1024x640", 1024, 600, {1008, 552, 960, 540}},
        // Smaller than the minimum: the minimum gives way to the screen.
        {"800x600", 800, 560, {784, 512, 784, 512}},
    };
    for (const Case& c : cases) {
        const WindowSize got = fit_window(shipped, c.area_width, c.area_height);
        EXPECT_EQ(got.width, c.want.width) << c.screen;
        EXPECT_EQ(got.height, c.want.height) << c.screen;
        EXPECT_EQ(got.min_width, c.want.min_width) << c.screen;
        EXPECT_EQ(got.min_height, c.want.min_height) << c.screen;
        if (c.area_width > 0) {
            EXPECT_LE(got.width + kWindowFrameWidth, c.area_width) << c.screen;
            EXPECT_LE(got.height + kWindowFrameHeight, c.area_height) << c.screen;
        }
    }
}

TEST(WindowSize, TheMinimumFitsA1024x640Screen) {
    const WindowConfig shipped = generate_context().window;
    // Less a taskbar of up to 48 px and the frame.
    EXPECT_LE(shipped.min_width + kWindowFrameWidth, 1024);
    EXPECT_LE(shipped.min_height + kWindowFrameHeight + 48, 640);
}

}  // namespace
}  // namespace vantrel::shell
