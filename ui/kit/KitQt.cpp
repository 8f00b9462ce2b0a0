/*
 * Hands the window host and the tests the Qt side of the toolkit's types: each function forwards
 * to that type's private accessor or factory, which KitQt may call as a friend.
 */
#include "ui/kit/qt/KitQt.h"

#include "ui/kit/CGContext.h"
#include "ui/kit/UIColor.h"
#include "ui/kit/UIFont.h"
#include "ui/kit/UIImage.h"
#include "ui/kit/UIView.h"

namespace lumora {

// A UIView is a QWidget, so the pointer converts as it is.
QWidget* KitQt::widget(UIView* view) { return view; }
const QWidget* KitQt::widget(const UIView* view) { return view; }
UIView* KitQt::view(const QObject* object) { return UIView::fromObject(object); }

QColor KitQt::color(const UIColor& color) { return color.qColor(); }
QBrush KitQt::brush(const UIColor& color) { return color.brush(); }
UIColor KitQt::colorFrom(const QColor& color) { return UIColor::fromQColor(color); }
QFont KitQt::font(const UIFont& font) { return font.qFont(); }
const QImage& KitQt::image(const UIImage& image) { return image.qImage(); }
std::shared_ptr<UIImage> KitQt::imageFrom(const QImage& image, double scale) {
    return UIImage::imageWithQImage(image, scale);
}
void KitQt::draw(const UIImage& image, QPainter& painter, const CGRect& rect) { image.drawInRect(painter, rect); }
QPainter& KitQt::painter(CGContext& context) { return context.painter(); }

}  // namespace lumora
