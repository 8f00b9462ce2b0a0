// The video view as a screen shows it: the picture drawn on the render
// thread reaches the window upright and in its colours, and the screen shows
// the layer's own picture (no copy) while the layer keeps reusing a few
// picture buffers.

#include "ui/common/GLVideoView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/utilities/QvGLView.h"
#include "platform/graphics/GLContext.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/qt/KitQt.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

class Holder : public UIViewController {
public:
    void loadView() override { setView(new UIView(UIScreen::mainScreen().bounds())); }
};

struct YUV {
    int y, u, v;
};
// Full-range-ish corners of BT.601: red, green, blue, white.
constexpr YUV kRed{81, 90, 240}, kGreen{145, 54, 34}, kBlue{41, 240, 110}, kWhite{235, 128, 128};

// A packed YUV 4:2:0 picture of four quadrants: `first` at the top left,
// then clockwise.
std::vector<uint8_t> quadrants(int w, int h, const YUV (&c)[4]) {
    const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(w / 2) * (h / 2);
    std::vector<uint8_t> p(luma + 2 * chroma);
    auto at = [&](int x, int y) -> const YUV& {
        if (y < h / 2) return x < w / 2 ? c[0] : c[1];
        return x < w / 2 ? c[3] : c[2];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(at(x, y).y);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            p[luma + static_cast<size_t>(y) * (w / 2) + x] = static_cast<uint8_t>(at(2 * x, 2 * y).u);
            p[luma + chroma + static_cast<size_t>(y) * (w / 2) + x] = static_cast<uint8_t>(at(2 * x, 2 * y).v);
        }
    return p;
}

// Which of the four colours a window pixel (RGBA) is; '?' for none.
char colourOf(uint32_t rgba) {
    const int r = (rgba >> 24) & 0xff, g = (rgba >> 16) & 0xff, b = (rgba >> 8) & 0xff;
    if (r > 200 && g < 60 && b < 60) return 'R';
    if (r < 60 && g > 200 && b < 60) return 'G';
    if (r < 60 && g < 60 && b > 200) return 'B';
    if (r > 230 && g > 230 && b > 230) return 'W';
    return '?';
}

TEST(GLVideoViewTest, ShowsThePictureUprightFromTheLayersReusedBuffers) {
    std::string why;
    if (!GLContext::available(&why)) GTEST_SKIP() << "OpenGL ES 2 is not available here: " << why;
    KitTestDriver driver;
    auto holder = std::make_shared<Holder>();
    driver.setRoot(holder);
    auto* video = new GLVideoView(CGRectMake(20, 40, 160, 120));
    holder->view()->addSubview(video);
    driver.settle();

    // Two pictures, the second the first turned upside down, in turns.
    const YUV upright[4] = {kRed, kGreen, kWhite, kBlue};
    const YUV turned[4] = {kBlue, kWhite, kGreen, kRed};
    const std::vector<uint8_t> pictures[2] = {quadrants(176, 132, upright), quadrants(176, 132, turned)};
    const char* seenAs[2] = {"RGBW", "BWRG"};  // top left, top right, bottom left, bottom right
    std::set<const uint8_t*> buffers;
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const uint64_t before = video->presentedCount();
        ASSERT_TRUE(video->render(pictures[i % 2], 176, 132));
        ASSERT_TRUE(driver.waitUntil([&] { return video->presentedCount() > before; }));
        driver.settle();
        // The image shown is the layer's picture itself.
        const std::shared_ptr<const RGBAImage> presented = video->glView()->layer().contentsImage();
        ASSERT_TRUE(presented);
        ASSERT_TRUE(video->image());
        EXPECT_EQ(KitQt::image(*video->image()).constBits(), presented->pixels.data());
        buffers.insert(presented->pixels.data());
        const QImage shot = driver.screenshot();
        auto at = [&](CGFloat x, CGFloat y) {
            const CGPoint p = video->pointInWindow(CGPointMake(x, y));
            return colourOf(KitTestDriver::pixel(shot, static_cast<int>(p.x), static_cast<int>(p.y)));
        };
        const std::string seen = {at(40, 30), at(120, 30), at(40, 90), at(120, 90)};
        EXPECT_EQ(seen, seenAs[i % 2]);
    }
    // The shown picture, the layer's newest and one on its way at most.
    EXPECT_LE(video->glView()->layer().pictureBufferCount(), 3u);
    EXPECT_EQ(buffers.size(), video->glView()->layer().pictureBufferCount());
    if (const char* out = std::getenv("LUMORA_SCREENSHOT_DIR")) driver.saveScreenshot(std::string(out) + "/video_view.png");
}

}  // namespace
