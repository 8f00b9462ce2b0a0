// Compiled the way a screen is (the toolkit's headers, nothing else of Qt's
// own): each numbered case reaches Qt through a toolkit type (a view, a
// colour, a font, an image, a drawing context, the touch router, the run
// loop's bridge), through a view's widget's painting, or through Qt's free
// functions that the toolkit's headers bring along (the log's macros, the
// environment, also from outside the namespace: qualified, in the file's
// global part, a message handler or pattern of its own), and must not
// compile; case 0, the same file without any of them, must. CTest builds
// each case as a screen's file (LUMORA_SCREEN_CODE; tests/CMakeLists.txt,
// ScreenReachesQt.*).
#include "ui/kit/CGContext.h"
#include "ui/kit/RunLoopBridge.h"
#include "ui/kit/TouchRouter.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UIFont.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UIView.h"

namespace lumora {

// A screen's own view.
class ScreenView : public UIView {
public:
    void drawRect(const CGRect& rect) override {
        UIView::drawRect(rect);
#if LUMORA_REACH == 3
        update();  // its own widget's
#elif LUMORA_REACH == 14
        paintEvent(nullptr);  // its own widget's painting, called
#endif
    }
#if LUMORA_REACH == 9
    // A function of its widget that names no Qt type, replaced.
    void setVisible(bool visible) override { setHidden(!visible); }
#elif LUMORA_REACH == 15
    // Its widget's painting, replaced.
    void paintEvent(QPaintEvent*) override {}
#endif
};

void reach(UIView* view, const WeakView<UIView>& held, CGContext& context, const UIColor& colour, const UIFont& font,
           const UIImage& image) {
    view->setNeedsDisplay();
    held->setHidden(false);
    context.fillRect(CGRectMake(0, 0, 1, 1));
    (void)colour.isNull();
    (void)font.lineHeight();
    (void)image.size();
#if LUMORA_REACH == 1
    view->deleteLater();
#elif LUMORA_REACH == 2
    (void)static_cast<QObject*>(held.data());
#elif LUMORA_REACH == 4
    (void)context.painter();
#elif LUMORA_REACH == 5
    (void)colour.qColor();
#elif LUMORA_REACH == 6
    (void)colour.brush();
#elif LUMORA_REACH == 7
    (void)font.qFont();
#elif LUMORA_REACH == 8
    (void)image.qImage();
#elif LUMORA_REACH == 10
    TouchRouter::shared().blockSignals(true);
#elif LUMORA_REACH == 11
    (void)RunLoopBridge::staticMetaObject.className();
#elif LUMORA_REACH == 12
    qWarning("a screen's own diagnostic");
#elif LUMORA_REACH == 13
    (void)qgetenv("LUMORA_DATA_ROOT");
#endif
    TouchRouter::shared().cancelAll();
    (void)RunLoopBridge::isInstalled();
}

}  // namespace lumora

// A screen file's part outside the namespace (a helper of its own, a
// callback handed to C code).
#if LUMORA_REACH == 20
#include <QLoggingCategory>
Q_LOGGING_CATEGORY(lcOwn, "lumora.screen")
#endif
void reachFromOutside() {
#if LUMORA_REACH == 16
    (void)::qgetenv("LUMORA_DATA_ROOT");
#elif LUMORA_REACH == 17
    qInstallMessageHandler(nullptr);
#elif LUMORA_REACH == 18
    qSetMessagePattern("%{message}");
#elif LUMORA_REACH == 19
    qWarning("a screen's own diagnostic, outside the namespace");
#elif LUMORA_REACH == 20
    qCDebug(lcOwn) << "a screen's own category";
#endif
}

