#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <memory>

class QObject;
class QPainter;
class QWidget;

namespace lumora {

class CGContext;
struct CGRect;
class UIColor;
class UIFont;
class UIImage;
class UIView;

// The Qt side of the toolkit's types, for the toolkit, the window host and
// the tests. The screens may not include this header (docs/layers.txt):
// they reach Qt through nothing.
class KitQt {
public:
    // The widget a view is.
    static QWidget* widget(UIView* view);
    static const QWidget* widget(const UIView* view);
    // The view a Qt object is (nullptr for any other object).
    static UIView* view(const QObject* object);
    template <class T>
    static T* view(const QObject* object) {
        return dynamic_cast<T*>(view(object));
    }

    static QColor color(const UIColor& color);
    static QBrush brush(const UIColor& color);
    static UIColor colorFrom(const QColor& color);
    static QFont font(const UIFont& font);
    static const QImage& image(const UIImage& image);
    static std::shared_ptr<UIImage> imageFrom(const QImage& image, double scale = 1);
    // The image into a rectangle of the painter's: nine-patch when resizable, else scaled.
    static void draw(const UIImage& image, QPainter& painter, const CGRect& rect);
    static QPainter& painter(CGContext& context);
};

}  // namespace lumora
