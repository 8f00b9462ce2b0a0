/*
 * Shows a web page through a pluggable engine whose widget sits beneath a progress bar, a spinner
 * and a failure panel built here. A load records the address and starts the spinner, bar and
 * timeout, then asks the engine to load; the engine reports back through listener callbacks that
 * hold only a weak handle to the view. generation_ is bumped on each start, finish, stop and
 * destruction, and each deferred callback (timeout, queued first load, page text) compares the
 * number it captured, so only the newest load's callbacks act. The first load may wait for an
 * asynchronous preparer before the engine is made; loads asked for meanwhile replace the waiting
 * one.
 */
#include "ui/kit/UIWebView.h"

#include <QFontMetricsF>
#include <QWidget>
#include <algorithm>
#include <chrono>

#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/text/Localization.h"
#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIActivityIndicatorView.h"
#include "ui/kit/UIApplication.h"
#include "ui/kit/UIButton.h"
#include "ui/kit/UILabel.h"
#include "ui/kit/UIProgressView.h"

namespace lumora {

namespace {

// Both stay empty until setEngineFactory; with an empty factory every load shows the no-engine
// failure.
UIWebView::EngineFactory& engineFactory() {
    static UIWebView::EngineFactory factory;
    return factory;
}

UIWebView::EnginePreparer& enginePreparer() {
    static UIWebView::EnginePreparer prepare;
    return prepare;
}

// Replaces only the first occurrence; text without the mark comes back unchanged.
std::string replaced(std::string text, const std::string& mark, const std::string& value) {
    auto at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), value);
    return text;
}

constexpr CGFloat kBarHeight = 3;
constexpr CGFloat kSpinnerSize = 37;

}  // namespace

void UIWebView::setEngineFactory(EngineFactory factory, EnginePreparer prepare) {
    engineFactory() = std::move(factory);
    enginePreparer() = std::move(prepare);
}
bool UIWebView::hasEngine() { return static_cast<bool>(engineFactory()); }

UIWebView::UIWebView(const CGRect& frame) : UIView(frame) {
    setBackgroundColor(UIColor::whiteColor());
    auto* failure = new UIView(CGRectZero);
    setViewName(failure, "webFailure");
    failure->setBackgroundColor(UIColor::whiteColor());
    failure->setHidden(true);
    failure_ = failure;
    auto* title = new UILabel(CGRectZero);
    setViewName(title, "webFailureTitle");
    title->setNumberOfLines(0);
    title->setFont(UIFont::boldSystemFontOfSize(17));
    title->setTextAlignment(UITextAlignment::Center);
    failureTitle_ = title;
    auto* reason = new UILabel(CGRectZero);
    setViewName(reason, "webFailureReason");
    reason->setNumberOfLines(0);
    reason->setFont(UIFont::systemFontOfSize(14));
    reason->setTextColor(UIColor::colorWithRed(0.3, 0.3, 0.3, 1));
    reason->setTextAlignment(UITextAlignment::Center);
    failureReason_ = reason;
    auto* address = new UILabel(CGRectZero);
    setViewName(address, "webAddress");
    address->setNumberOfLines(0);
    address->setFont(UIFont::systemFontOfSize(14));
    address->setTextColor(UIColor::colorWithRed(0.1, 0.2, 0.6, 1));
    address->setTextAlignment(UITextAlignment::Center);
    address_ = address;
    auto* open = UIButton::buttonWithType(UIButtonType::RoundedRect);
    setViewName(open, "webOpenInBrowser");
    open->setTitle(Localization::string("WEB_OPEN_IN_BROWSER"));
    // A weak handle, so a tap reaching the button after this view is destroyed does nothing.
    WeakView<UIWebView> self(this);
    open->addTarget(this, [self](UIControl*, UIEvent*) {
        if (self) self->openInBrowser();
    }, UIControlEventTouchUpInside);
    openButton_ = open;
    auto* noBrowser = new UILabel(CGRectZero);
    setViewName(noBrowser, "webBrowserFailure");
    noBrowser->setNumberOfLines(0);
    noBrowser->setFont(UIFont::systemFontOfSize(14));
    noBrowser->setTextColor(UIColor::colorWithRed(0.7, 0.1, 0.1, 1));
    noBrowser->setTextAlignment(UITextAlignment::Center);
    noBrowser->setHidden(true);
    browserFailure_ = noBrowser;
    // The panel holds its five parts and stays hidden until showFailure.
    for (UIView* v : std::initializer_list<UIView*>{title, reason, address, open, noBrowser}) failure->addSubview(v);
    addSubview(failure);

    auto* bar = new UIProgressView(UIProgressViewStyle::Bar);
    setViewName(bar, "webProgress");
    bar->setHidden(true);
    bar_ = bar;
    addSubview(bar);
    auto* spinner = new UIActivityIndicatorView(UIActivityIndicatorViewStyle::Gray);
    setViewName(spinner, "webSpinner");
    spinner->setHidesWhenStopped(true);
    spinner_ = spinner;
    addSubview(spinner);
    // Places the parts now; no engine widget exists yet, so only the views made here are sized.
    layoutSubviews();
}

