/*
 * Runs the tablet home screen: builds its views from a registered builder, lays out a paging
 * banner above a three-by-two button grid, turns the banner on a repeating timer and presents the
 * screens the buttons open. loadView loads the interface and collects outlets by object name.
 * viewDidLoad sets button titles and images, starts the timer and makes the live view controller,
 * which is kept and reused. Other screens are made fresh on each tap and dismissed when their
 * delegates report back. The application delegate's requests reach the live view through the
 * root-screen methods, which track whether it is showing in isOnLivePage_.
 */
#include "ui/tablet/ViewControllerHD.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/text/Localization.h"
#include "ui/kit/InterfaceFile.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UIImageView.h"
#include "ui/kit/UINavigationController.h"
#include "ui/kit/UIScreen.h"
#include "ui/tablet/FileMgmtControllerHD.h"
#include "ui/tablet/LiveViewControllerHD.h"
#include "ui/tablet/SysConfigurationViewControllerHD.h"

namespace lumora {

namespace {

// An upper limit: layoutHome gives the banner at most half the view's height.
constexpr CGFloat kBannerHeight = 300;
constexpr CGFloat kButtonWidth = 210;
constexpr CGFloat kButtonHeight = 120;
// Space between neighbouring buttons, both across and down.
constexpr CGFloat kButtonGap = 36;
const UIColor kHomeBackground = UIColor::colorWithRed(0.11, 0.12, 0.14, 1);
// The banner's page indicator, centred near its foot.
constexpr CGSize kPageControlSize{200, 24};

struct HomeButton {
    const char* name;      // object name (the outlet)
    const char* titleKey;  // nullptr: no title
    bool pressedImage;     // gets "22.png" for the highlighted state
    const char* image;     // a picture on the button, or nullptr
    // Member called on touch; buildHome binds it to the owner.
    void (ViewControllerHD::*action)();
};

// In reading order: two rows of three.
const HomeButton kButtons[] = {
    {"liveViewBtn", "Live", true, nullptr, &ViewControllerHD::presentLiveView},
    {"fileViewBtn", "Local", true, nullptr, &ViewControllerHD::presentFileView},
    {"recordViewBtn", "SysSetting", true, nullptr, &ViewControllerHD::presentConfView},
    {"helpBtn", "HelpFeedBack", true, nullptr, &ViewControllerHD::presentHelpView},
    {"remoterecordViewBtn", "Remote", false, nullptr, &ViewControllerHD::presentRemoteView},
    {"aboutBtn", nullptr, true, "about.png", &ViewControllerHD::presentAboutView},
};

// Object name of banner page i, used both by buildHome to name each page and by layoutHome to find
// it.
std::string bannerPageName(int page) { return "bannerPage" + std::to_string(page); }

// The interface file: the banner with its pages and page indicator, the web
// view, the home buttons (placed by the screen for the window's size).
UIView* buildHome(void* owner) {
    // May be null; the views are still built, but no actions are bound.
    auto* home = static_cast<ViewControllerHD*>(owner);
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto* root = new UIView(CGRect{{0, 0}, {std::max(screen.size.width, screen.size.height),
                                            std::min(screen.size.width, screen.size.height)}});
    root->setBackgroundColor(kHomeBackground);
    setViewName(root, ViewControllerHD::kInterfaceName);

    // Frames start at zero; layoutHome sizes the banner, indicator, web view and buttons.
    auto* banner = new UIScrollView(CGRectZero);
    // Paging makes each swipe stop on a whole page, which the rounding in
    // scrollViewDidEndDecelerating relies on.
    banner->setPagingEnabled(true);
    banner->showsHorizontalScrollIndicator = false;
    banner->showsVerticalScrollIndicator = false;
    banner->bounces = false;
    setViewName(banner, "scrollView");
    for (int i = 0; i < ViewControllerHD::kBannerPages; ++i) {
        // Pages 0 to 2 show banner1.png to banner3.png.
        auto* page = new UIImageView(UIImage::imageNamed("banner" + std::to_string(i + 1) + ".png"));
        setViewName(page, bannerPageName(i));
        banner->addSubview(page);
    }
    root->addSubview(banner);

    auto* dots = new UIPageControl(CGRectZero);
    dots->setNumberOfPages(ViewControllerHD::kBannerPages);
    setViewName(dots, "pageControl");
    // Choosing a page on the indicator scrolls the banner to it.
    if (home)
        dots->addTarget(home, [home](UIControl*, UIEvent*) { home->pageValueChangedManually(); },
                        UIControlEventValueChanged);
    root->addSubview(dots);

    auto* web = new UIWebView(CGRectZero);
    setViewName(web, "showTimePage");
    root->addSubview(web);

    for (const HomeButton& button : kButtons) {
        auto* b = new UIButton(CGRect{{0, 0}, {kButtonWidth, kButtonHeight}});
        b->setBackgroundImage(UIImage::imageNamed("homebtn.png"), UIControlStateNormal);
        if (button.image) b->setImage(UIImage::imageNamed(button.image), UIControlStateNormal);
        setViewName(b, button.name);
        if (home) {
            auto action = button.action;
            // The member pointer is copied into the capture, so the closure does not refer to the
            // loop's element.
            b->addTarget(home, [home, action](UIControl*, UIEvent*) { (home->*action)(); },
                         UIControlEventTouchUpInside);
        }
        root->addSubview(b);
    }
    return root;
}

}  // namespace

void ViewControllerHD::registerInterface() {
    // A builder already registered under this name is kept, not replaced.
    if (!InterfaceFile::exists(kInterfaceName)) InterfaceFile::registerFile(kInterfaceName, buildHome);
}

ViewControllerHD::ViewControllerHD() = default;

ViewControllerHD::~ViewControllerHD() {
    // Stops the repeating timer. The weak capture already keeps its callback from reaching a freed
    // controller.
    if (pptTimer_) pptTimer_->invalidate();
    if (scrollView) scrollView->delegate = nullptr;
}

void ViewControllerHD::loadView() {
    registerInterface();
    UIView* root = InterfaceFile::load(kInterfaceName, this);
    // A bare screen-sized root if no builder produced one; all outlets then stay null.
    if (!root) root = new UIView(UIScreen::mainScreen().bounds());
    setView(root);
    liveViewBtn = root->viewWithName<UIButton>("liveViewBtn");
    fileViewBtn = root->viewWithName<UIButton>("fileViewBtn");
    recordViewBtn = root->viewWithName<UIButton>("recordViewBtn");
    helpBtn = root->viewWithName<UIButton>("helpBtn");
    aboutBtn = root->viewWithName<UIButton>("aboutBtn");
    remoterecordViewBtn = root->viewWithName<UIButton>("remoterecordViewBtn");
    scrollView = root->viewWithName<UIScrollView>("scrollView");
    pageControl = root->viewWithName<UIPageControl>("pageControl");
    showTimePage = root->viewWithName<UIWebView>("showTimePage");
}

void ViewControllerHD::viewDidLoad() {
    UIApplication::sharedApplication().setStatusBarHidden(true);
    UIView* root = view();
    for (const HomeButton& button : kButtons) {
        auto* b = root->viewWithName<UIButton>(button.name);
        if (!b) continue;
        // Only the remote button goes without the highlighted image.
        if (button.pressedImage) b->setBackgroundImage(UIImage::imageNamed("22.png"), UIControlStateHighlighted);
        if (button.titleKey) b->setTitle(Localization::string(button.titleKey), UIControlStateNormal);
    }
    if (scrollView) scrollView->delegate = this;

    // Created once, even if the view loads again.
    if (!pptTimer_) {
        std::weak_ptr<UIViewController> weak = weak_from_this();
        // Repeats every kBannerInterval seconds (3 s, that is 3,000,000,000 ns) on the main run
        // loop. The weak capture lets the controller be freed while the timer exists.
        pptTimer_ = RunLoopTimer::scheduled(
            RunLoop::main(), std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(kBannerInterval)),
            true, [weak](RunLoopTimer&) {
                if (auto self = std::dynamic_pointer_cast<ViewControllerHD>(weak.lock())) self->slideChange();
            });
    }
    // The one live screen, kept for the life of the process.
    if (!liveViewController_) liveViewController_ = std::make_shared<LiveViewControllerHD>();
    // The devices' online states are polled from launch, as on the phone,
    // not only once the live view has been opened.
    liveViewController_->startStatePoll();
    // Places everything for the loaded view's size.
    layoutHome();
}

