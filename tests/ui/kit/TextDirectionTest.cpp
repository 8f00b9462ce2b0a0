// A name isolated among other text (IsolatedText: "NAME ch01") leaves what
// follows it as written in the toolkit's drawing, whatever direction
// controls the name holds, also when the text is cut short. Each picture is
// compared with one of the same text, marks and all, but the controls: the
// invisible marks are drawn with the fonts the test program is given
// (tests/support/fonts.conf.in), as every other text.

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/text/IsolatedText.h"
#include "platform/text/PrintableText.h"
#include "ui/kit/ElidedText.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UIViewController.h"
#include "ui/kit/qt/KitQt.h"
#include "ui/kit/testing/KitTestDriver.h"

using namespace lumora;

namespace {

#define FSI "\xE2\x81\xA8"
#define PDI "\xE2\x81\xA9"
#define RLO "\xE2\x80\xAE"

class TextDirectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller = std::make_shared<UIViewController>();
        driver.setRoot(controller);
        controller->view()->setBackgroundColor(UIColor::whiteColor());
    }
    UILabel* label(const std::string& text, CGFloat width, UITextAlignment alignment = UITextAlignment::Left,
                   UILineBreakMode mode = UILineBreakMode::TailTruncation) {
        auto* l = new UILabel(CGRectMake(10, 10, width, 24));
        l->setFont(UIFont::systemFontOfSize(15));
        l->setTextColor(UIColor::blackColor());
        l->setTextAlignment(alignment);
        l->setLineBreakMode(mode);
        l->setText(text);
        controller->view()->addSubview(l);
        return l;
    }
    UIButton* button(const std::string& title) {
        auto* b = new UIButton(CGRectMake(10, 10, 200, 24));
        b->setFont(UIFont::systemFontOfSize(15));
        b->setTitleColor(UIColor::blackColor(), UIControlStateNormal);
        b->setTitle(title, UIControlStateNormal);
        controller->view()->addSubview(b);
        return b;
    }
    // The view as drawn in the window, then taken away (each is drawn at the
    // same place, alone).
    QImage look(UIView* view) {
        driver.settle();
        const QImage shot = driver.screenshot();
        const double scale = shot.devicePixelRatio() > 0 ? shot.devicePixelRatio() : 1;
        const CGPoint o = view->pointInWindow(CGPoint{0, 0});
        const CGSize size = view->bounds().size;
        const QImage image = shot.copy(QRect(static_cast<int>(o.x * scale), static_cast<int>(o.y * scale),
                                             static_cast<int>(size.width * scale), static_cast<int>(size.height * scale)))
                                 .convertToFormat(QImage::Format_RGB32);
        if (const char* out = std::getenv("LUMORA_SCREENSHOT_DIR"))
            image.save(QString::fromStdString(std::string(out) + "/direction-" + std::to_string(++looks) + ".png"));
        view->removeFromSuperviewAndRelease();
        driver.settle();
        return image;
    }

    KitTestDriver driver;
    std::shared_ptr<UIViewController> controller;
    int looks = 0;
};

// Each direction control at the end of a name: isolated, the caption draws
// exactly as the caption of the name without it, isolated the same way (the
// same invisible marks around it: like is compared with like).
TEST_F(TextDirectionTest, AnIsolatedNameLeavesWhatFollowsItAsWritten) {
    const QImage plainLabel = look(label(FSI "Cam" PDI " ch01", 200));
    const QImage plainButton = look(button(FSI "Cam" PDI " ch01"));
    // Drawn as it stands, an override turns the caption around: the
    // comparison sees it.
    EXPECT_NE(look(label("Cam" RLO " ch01", 200)), plainLabel);
    const struct {
        const char* what;
        const char* control;
    } controls[] = {
        {"right-to-left override", RLO},
        {"left-to-right override", "\xE2\x80\xAD"},
        {"right-to-left embedding", "\xE2\x80\xAB"},
        {"pop directional formatting", "\xE2\x80\xAC"},
        {"right-to-left isolate", "\xE2\x81\xA7"},
        {"first-strong isolate", FSI},
        {"pop directional isolate", PDI},
        {"right-to-left mark", "\xE2\x80\x8F"},
        {"pop directional isolate, then an override", PDI RLO},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.what);
        const std::string caption = IsolatedText::of(std::string("Cam") + c.control) + " ch01";
        EXPECT_EQ(look(label(caption, 200)), plainLabel) << PrintableText::escaped(caption);
        EXPECT_EQ(look(button(caption)), plainButton) << PrintableText::escaped(caption);
    }
}

