/*
 * Creates the process's single QApplication on the first call and prepares what it needs: the
 * offscreen platform when headless mode is asked for or no display is named, a runtime folder when
 * the session has none, then style, palette, cursor and base font. A missing font ends the
 * process. The run-loop bridge and the touch router are installed last, as both need the
 * application. isHeadless reports the platform that ensure chose.
 */
#include "ui/kit/KitApplication.h"

#include <QApplication>
#include <QFontInfo>
#include <QPalette>
#include <QStyleFactory>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/text/PrintableText.h"
#include "ui/kit/RunLoopBridge.h"
#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIFont.h"

namespace lumora {

namespace {
bool gHeadless = false;
// Qt keeps references to argc and argv, so they live in static storage.
int gArgc = 1;
char gArg0[] = "lumora";
char* gArgv[] = {gArg0, nullptr};

// Qt wants a private per-user runtime folder; without the session's one the
// process makes its own under the temporary folder (TMPDIR, else /tmp) and
// removes it when it exits.
std::string& runtimeFolder() {
    // Never freed, so it still exists when the exit handler reads it.
    static std::string* path = new std::string;
    return *path;
}
void removeRuntimeFolder() {
    std::error_code ec;
    if (!runtimeFolder().empty()) std::filesystem::remove_all(runtimeFolder(), ec);
}
void makeRuntimeFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp fills in the XXXXXX in place, so dir ends up naming the folder it made.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-runtime-XXXXXX";
    if (!::mkdtemp(dir.data())) {
        Log::warn("KitApplication", "cannot make a runtime folder in %s: %s",
                  PrintableText::escaped(dir.substr(0, dir.rfind('/'))).c_str(), std::strerror(errno));
        return;
    }
    runtimeFolder() = dir;
    // The path is stored before the handler is registered, so the handler finds it.
    std::atexit(removeRuntimeFolder);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}
}  // namespace

void KitApplication::ensure(Mode mode) {
    // Later calls do nothing, so the first call's mode decides.
    if (QApplication::instance()) return;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // An empty DISPLAY names no display (as scripts/run takes it).
    auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value;
    };
    bool hasDisplay = named("DISPLAY") || named("WAYLAND_DISPLAY");
    // An explicit QT_QPA_PLATFORM wins; only an unset or empty one is chosen here.
    if (!platform || !*platform) {
        if (mode == Mode::Headless || !hasDisplay) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    platform = std::getenv("QT_QPA_PLATFORM");
    // Read back rather than taken from mode, so an offscreen platform set from outside counts as
    // headless too.
    gHeadless = platform && std::string(platform) == "offscreen";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); !runtime || !*runtime) makeRuntimeFolder();
    // With both attributes off, Qt does not make mouse events from unhandled touch or touch events
    // from unhandled mouse.
    QApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, false);
    QApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents, false);
    auto* app = new QApplication(gArgc, gArgv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(255, 255, 255));
    pal.setColor(QPalette::WindowText, QColor(0, 0, 0));
    pal.setColor(QPalette::Base, QColor(255, 255, 255));
    pal.setColor(QPalette::Text, QColor(0, 0, 0));
    pal.setColor(QPalette::Button, QColor(240, 240, 240));
    pal.setColor(QPalette::ButtonText, QColor(0, 0, 0));
    pal.setColor(QPalette::Highlight, QColor(48, 140, 198));
    pal.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    pal.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    QApplication::setPalette(pal);
    // A flash time of 0 keeps the text cursor from blinking.
    QApplication::setCursorFlashTime(0);
    QFont base = UIFont::systemFontOfSize(14).qFont();
    QApplication::setFont(base);
    QFontInfo info(base);
    // QFontInfo reports the family Qt actually matched, which differs from the wanted one when
    // that font is missing.
    if (info.family() != QString::fromLatin1(UIFont::familyName())) {
        Log::error("KitApplication", "the font \"%s\" is not installed (got \"%s\"); install fonts-dejavu-core",
                   UIFont::familyName(), info.family().toUtf8().constData());
        // The process ends here: lines a test run holds back would end with it.
        std::string held = Log::takeHeld();
        if (!held.empty()) std::fputs(held.c_str(), stderr);
        std::exit(3);
    }
    (void)app;
    RunLoopBridge::install();
    TouchRouter::shared().install();
}

bool KitApplication::isHeadless() { return gHeadless; }

}  // namespace lumora
