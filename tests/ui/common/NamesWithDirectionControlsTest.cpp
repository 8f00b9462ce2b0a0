// A device named with direction controls (a right-to-left override at the
// end of "Gate") in the screens of both families: the captions, buttons and
// list headers that put its name before other text show that text as
// written ("ch01", not "10hc"), and draw as they do for the name without
// the control (isolated the same way).
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/text/IsolatedText.h"
#include "platform/text/PrintableText.h"
#include "ui/common/ButtonLook.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UITableViewCell.h"
#include "ui/phone/PhoneAppFixture.h"
#include "ui/tablet/SectionHeaderViewHD.h"
#include "ui/tablet/TabletLiveFixture.h"

using namespace lumora;

namespace {

#define RLO "\xE2\x80\xAE"

// The first demo device, renamed: an override at the end of its name.
const std::string kTurningName = "Gate" RLO;
// The plain name as the screens show it when it is isolated: the same
// invisible marks around it as around the turning name, so that the two
// captions differ by the override alone.
const std::string kPlainIsolated =
    std::string(IsolatedText::kFirstStrongIsolate) + "Gate" + std::string(IsolatedText::kPopDirectionalIsolate);

std::vector<EmulatorWorld::DemoDevice> devicesWithTurningName() {
    auto devices = EmulatorWorld::defaultDevices();
    devices[0].name = kTurningName;
    return devices;
}

// A text shown by a view, and how to show the same text made with the
// plain name (kPlainIsolated) instead, for the comparison. The view is looked for
// each time: a list that reloads (a device going online) makes its rows
// anew.
struct Shown {
    const char* what;
    std::function<UIView*()> view;
    std::string text;      // as the screen made it
    std::string expected;  // made with the isolated name
    std::function<void()> showPlain;
};

// The phone: the first pane's caption and the device strip's button.
class PhoneNames : public test::PhoneAppFixture {
public:
    static constexpr const char* kFamily = "phone";

protected:
    std::vector<Shown> showTheDevice() {
        launch(devicesWithTurningName());
        play(1, {1});
        EXPECT_TRUE(waitPicture(pane(0))) << PrintableText::escaped(title(0));
        // The caption stands on the picture: without it behind, the caption
        // alone differs between the two looks.
        pane(0)->glView()->setHidden(true);
        UILabel* caption = pane(0)->titleLabel();
        auto* strip = button("deviceButton1");
        return {
            {"the pane's caption", [caption]() -> UIView* { return caption; }, caption->text(),
             IsolatedText::of(kTurningName) + " ch01", [caption] { caption->setText(kPlainIsolated + " ch01"); }},
            {"the device strip's button", [strip]() -> UIView* { return strip; },
             strip->titleForState(UIControlStateNormal), IsolatedText::of(kTurningName),
             [strip] { strip->setTitle(kPlainIsolated, UIControlStateNormal); }},
        };
    }
};

// The tablet: the first tile's caption, and the device's header and its
// first channel's row in the device panel.
class TabletNames : public test::TabletLiveFixture {
public:
    static constexpr const char* kFamily = "tablet";

protected:
    std::vector<Shown> showTheDevice() {
        worldDevices = devicesWithTurningName();
        launch();
        grid().setLayoutMode(1);
        toggle(0, 0);
        EXPECT_TRUE(waitPicture(tile(0))) << PrintableText::escaped(tile(0)->titleLabel()->text());
        UILabel* caption = tile(0)->titleLabel();
        KitTestDriver* d = driver.get();
        auto heading = [d]() -> UILabel* {
            auto* header = d->find<SectionHeaderViewHD>("sectionHeader0");
            return header ? header->titleLabel() : nullptr;
        };
        auto rowLabel = [d]() -> UILabel* {
            UIView* channel = d->find("panelChannel0_0");
            auto* row = channel ? dynamic_cast<UITableViewCell*>(channel->superview()) : nullptr;
            return row ? row->textLabel() : nullptr;
        };
        EXPECT_NE(heading(), nullptr);
        EXPECT_NE(rowLabel(), nullptr);
        if (!heading() || !rowLabel()) return {};
        const std::string headingText = heading()->text();
        const std::string address = headingText.substr(headingText.find("] ") + 2);
        return {
            {"the tile's caption", [caption]() -> UIView* { return caption; }, caption->text(),
             IsolatedText::of(kTurningName) + " ch01", [caption] { caption->setText(kPlainIsolated + " ch01"); }},
            {"the device's header", heading, headingText, "[" + IsolatedText::of(kTurningName) + "] " + address,
             [heading, address] { heading()->setText("[" + kPlainIsolated + "] " + address); }},
            {"the device's channel row", rowLabel, rowLabel()->text(), "       " + IsolatedText::of(kTurningName),
             [rowLabel] { rowLabel()->setText("       " + kPlainIsolated); }},
        };
    }
};

template <class Family>
class NamesWithDirectionControls : public Family {};

using NameFamilies = ::testing::Types<PhoneNames, TabletNames>;
class NameFamilyNames {
public:
    template <class T>
    static std::string GetName(int) {
        return T::kFamily;
    }
};
TYPED_TEST_SUITE(NamesWithDirectionControls, NameFamilies, NameFamilyNames);

TYPED_TEST(NamesWithDirectionControls, TheNameTurnsNothingThatFollowsIt) {
    const std::vector<Shown> shown = this->showTheDevice();
    ASSERT_FALSE(this->HasFatalFailure());
    ASSERT_GE(shown.size(), 2u);
    auto& driver = *this->driver;
    if (const char* out = std::getenv("LUMORA_SCREENSHOT_DIR"))
        driver.saveScreenshot(std::string(out) + "/" + TypeParam::kFamily + "-turning-name.png");
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(PrintableText::escaped(s.text), PrintableText::escaped(s.expected));
        // Drawn, it is the text of the plain name.
        driver.settle();
        UIView* view = s.view();
        ASSERT_NE(view, nullptr);
        const QImage turning = test::lookOf(driver, view);
        s.showPlain();
        view = s.view();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(test::lookOf(driver, view), turning);
    }
}

}  // namespace