UIWebView::~UIWebView() {
    // Makes pending timeouts and deferred callbacks stale. The listener is cleared before stop, so
    // the engine reports nothing back into a view being destroyed.
    ++generation_;
    if (engine_) {
        engine_->setListener({});
        engine_->stop();
    }
}

bool UIWebView::ensureEngine() {
    // Made at the first load: a web view that never loads (the help pictures'
    // screen keeps one behind them) starts no browser engine.
    if (engine_ || !engineFactory()) return static_cast<bool>(engine_);
    engine_ = engineFactory()();
    // A factory that returns null leaves engine_ empty, so the next load tries again.
    if (!engine_) return false;
    WeakView<UIWebView> self(this);
    WebPageEngine::Listener listener;
    // Each callback holds only a weak handle, so an engine event after the view is gone is
    // dropped.
    listener.started = [self](const std::string& url) {
        if (self) self->onStarted(url);
    };
    listener.progress = [self](int percent) {
        if (self) self->onProgress(percent);
    };
    listener.finished = [self](const std::string& url, const WebPageEngine::Outcome& outcome) {
        if (self) self->onFinished(url, outcome);
    };
    engine_->setListener(std::move(listener));
    QWidget* page = engine_->widget();
    page->setParent(this);
    page->setObjectName("webPage");
    TouchRouter::letWidgetTakeMouse(page);
    // Lowered so that the bar, spinner and failure panel stay above the page.
    page->lower();
    page->show();
    layoutSubviews();
    return true;
}

void UIWebView::loadRequest(const std::string& url) {
    // begin runs only once an engine exists: startLoad calls it after ensureEngine succeeds, and
    // engineReady after the same check.
    startLoad(url, [this, url] { engine_->load(url); });
}

void UIWebView::loadHTMLString(const std::string& html, const std::string& baseUrl) {
    startLoad(baseUrl, [this, html, baseUrl] { engine_->loadHTML(html, baseUrl); });
}

void UIWebView::stopLoading() {
    // Bumping generation_ cancels the timeout, a queued first load and any page-text fetch;
    // clearing pendingBegin_ makes a preparer that finishes later start nothing.
    ++generation_;
    pendingBegin_ = nullptr;
    if (engine_) engine_->stop();
    loading_ = false;
    if (spinner_) spinner_->stopAnimating();
    if (bar_) bar_->setHidden(true);
}

void UIWebView::startLoad(const std::string& url, const std::function<void()>& begin) {
    url_ = url;
    // loaded_ keeps each address asked for, in order, duplicates included.
    loaded_.push_back(url);
    pageText_.clear();
    if (address_) address_->setText(url);
    if (!engine_ && engineFactory() && enginePreparer()) {
        // The first page: the engine gets ready off the main thread (its
        // libraries take seconds to load) while the spinner shows; a newer
        // load asked for meanwhile takes the place of this one.
        beginLoading();
        pendingBegin_ = begin;
        // Only the first call starts the preparer; later calls while it runs just replace
        // pendingBegin_.
        if (preparing_) return;
        preparing_ = true;
        WeakView<UIWebView> self(this);
        enginePreparer()([self] {
            if (self) self->engineReady();
        });
        return;
    }
    if (!ensureEngine()) {
        // This path does not call beginLoading, so no spinner, bar or timeout starts; only the
        // panel shows.
        showFailure(Localization::string("WEB_NO_ENGINE"));
        return;
    }
    // loading_ is set before the engine starts, so the engine's own started report counts as part
    // of this load and is not taken for a followed link.
    beginLoading();
    begin();
}

