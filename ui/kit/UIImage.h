#pragma once

#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/RGBAImage.h"
#include "ui/kit/HiddenQtFunctions.h"
#include "ui/kit/KitFriends.h"
#include "ui/kit/UIGeometry.h"

class QPainter;

namespace lumora {

class CGContext;

enum class UIViewContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// An immutable picture with a size in points (pixels / scale). Images by
// name come from the application's image folder (name.png, or name@2x.png on
// a scale-2 screen) and are cached; images by path are not. A resizable
// image keeps its cap insets and draws as a nine-patch.
class UIImage {
    LUMORA_KIT_FRIENDS
    friend class CGContext;
    friend class UIColor;
    friend class UIFont;
    friend class UIView;

public:
    // "name" or "name.png"; null when there is no such picture.
    static std::shared_ptr<UIImage> imageNamed(const std::string& name);
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
    static std::shared_ptr<UIImage> imageWithRGBA(const RGBAImage& picture);
    // The picture itself, not a copy: the image keeps it (it must not change
    // while any image of it is alive, as a presented video picture never
    // does) and draws from its pixels.
    static std::shared_ptr<UIImage> imageWithRGBA(std::shared_ptr<const RGBAImage> picture);
    // Draws into a new bitmap of that size in points (at the main screen's scale).
    static std::shared_ptr<UIImage> imageByDrawing(CGSize size, const std::function<void(CGContext&)>& draw);

    // Where images by name are looked up: the folders set here first, then
    // the application's pictures (ArtResources: the installed images folder,
    // else the build tree's).
    static void setImageFolders(std::vector<std::string> folders);
    static std::vector<std::string> imageFolders();
    // Forgets the cache (tests, or a change of screen scale).
    static void clearCache();

    std::shared_ptr<UIImage> resizableImageWithCapInsets(UIEdgeInsets insets) const;
    // Left cap width and top cap height; the other caps are one pixel less than the rest.
    std::shared_ptr<UIImage> stretchableImageWithLeftCapWidth(int leftCap, int topCap) const;

    CGSize size() const;
    CGFloat scale() const { return scale_; }
    UIEdgeInsets capInsets() const { return caps_; }
    bool isResizable() const { return resizable_; }
    // The name it was loaded by ("" otherwise).
    const std::string& name() const { return name_; }

    UIImage(QImage image, CGFloat scale) : image_(std::move(image)), scale_(scale > 0 ? scale : 1) {}

private:
    static std::shared_ptr<UIImage> imageWithQImage(const QImage& image, CGFloat scale = 1);
    const QImage& qImage() const { return image_; }
    // Draws the picture into the rectangle: nine-patch when resizable, else scaled.
    void drawInRect(QPainter& painter, const CGRect& rect, qreal opacity = 1.0) const;
    // Draws as an image view with that content mode shows it.
    void drawInRect(QPainter& painter, const CGRect& rect, UIViewContentMode mode) const;

    QImage image_;
    CGFloat scale_ = 1;
    UIEdgeInsets caps_;
    bool resizable_ = false;
    std::string name_;
};

}  // namespace lumora