void ViewControllerHD::viewWillAppear(bool) {
    // Back from the live view (or any other screen): the home page shows.
    isOnLivePage_ = false;
    // Re-laid out on every appearance in case the size changed while another screen was up.
    layoutHome();
}

void ViewControllerHD::viewDidAppear(bool) {
    // The web view is hidden each time the home screen appears, leaving the banner visible.
    if (showTimePage) showTimePage->setHidden(true);
}

void ViewControllerHD::didRotateFromInterfaceOrientation(UIInterfaceOrientation) { layoutHome(); }

void ViewControllerHD::layoutHome() {
    // Returns instead of loading the view when called before it exists.
    UIView* root = viewIfLoaded();
    if (!root) return;
    const CGFloat W = root->bounds().size.width, H = root->bounds().size.height;
    // At 1024 × 768, bannerH = min(300, 384) = 300.
    const CGFloat bannerH = std::min(kBannerHeight, H / 2);
    if (scrollView) {
        // The current page is read before resizing so that the banner stays on it.
        const int page = pageControl ? pageControl->currentPage() : 0;
        scrollView->setFrame(CGRect{{0, 0}, {W, bannerH}});
        scrollView->setContentSize(CGSize{W * kBannerPages, bannerH});
        for (int i = 0; i < kBannerPages; ++i)
            if (UIView* p = scrollView->viewWithName(bannerPageName(i))) p->setFrame(CGRect{{W * i, 0}, {W, bannerH}});
        // Restores the same page at the new width; page 2 at W 1024 is x 2048.
        scrollView->setContentOffset(CGPoint{W * page, 0});
    }
    // At W 1024 the indicator sits at x (1024 − 200) / 2 = 412 and y 300 − 30 = 270.
    if (pageControl) pageControl->setFrame(CGRect{{(W - kPageControlSize.width) / 2, bannerH - 30}, kPageControlSize});
    if (showTimePage) showTimePage->setFrame(CGRect{{0, 0}, {W, bannerH}});
    const CGFloat gridW = 3 * kButtonWidth + 2 * kButtonGap;
    const CGFloat gridH = 2 * kButtonHeight + kButtonGap;
    const CGFloat x0 = (W - gridW) / 2;
    // At 1024 × 768 the grid is 702 × 276, so x0 = 161 and y0 = 300 + (768 − 300 − 276) / 2 = 396.
    // If the grid does not fit, it starts right under the banner.
    const CGFloat y0 = bannerH + std::max<CGFloat>(0, (H - bannerH - gridH) / 2);
    int i = 0;
    for (const HomeButton& button : kButtons) {
        if (auto* b = root->viewWithName<UIButton>(button.name))
            b->setFrame(CGRect{{x0 + (i % 3) * (kButtonWidth + kButtonGap), y0 + (i / 3) * (kButtonHeight + kButtonGap)},
                               {kButtonWidth, kButtonHeight}});
        ++i;
    }
}