void UIWebView::engineReady() {
    preparing_ = false;
    const std::function<void()> begin = std::move(pendingBegin_);
    pendingBegin_ = nullptr;
    // Stopped (or timed out) meanwhile: the engine is made with the next load.
    if (!begin) return;
    // Making the engine holds the main thread for a moment: the spinner is
    // on the screen before that.
    if (isVisible()) repaint();
    if (!ensureEngine()) {
        stopLoading();
        showFailure(Localization::string("WEB_NO_ENGINE"));
        return;
    }
    // The first load holds it again: in a turn of its own, unless the load
    // was stopped or another one asked for meanwhile.
    WeakView<UIWebView> self(this);
    const uint64_t generation = generation_;
    // Runs only if generation_ still matches: a stop, a finish or a newer load in between bumps it
    // and drops this begin.
    RunLoop::main().perform([self, generation, begin] {
        if (self && self->generation_ == generation && self->loading_) begin();
    });
}

void UIWebView::beginLoading() {
    hideFailure();
    // Each begin bumps generation_, which makes the previous load's timeout stale: with load A at
    // generation 5 and load B at 6, A's timeout, carrying 5, does nothing.
    const uint64_t generation = ++generation_;
    loading_ = true;
    progress_ = 0;
    if (spinner_) spinner_->startAnimating();
    if (bar_) {
        bar_->setProgress(0);
        bar_->setHidden(false);
    }
    // The engine's own waits are long (minutes on a silent server): the
    // page gets the configured time, on the run loop's clock.
    const double seconds = Config::shared().webPageTimeout;
    // A timeout of zero or less sets no limit.
    if (seconds > 0) {
        WeakView<UIWebView> self(this);
        RunLoop::main().performAfterDelay(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)),
            [self, generation] {
                if (self) self->onTimeout(generation);
            });
    }
}

void UIWebView::onStarted(const std::string& url) {
    current_ = url;
    // current_ follows every start; during a load begun here, nothing else changes.
    if (loading_) return;
    // A link followed inside the page: a new load of the same view.
    url_ = url;
    loaded_.push_back(url);
    pageText_.clear();
    if (address_) address_->setText(url);
    beginLoading();
}

void UIWebView::onProgress(int percent) {
    if (!loading_) return;
    progress_ = percent;
    // Percent maps to the bar's 0 to 1 range: 45 becomes 0.45.
    if (bar_) bar_->setProgress(static_cast<float>(percent) / 100.0f);
}

void UIWebView::onFinished(const std::string& url, const WebPageEngine::Outcome& outcome) {
    // Reports after a stop or timeout are ignored, since both cleared loading_.
    if (!loading_) return;
    // The bump also makes this load's pending timeout stale.
    ++generation_;
    loading_ = false;
    current_ = url;
    if (spinner_) spinner_->stopAnimating();
    if (bar_) bar_->setHidden(true);
    if (outcome.ok) {
        progress_ = 100;
        WeakView<UIWebView> self(this);
        const uint64_t generation = generation_;
        // The text is kept only if no later load or stop bumped generation_ before it arrived.
        engine_->fetchText([self, generation](const std::string& text) {
            if (self && self->generation_ == generation) self->pageText_ = text;
        });
        return;
    }
    std::string reason;
    // Causes are checked in this order: an HTTP status first, then a download, then an unknown
    // host, and otherwise the engine's error text. Status 404 fills the %d of WEB_HTTP_ERROR with
    // 404, and a download with no MIME type is named application/octet-stream in the message.
    if (outcome.httpStatus > 0)
        reason = replaced(Localization::string("WEB_HTTP_ERROR"), "%d", std::to_string(outcome.httpStatus));
    else if (outcome.download)
        reason = replaced(Localization::string("WEB_NOT_A_PAGE"), "%s",
                          outcome.mimeType.empty() ? std::string("application/octet-stream") : outcome.mimeType);
    else if (outcome.hostNotFound)
        reason = Localization::string("WEB_HOST_NOT_FOUND");
    else
        reason = replaced(Localization::string("WEB_NETWORK_ERROR"), "%s", outcome.error);
    Log::info("web", "%s could not be shown: %s", url.c_str(),
              outcome.httpStatus > 0 ? std::to_string(outcome.httpStatus).c_str()
              : outcome.download     ? ("a file of type " + outcome.mimeType).c_str()
                                     : outcome.error.c_str());
    showFailure(reason);
}