// Cut short, the isolate stays whole: the isolates the kept head opens are
// closed before the ellipsis, those the kept tail closes are opened after it.
TEST_F(TextDirectionTest, ACutIsolateStaysWhole) {
    struct Case {
        const char* what;
        std::string text;
        std::string elided;
        std::string balanced;
    } cases[] = {
        {"not cut", FSI RLO "Cam" PDI " ch01", FSI RLO "Cam" PDI " ch01", FSI RLO "Cam" PDI " ch01"},
        {"no isolate", "Camera ch01", "Ca\xE2\x80\xA6" "01", "Ca\xE2\x80\xA6" "01"},
        {"cut in the middle", FSI RLO "Camera" PDI " ch01", FSI RLO "Ca\xE2\x80\xA6" "01",
         FSI RLO "Ca" PDI "\xE2\x80\xA6" "01"},
        {"cut at the end", FSI RLO "Camera" PDI " ch01", FSI RLO "Cam\xE2\x80\xA6",
         FSI RLO "Cam" PDI "\xE2\x80\xA6"},
        {"cut at the start", FSI "Camera" RLO PDI " ch01", "\xE2\x80\xA6" "ra" RLO PDI " ch01",
         "\xE2\x80\xA6" FSI "ra" RLO PDI " ch01"},
        {"an isolate whole in the tail", "x " FSI "Cam" PDI " ch01", "\xE2\x80\xA6" FSI "Cam" PDI " ch01",
         "\xE2\x80\xA6" FSI "Cam" PDI " ch01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown =
            ElidedText::balanced(QString::fromStdString(c.text), QString::fromStdString(c.elided));
        EXPECT_EQ(PrintableText::escaped(shown.toStdString()), PrintableText::escaped(c.balanced));
    }

    // As drawn: a name with an override at its end, cut at the head, draws
    // as the plain name cut there; one with an override in its kept head,
    // cut in the middle, ends in what it kept of the text's end ("…h01"),
    // as written.
    const CGFloat width = 70;
    const QImage plainHead =
        look(label(FSI "Camera-one" PDI " ch01", width, UITextAlignment::Left, UILineBreakMode::HeadTruncation));
    EXPECT_EQ(look(label(IsolatedText::of("Camera-one" RLO) + " ch01", width, UITextAlignment::Left,
                         UILineBreakMode::HeadTruncation)),
              plainHead);
    UILabel* turned = label(IsolatedText::of("C" RLO "amera-one") + " ch01", width, UITextAlignment::Right,
                            UILineBreakMode::MiddleTruncation);
    const std::string shown = turned->displayedText();
    const QImage turnedMiddle = look(turned);
    const size_t ellipsis = shown.find("\xE2\x80\xA6");
    ASSERT_NE(ellipsis, std::string::npos) << PrintableText::escaped(shown);
    // The end kept, with the isolates' marks it holds (the kept tail's are
    // whole), drawn on its own at the right edge: the same columns there.
    const std::string end = shown.substr(ellipsis);
    ASSERT_EQ(end.substr(end.size() - 2), "01") << PrintableText::escaped(shown);
    const QImage endAlone = look(label(end, width, UITextAlignment::Right, UILineBreakMode::Clip));
    const int columns = static_cast<int>(
        QFontMetricsF(KitQt::font(UIFont::systemFontOfSize(15))).horizontalAdvance(QString::fromStdString(end)) - 1);
    const int scale = static_cast<int>(endAlone.width() / width);
    ASSERT_GT(columns, 10);
    const QRect right(endAlone.width() - columns * scale, 0, columns * scale, endAlone.height());
    EXPECT_EQ(turnedMiddle.copy(right), endAlone.copy(right));
}

}  // namespace