bool ViewControllerHD::isBannerTimerValid() const { return pptTimer_ && pptTimer_->isValid(); }

// ---------------------------------------------------------------- the banner

void ViewControllerHD::scrollBannerTo(int page) {
    if (!scrollView) return;
    const CGRect f = scrollView->frame();
    // Scrolls so that page N's width-wide slice, x = N × width, is visible, with animation.
    scrollView->scrollRectToVisible(CGRect{{page * f.size.width, f.origin.y}, f.size}, true);
}

void ViewControllerHD::slideChange() {
    if (!pageControl) return;
    const int pages = pageControl->numberOfPages();
    if (pages <= 0) return;
    // Wraps around: with 3 pages, page 2 is followed by page 0.
    const int next = (pageControl->currentPage() + 1) % pages;
    scrollBannerTo(next);
    pageControl->setCurrentPage(next);
}

void ViewControllerHD::pageValueChangedManually() {
    if (pageControl) scrollBannerTo(pageControl->currentPage());
}

void ViewControllerHD::scrollViewDidEndDecelerating(UIScrollView* s) {
    // A swipe on the banner moves the indicator with it.
    if (s != scrollView || !pageControl) return;
    const CGFloat width = s->frame().size.width;
    // Rounds to the nearest page: an offset of 1500 at width 1024 gives 1.46 + 0.5, which
    // truncates to page 1.
    if (width > 0) pageControl->setCurrentPage(static_cast<int>(s->contentOffset().x / width + 0.5));
}

