#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/kit/UIView.h"

class QWidget;

namespace lumora {

class UIActivityIndicatorView;
class UIButton;
class UILabel;
class UIProgressView;

// What draws web pages for UIWebView. The program installs one (a browser
// engine, see ui/kit/web); a process without one shows the address and a
// button that opens it in the desktop's browser.
class WebPageEngine {
public:
    // How a load ended. `httpStatus` is the server's error status (404 ...)
    // when the server answered with one, else 0; `error` is the engine's
    // own text for other failures (empty on success); `download` when the
    // server sent a file to download (of type `mimeType`) instead of a page.
    struct Outcome {
        bool ok = false;
        int httpStatus = 0;
        bool hostNotFound = false;
        std::string error;
        bool download = false;
        std::string mimeType;
    };
    struct Listener {
        std::function<void(const std::string& url)> started;
        std::function<void(int percent)> progress;
        std::function<void(const std::string& url, const Outcome& outcome)> finished;
    };

    virtual ~WebPageEngine() = default;
    // The widget that shows the page; the web view owns it as a child.
    virtual QWidget* widget() = 0;
    virtual void setListener(Listener listener) = 0;
    virtual void load(const std::string& url) = 0;
    virtual void loadHTML(const std::string& html, const std::string& baseUrl) = 0;
    virtual void stop() = 0;
    // The page's text as shown (asynchronous).
    virtual void fetchText(std::function<void(const std::string&)> done) = 0;
};

// A web view: loads an address into the installed page engine. While a page
// loads, a spinner and a progress bar show; a page that cannot be shown (no
// network, unknown host, an HTTP error, a file to download instead of a
// page, no answer within the configured time) gives way to a message with
// the address and an "open in browser" button that goes through
// UIApplication::openURL; when no browser starts, a line under the button
// says so.
class UIWebView : public UIView {
public:
    using EngineFactory = std::function<std::unique_ptr<WebPageEngine>()>;
    // Gets the engine ready off the main thread (a module to load) and then
    // runs `ready` on the main run loop, after which the factory answers
    // without that wait.
    using EnginePreparer = std::function<void(std::function<void()> ready)>;
    // The process-wide page engine; nullptr removes it. With a preparer, a
    // web view's first load shows its spinner at once and makes its page
    // engine only once the preparer said ready.
    static void setEngineFactory(EngineFactory factory, EnginePreparer prepare = {});
    static bool hasEngine();

    explicit UIWebView(const CGRect& frame = CGRectZero);
    ~UIWebView() override;

    void loadRequest(const std::string& url);
    void loadHTMLString(const std::string& html, const std::string& baseUrl);
    void stopLoading();

    // The address last asked for, and every address asked for in order.
    const std::string& requestedURL() const { return url_; }
    const std::vector<std::string>& loadedURLs() const { return loaded_; }
    // The address of the page shown (after links followed).
    const std::string& currentURL() const { return current_; }
    bool isLoading() const { return loading_; }
    // Whether the first load waits for the engine to get ready.
    bool isWaitingForEngine() const { return static_cast<bool>(pendingBegin_); }
    int progressPercent() const { return progress_; }
    // The message shown for a page that could not be shown (empty otherwise).
    std::string failureText() const;
    // The line shown when "open in browser" started no browser (empty
    // otherwise).
    std::string browserFailureText() const;
    // The text of the page shown, read once its load finished.
    const std::string& pageText() const { return pageText_; }
    bool scalesPageToFit = false;

    void layoutSubviews() override;

private:
    bool ensureEngine();
    void startLoad(const std::string& url, const std::function<void()>& begin);
    void engineReady();
    void beginLoading();
    void onStarted(const std::string& url);
    void onProgress(int percent);
    void onFinished(const std::string& url, const WebPageEngine::Outcome& outcome);
    void onTimeout(uint64_t generation);
    void showFailure(const std::string& reason);
    void hideFailure();
    void openInBrowser();

    std::unique_ptr<WebPageEngine> engine_;
    // The load asked for while the engine gets ready (empty otherwise).
    std::function<void()> pendingBegin_;
    bool preparing_ = false;
    std::string url_;
    std::string current_;
    std::string pageText_;
    std::vector<std::string> loaded_;
    bool loading_ = false;
    int progress_ = 0;
    uint64_t generation_ = 0;
    WeakView<UIActivityIndicatorView> spinner_;
    WeakView<UIProgressView> bar_;
    WeakView<UIView> failure_;
    WeakView<UILabel> failureTitle_;
    WeakView<UILabel> failureReason_;
    WeakView<UILabel> address_;
    WeakView<UIButton> openButton_;
    WeakView<UILabel> browserFailure_;
};

}  // namespace lumora
