// Compiled the way a screen is (the toolkit's headers, nothing else of Qt's
// own): each numbered case reaches Qt through a toolkit type and must not
// compile; case 0, the same file without any of them, must. CTest builds
// each case (tests/CMakeLists.txt, ScreenReachesQt.*).
#include "ui/kit/CGContext.h"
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
#endif
    }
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
#endif
}

}  // namespace lumora