// ---------------------------------------------------------------- the buttons

void ViewControllerHD::presentScreen(std::shared_ptr<UIViewController> screen) {
    // One screen at a time: a second tap during a presentation opens nothing.
    if (!screen || presentedViewController()) return;
    presentViewController(std::move(screen), true);
}

void ViewControllerHD::presentLiveView() {
    // The same one-at-a-time rule as presentScreen, applied to the kept live controller.
    if (!liveViewController_ || presentedViewController()) return;
    presentViewController(liveViewController_, true);
    // Set only if the live controller is what is now presented.
    isOnLivePage_ = presentedViewController() == liveViewController_.get();
}

void ViewControllerHD::presentFileView() { presentScreen(std::make_shared<FileMgmtControllerHD>()); }

void ViewControllerHD::presentConfView() {
    // A new settings screen on each visit; as its delegate, this controller dismisses it on Done
    // or Cancel.
    auto settings = std::make_shared<SysConfigurationViewControllerHD>();
    settings->delegate = this;
    presentScreen(settings);
}

void ViewControllerHD::presentHelpView() {
    auto help = std::make_shared<HelpAndAboutViewController>();
    help->delegate = this;
    // Help is shown inside a navigation controller; its delegate is the inner controller's.
    presentScreen(std::make_shared<UINavigationController>(help));
}

void ViewControllerHD::presentRemoteView() {
    auto list = std::make_shared<DeviceMgmtController>(1);
    list->delegate = this;
    presentScreen(list);
}

// Dismisses whatever screen is presented.
void ViewControllerHD::cancelButtonTapped() { dismissViewControllerAnimated(true); }

// Close and commit both only dismiss; the settings screen saves before it reports commit.
void ViewControllerHD::configViewControllerDidClose(UIViewController*) { dismissViewControllerAnimated(true); }
void ViewControllerHD::configViewControllerDidCommit(UIViewController*) { dismissViewControllerAnimated(true); }
void ViewControllerHD::helpControllerDidClose(HelpAndAboutViewController*) { dismissViewControllerAnimated(true); }
void ViewControllerHD::deviceMgmtControllerDidClose(DeviceMgmtController*) { dismissViewControllerAnimated(true); }

// ---------------------------------------------------------------- the application delegate's requests

void ViewControllerHD::skipToLiveView() {
    view();  // the live screen is made when the view loads
    if (!liveViewController_) return;
    // If the live view is already up, only the flag is set.
    if (UIViewController* shown = presentedViewController()) {
        if (shown == liveViewController_.get()) {
            isOnLivePage_ = true;
            return;
        }
        // Settings, help, media or recordings are up: they give way to the
        // live view, which would otherwise not be shown at all.
        dismissViewControllerAnimated(false);
    }
    // presentLiveView checks again and sets isOnLivePage_ from the outcome.
    presentLiveView();
}

void ViewControllerHD::playDevice(const std::shared_ptr<Device>& device, int32_t channel) {
    if (!device) return;
    // Brings up the live view first, then asks it to play, whether or not it could be shown.
    if (!isOnLivePage_) skipToLiveView();
    if (liveViewController_) liveViewController_->playDv(device, channel);
}

void ViewControllerHD::liveViewStopAll() {
    if (liveViewController_) liveViewController_->stopAll();
}

void ViewControllerHD::startShan() {
    if (liveViewController_) liveViewController_->startshan();
}

void ViewControllerHD::startAutoPlay() {
    // Ignored unless the live view is showing.
    if (isOnLivePage_ && liveViewController_) liveViewController_->startAutoPlay();
}

}  // namespace lumora
