/*
 * Tests a GL ES 2 context that presents a render buffer backed by an EAGLLayer, and the layer's
 * own sizing and picture buffers. Each test creates a context and makes it current, then binds a
 * render buffer and gives it storage from the layer. It attaches that render buffer to a frame
 * buffer, clears rows with the scissor, and presents. Presenting copies the frame buffer into the
 * layer's contents. GL's row 0 ends up as the picture's last row, unless the layer draws the top
 * row first. Repeated presents of one size reuse the layer's picture buffers.
 */
#include "platform/graphics/GLContext.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace lumora;

namespace {

class GLContextTest : public ::testing::Test {
protected:
    // GTEST_SKIP here skips the body of every test that uses this fixture, so a machine without GL
    // ES 2 reports skips rather than failures.
    void SetUp() override {
        std::string why;
        if (!GLContext::available(&why)) GTEST_SKIP() << "OpenGL ES 2 is not available here: " << why;
    }
};

}  // namespace

TEST_F(GLContextTest, PresentsTheFrameBufferUprightToTheLayer) {
    auto context = GLContext::create();
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->isCurrent());
    ASSERT_TRUE(GLContext::setCurrentContext(context.get()));
    EXPECT_EQ(GLContext::currentContext(), context.get());

    auto layer = std::make_shared<EAGLLayer>();
    layer->setBounds(Size{3.5, 2});
    layer->setContentsScale(2.0);  // 7 x 4 pixels
    GLuint rb = 0, fb = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    // Gives storage to the render buffer bound just above, sized from the layer's drawable size;
    // binding must come first.
    ASSERT_TRUE(context->renderbufferStorageFromDrawable(layer));
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));

    // Bottom row red (GL's row 0), the rest blue.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The scissor limits the second clear to a 7 by 1 strip at GL's row 0, the bottom row.
    glScissor(0, 0, 7, 1);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    int handled = 0;
    layer->setPresentHandler([&](const RGBAImage& img) { handled += img.width == 7; });
    ASSERT_TRUE(context->presentRenderbuffer());
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(layer->presentCount(), 1u);
    const RGBAImage img = layer->contents();
    ASSERT_EQ(img.width, 7);
    // With height 4, picture row 3 is the last row, which is where GL's row 0 must appear.
    ASSERT_EQ(img.height, 4);
    EXPECT_EQ(img.pixel(6, 3)[0], 255);  // the last row shown is GL's first
    EXPECT_EQ(img.pixel(6, 3)[2], 0);
    EXPECT_EQ(img.pixel(0, 0)[2], 255);

    // A render buffer with no layer, or an empty drawable, presents nothing.
    layer->setBounds(Size{0, 10});
    // A drawable of width 0 is refused, and then a present has nothing to show, so the present
    // count stays at 1.
    EXPECT_FALSE(context->renderbufferStorageFromDrawable(layer));
    EXPECT_FALSE(context->presentRenderbuffer());
    EXPECT_EQ(layer->presentCount(), 1u);

    glDeleteFramebuffers(1, &fb);
    glDeleteRenderbuffers(1, &rb);
    context.reset();  // releases itself when current
    EXPECT_EQ(GLContext::currentContext(), nullptr);
}

// 320 by 240 at scale 2 gives 640 by 480; a negative size, or one of 1e9 points, gives width 0
// rather than a wrapped or huge size, and the layer has no contents before any present.
TEST(EAGLLayer, DrawableSizeIsBoundsTimesScaleWithinLimits) {
    EAGLLayer layer;
    layer.setBounds(Size{320, 240});
    layer.setContentsScale(2.0);
    EXPECT_EQ(layer.drawableSize().width, 640);
    EXPECT_EQ(layer.drawableSize().height, 480);
    layer.setBounds(Size{-1, 240});
    EXPECT_EQ(layer.drawableSize().width, 0);
    layer.setBounds(Size{1e9, 240});
    EXPECT_EQ(layer.drawableSize().width, 0);
    EXPECT_TRUE(layer.contents().empty());
}

// Presents of one size read into the layer's earlier pictures once nobody
// holds them: no new buffer per picture. A layer whose drawing puts the top
// row first gets the rows as they are.
TEST_F(GLContextTest, PresentsReuseTheLayersPictureBuffers) {
    auto context = GLContext::create();
    ASSERT_TRUE(context);
    ASSERT_TRUE(GLContext::setCurrentContext(context.get()));
    auto layer = std::make_shared<EAGLLayer>();
    layer->setBounds(Size{5, 3});
    GLuint rb = 0, fb = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    ASSERT_TRUE(context->renderbufferStorageFromDrawable(layer));
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    // GL's row 0 red, the rest blue.
    auto draw = [] {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 5, 1);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    };

    // For example, with two pictures held, 3 buffers are expected; with none held, 2. With the
    // bottom row first and height 3, GL's row 0 lands at picture row 2.
    struct Case {
        const char* name;
        bool topRowFirst;
        int heldPictures;   // the newest pictures a reader keeps
        int redRow;         // where GL's row 0 shows
        uint64_t buffers;   // made in all
    } cases[] = {
        {"nobody holds a picture", false, 0, 2, 2},
        {"a screen shows one while the next is on its way", false, 2, 2, 3},
        {"drawn top row first", true, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<EAGLLayer>();
        fresh->setBounds(Size{5, 3});
        fresh->setDrawsTopRowFirst(c.topRowFirst);
        ASSERT_TRUE(context->renderbufferStorageFromDrawable(fresh));
        std::vector<std::shared_ptr<const RGBAImage>> held;
        std::set<const uint8_t*> seen;
        // Twelve presents per case; seen collects the distinct pixel addresses, so its size equal
        // to buffers shows that the same buffers are reused.
        for (int i = 0; i < 12; ++i) {
            draw();
            ASSERT_TRUE(context->presentRenderbuffer());
            std::shared_ptr<const RGBAImage> shown = fresh->contentsImage();
            ASSERT_TRUE(shown);
            seen.insert(shown->pixels.data());
            ASSERT_EQ(shown->width, 5);
            ASSERT_EQ(shown->height, 3);
            EXPECT_EQ(shown->pixel(4, c.redRow)[0], 255) << i;
            // 2 - redRow is the opposite edge row of a 3-row picture, which must be blue.
            EXPECT_EQ(shown->pixel(4, 2 - c.redRow)[2], 255) << i;
            held.push_back(shown);
            // Keeps only the newest heldPictures pictures; any older picture is dropped here, so
            // the layer may read into it again.
            if (static_cast<int>(held.size()) > c.heldPictures) held.erase(held.begin());
        }
        EXPECT_EQ(fresh->pictureBufferCount(), c.buffers);
        EXPECT_EQ(seen.size(), c.buffers);
    }
    // A buffer asked for and dropped comes back; another size is resized.
    auto buffer = layer->pictureBuffer(2, 2);
    const uint8_t* pixels = buffer->pixels.data();
    buffer.reset();
    // A dropped buffer of the same size is handed out again, at the same pixel address.
    auto again = layer->pictureBuffer(2, 2);
    EXPECT_EQ(again->pixels.data(), pixels);
    again.reset();
    // A 4 by 3 RGBA request takes 48 bytes, and the count staying 1 shows the one buffer was
    // resized rather than a new one made.
    EXPECT_EQ(layer->pictureBuffer(4, 3)->pixels.size(), 4u * 3u * 4u);
    EXPECT_EQ(layer->pictureBufferCount(), 1u);

    glDeleteFramebuffers(1, &fb);
    glDeleteRenderbuffers(1, &rb);
}
