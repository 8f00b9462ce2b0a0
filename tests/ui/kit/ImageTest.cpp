/*
 * Checks UIImage through the test driver. Named images come from the drawn art and are cached by
 * name. A driver with screen scale 2 loads the @2x picture but reports the same point size.
 * Resizable images keep their cap insets and draw as nine patches through KitQt.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "ui/kit/UIImage.h"
#include "ui/kit/UIScreen.h"
#include "ui/kit/qt/KitQt.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

TEST(ImageTest, ImagesByNameComeFromTheDrawnArtAndAreCached) {
    KitTestDriver driver;
    auto check = UIImage::imageNamed("check.png");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->size(), (CGSize{22, 22}));
    EXPECT_EQ(check->scale(), 1);
    // The name without its extension returns the same shared pointer, so both names reach one
    // cache entry.
    EXPECT_EQ(UIImage::imageNamed("check"), check);
    for (const char* bad : {"", "no-such-picture.png", "../images/check.png", "/etc/passwd", "..", "images/check"})
        EXPECT_EQ(UIImage::imageNamed(bad), nullptr) << bad;
}

TEST(ImageTest, DoubleScaleScreensLoadTheSharperPictureAtTheSamePointSize) {
    KitTestDriver driver(KitTestDriver::Options{ScreenProfile::Phone480, 2, true});
    auto check = UIImage::imageNamed("check.png");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->scale(), 2);
    EXPECT_EQ(check->size(), (CGSize{22, 22}));
    // The QImage behind it is 44 pixels wide: 22 points at scale 2.
    EXPECT_EQ(KitQt::image(*check).width(), 44);
}

TEST(ImageTest, ResizableImagesKeepTheirCapsAndDrawAsNinePatch) {
    KitTestDriver driver;
    QImage src(9, 9, QImage::Format_ARGB32_Premultiplied);
    src.fill(Qt::red);
    for (int i = 3; i < 6; ++i)
        for (int j = 3; j < 6; ++j) src.setPixelColor(i, j, Qt::blue);
    // The source is a 9 x 9 red square with a 3 x 3 blue middle; caps of 3 on every side make the
    // stretched middle exactly the blue part.
    auto image = KitQt::imageFrom(src)->resizableImageWithCapInsets(UIEdgeInsetsMake(3, 3, 3, 3));
    EXPECT_TRUE(image->isResizable());
    QImage out(30, 30, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        KitQt::draw(*image, p, CGRectMake(0, 0, 30, 30));
    }
    // Corners keep their size; the middle stretches.
    EXPECT_EQ(out.pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(15, 15), QColor(Qt::blue));
    // x = 28 lies in the right cap, pixels 27 to 29 of the 30, which keeps its width and stays
    // red.
    EXPECT_EQ(out.pixelColor(28, 15), QColor(Qt::red));
    auto stretch = KitQt::imageFrom(src)->stretchableImageWithLeftCapWidth(3, 3);
    // With left and top caps of 3, the right and bottom caps are 5: 9 minus 3 minus the one
    // stretched pixel.
    EXPECT_EQ(stretch->capInsets(), UIEdgeInsetsMake(3, 3, 5, 5));
}

}  // namespace
