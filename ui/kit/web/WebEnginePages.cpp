// The browser engine behind the web view, built as a module of its own
// (lumora-webengine.so) that the toolkit loads when a web page is first
// shown (ui/kit/WebEnginePlugin.h): only this file links the engine.

#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <string>

#include "ui/kit/UIWebView.h"
#include "ui/kit/WebEnginePlugin.h"

namespace lumora {

namespace {

// Chromium's net error for a host name that does not resolve.
constexpr int kNameNotResolved = -105;
constexpr int kInternetDisconnected = -106;
// A load given up for another one (or stopped): not a failure of the page.
constexpr int kAborted = -3;

std::string text(const QString& s) { return s.toUtf8().toStdString(); }

// The program's log, lent by the toolkit when it made the first page.
const WebEnginePlugin::Host* gHost = nullptr;

// Script console lines go to the log, not to standard error.
class QuietPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString& source) override {
        if (!gHost || !gHost->debug) return;
        const std::string said = "console " + text(source) + ":" + std::to_string(line) + ": " + text(message);
        gHost->debug("web", said.c_str());
    }
    // A link that asks for a new window opens in this one.
    QWebEnginePage* createWindow(WebWindowType) override { return this; }
};

class WebEnginePage : public WebPageEngine {
public:
    WebEnginePage() : view_(new QWebEngineView) {
        view_->setPage(new QuietPage(view_));
        view_->setContextMenuPolicy(Qt::NoContextMenu);
        QWebEnginePage* page = view_->page();
        QObject::connect(page, &QWebEnginePage::loadingChanged, view_, [this](const QWebEngineLoadingInfo& info) {
            const std::string url = text(info.url().toString());
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus:
                if (listener_.started) listener_.started(url);
                break;
            case QWebEngineLoadingInfo::LoadSucceededStatus: {
                Outcome ok;
                ok.ok = true;
                if (listener_.finished) listener_.finished(url, ok);
                break;
            }
            case QWebEngineLoadingInfo::LoadFailedStatus: {
                if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                    info.errorCode() == kAborted)
                    break;
                Outcome failed;
                if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
                    failed.httpStatus = info.errorCode();
                failed.hostNotFound =
                    info.errorCode() == kNameNotResolved || info.errorCode() == kInternetDisconnected;
                failed.error = text(info.errorString());
                if (listener_.finished) listener_.finished(url, failed);
                break;
            }
            case QWebEngineLoadingInfo::LoadStoppedStatus:
                break;
            }
        });
        QObject::connect(page, &QWebEnginePage::loadProgress, view_, [this](int percent) {
            if (listener_.progress) listener_.progress(percent);
        });
        // An answer the engine does not show (a file: application/octet-stream,
        // an attachment) becomes a download, and the load itself ends
        // without a word. Nothing is downloaded here: the load ends with
        // what the server sent, at once.
        QObject::connect(page->profile(), &QWebEngineProfile::downloadRequested, view_,
                         [this](QWebEngineDownloadRequest* download) {
                             if (!view_ || download->page() != view_->page()) return;
                             download->cancel();
                             Outcome file;
                             file.download = true;
                             file.mimeType = text(download->mimeType());
                             if (listener_.finished) listener_.finished(text(download->url().toString()), file);
                         });
    }
    ~WebEnginePage() override { delete view_.data(); }

    QWidget* widget() override { return view_; }
    void setListener(Listener listener) override { listener_ = std::move(listener); }
    void load(const std::string& url) override {
        if (view_) view_->load(QUrl(QString::fromStdString(url)));
    }
    void loadHTML(const std::string& html, const std::string& baseUrl) override {
        if (view_) view_->setHtml(QString::fromStdString(html), QUrl(QString::fromStdString(baseUrl)));
    }
    void stop() override {
        if (view_) view_->stop();
    }
    void fetchText(std::function<void(const std::string&)> done) override {
        if (!view_) return;
        view_->page()->toPlainText([done = std::move(done)](const QString& s) { done(text(s)); });
    }

private:
    QPointer<QWebEngineView> view_;
    Listener listener_;
};

}  // namespace

}  // namespace lumora

// The module's entries (WebEnginePlugin::kEntryName, kPrepareName).
extern "C" __attribute__((visibility("default"))) lumora::WebPageEngine* lumora_web_engine_create(
    const lumora::WebEnginePlugin::Host* host) {
    if (host) lumora::gHost = host;
    return new lumora::WebEnginePage;
}

extern "C" __attribute__((visibility("default"))) void lumora_web_engine_prepare(
    const lumora::WebEnginePlugin::Host* host) {
    if (host) lumora::gHost = host;
    // The engine's browser side starts with its first profile (its threads,
    // its helper processes); pages made later find it running.
    (void)QWebEngineProfile::defaultProfile();
}