void UIWebView::onTimeout(uint64_t generation) {
    // Stale timeouts, and those arriving after the load ended, are ignored.
    if (generation != generation_ || !loading_) return;
    Log::info("web", "%s: no answer in time", url_.c_str());
    stopLoading();
    showFailure(Localization::string("WEB_TIMED_OUT"));
}

void UIWebView::showFailure(const std::string& reason) {
    if (failureTitle_) failureTitle_->setText(Localization::string("WEB_LOAD_FAILED"));
    if (failureReason_) failureReason_->setText(reason);
    if (failure_) {
        failure_->setHidden(false);
        // Brought to the front so it covers the page widget, the bar and the spinner.
        bringSubviewToFront(failure_);
    }
}

void UIWebView::hideFailure() {
    if (failure_) failure_->setHidden(true);
    if (browserFailure_) browserFailure_->setHidden(true);
}

void UIWebView::openInBrowser() {
    if (url_.empty()) return;
    if (browserFailure_) browserFailure_->setHidden(true);
    WeakView<UIWebView> self(this);
    const std::string url = url_;
    UIApplication::sharedApplication().openURL(url, [self, url](const std::string& why) {
        // Only while the message of that address is still up.
        if (!self || self->url_ != url || !self->failure_ || self->failure_->isHidden() || !self->browserFailure_)
            return;
        // The reason the callback receives fills the %s of WEB_NO_BROWSER; the relayout then sizes
        // the label to the new text.
        self->browserFailure_->setText(replaced(Localization::string("WEB_NO_BROWSER"), "%s", why));
        self->browserFailure_->setHidden(false);
        self->layoutSubviews();
    });
}

std::string UIWebView::browserFailureText() const {
    // Both accessors answer empty while the panel is hidden; failureText joins title and reason
    // with one space.
    if (!failure_ || failure_->isHidden() || !browserFailure_ || browserFailure_->isHidden()) return {};
    return browserFailure_->text();
}

std::string UIWebView::failureText() const {
    if (!failure_ || failure_->isHidden() || !failureTitle_ || !failureReason_) return {};
    return failureTitle_->text() + " " + failureReason_->text();
}

void UIWebView::layoutSubviews() {
    const CGRect b = bounds();
    // The engine widget takes whole-pixel bounds, so fractional sizes are truncated.
    if (engine_) engine_->widget()->setGeometry(0, 0, static_cast<int>(b.size.width), static_cast<int>(b.size.height));
    if (bar_) bar_->setFrame(CGRectMake(0, 0, b.size.width, kBarHeight));
    if (spinner_)
        spinner_->setFrame(CGRectMake((b.size.width - kSpinnerSize) / 2, (b.size.height - kSpinnerSize) / 2,
                                      kSpinnerSize, kSpinnerSize));
    if (failure_) {
        failure_->setFrame(b);
        // A 20-point margin on each side, and a column that starts 110 above the vertical centre.
        // In a 480-high view top is 130, so the title spans 130 to 174, the reason 178 to 238, the
        // address 242 to 286, the 200-wide button 300 to 344, and the browser-failure label starts
        // at 352.
        const CGFloat w = b.size.width - 40;
        const CGFloat top = b.size.height / 2 - 110;
        if (failureTitle_) failureTitle_->setFrame(CGRectMake(20, top, w, 44));
        if (failureReason_) failureReason_->setFrame(CGRectMake(20, top + 48, w, 60));
        if (address_) address_->setFrame(CGRectMake(20, top + 112, w, 44));
        if (openButton_) openButton_->setFrame(CGRectMake((b.size.width - 200) / 2, top + 170, 200, 44));
        // As tall as its lines, up to the bottom of the view.
        if (browserFailure_) {
            // The space left below the button, at least 20: a 480-high view gives 480 - 130 - 230
            // = 120, so the label can end at most 8 above the bottom.
            const CGFloat room = std::max<CGFloat>(20, b.size.height - top - 230);
            const CGFloat needed =
                QFontMetricsF(browserFailure_->font().qFont())
                    .boundingRect(QRectF(0, 0, w, room), Qt::AlignHCenter | Qt::TextWordWrap,
                                  QString::fromStdString(browserFailure_->text()))
                    .height() + 2;
            // The height is the measured text plus 2, clamped between 20 and room: with room 120,
            // text 34 high gets 36 and text 200 high gets 120.
            browserFailure_->setFrame(CGRectMake(20, top + 222, w, std::min(room, std::max<CGFloat>(20, needed))));
        }
    }
}

}  // namespace lumora
