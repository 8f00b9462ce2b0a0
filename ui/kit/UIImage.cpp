/*
 * Loads, builds and draws UIImage pictures. Named images are searched for in the explicit folders
 * and then the art directory, trying the variant that matches the screen scale first. They are
 * cached by base name in a map shared by the whole process, while the other factories skip the
 * cache. The content-mode drawInRect computes a placement rectangle and hands it to the opacity
 * overload. That overload draws a nine-patch for a resizable image and a scaled image otherwise.
 */
#include "ui/kit/UIImage.h"

#include <QtWidgets/qdrawutil.h>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <map>

#include "platform/Config.h"
#include "ui/kit/ArtResources.h"
#include "ui/kit/CGContext.h"
#include "ui/kit/UIScreen.h"

namespace lumora {

namespace {

std::vector<std::string>& explicitFolders() {
    static std::vector<std::string> f;
    return f;
}

// Cached images stay alive until clearCache, even when no caller still holds them.
std::map<std::string, std::shared_ptr<UIImage>>& cache() {
    static std::map<std::string, std::shared_ptr<UIImage>> c;
    return c;
}

std::string baseName(std::string name) {
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) name.resize(name.size() - 4);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "@2x") == 0) name.resize(name.size() - 3);
    return name;
}

}  // namespace

void UIImage::setImageFolders(std::vector<std::string> folders) {
    // The cache is emptied so that images found in the old folders are not returned after a change
    // of folders.
    explicitFolders() = std::move(folders);
    clearCache();
}

std::vector<std::string> UIImage::imageFolders() {
    std::vector<std::string> out = explicitFolders();
    // The explicit folders come first, so a picture there overrides the art directory's picture of
    // the same name.
    out.push_back(ArtResources::imagesDirectory());
    return out;
}

void UIImage::clearCache() { cache().clear(); }

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
    // A picture's name, never a path.
    if (name.empty() || name.find('/') != std::string::npos) return nullptr;
    std::string base = baseName(name);
    if (base.empty() || base == "." || base == "..") return nullptr;
    auto it = cache().find(base);
    if (it != cache().end()) return it->second;
    bool wantDouble = UIScreen::mainScreen().scale() >= 2;
    for (const std::string& folder : imageFolders()) {
        for (int pass = 0; pass < 2; ++pass) {
            // On a scale-2 screen, pass 0 tries "@2x" and pass 1 the plain file; on scale 1 the
            // order is reversed. Both variants are tried in one folder before the next, so a plain
            // file in an earlier folder beats an @2x file in a later one.
            bool doubled = (pass == 0) == wantDouble;
            QString path = QString::fromStdString(folder + "/" + base + (doubled ? "@2x" : "") + ".png");
            if (!QFileInfo::exists(path)) continue;
            QImage img(path);
            if (img.isNull()) continue;
            // An @2x file gets scale 2, so its size in points is half its pixels.
            auto image = std::make_shared<UIImage>(img.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                                   doubled ? 2.0 : 1.0);
            image->name_ = base;
            cache()[base] = image;
            return image;
        }
    }
    return nullptr;
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
    QImage img(QString::fromStdString(path));
    if (img.isNull()) return nullptr;
    // "@2x." anywhere in the path, folder names included, sets scale 2.
    CGFloat scale = path.find("@2x.") != std::string::npos ? 2.0 : 1.0;
    return std::make_shared<UIImage>(img.convertToFormat(QImage::Format_ARGB32_Premultiplied), scale);
}

std::shared_ptr<UIImage> UIImage::imageWithQImage(const QImage& image, CGFloat scale) {
    if (image.isNull()) return nullptr;
    return std::make_shared<UIImage>(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), scale);
}

std::shared_ptr<UIImage> UIImage::imageWithRGBA(const RGBAImage& picture) {
    // A buffer shorter than rowBytes times height is refused, so QImage is never pointed past its
    // end. The format conversion copies the pixels, so the result does not refer to the caller's
    // buffer.
    if (picture.empty() || picture.pixels.size() < picture.rowBytes() * static_cast<size_t>(picture.height))
        return nullptr;
    QImage img(picture.pixels.data(), picture.width, picture.height, static_cast<qsizetype>(picture.rowBytes()),
               QImage::Format_RGBA8888);
    return std::make_shared<UIImage>(img.convertToFormat(QImage::Format_ARGB32_Premultiplied), 1.0);
}

std::shared_ptr<UIImage> UIImage::imageWithRGBA(std::shared_ptr<const RGBAImage> picture) {
    if (!picture || picture->empty() ||
        picture->pixels.size() < picture->rowBytes() * static_cast<size_t>(picture->height))
        return nullptr;
    // The image holds the picture until its last copy goes.
    auto* held = new std::shared_ptr<const RGBAImage>(std::move(picture));
    const RGBAImage& p = **held;
    QImage img(
        p.pixels.data(), p.width, p.height, static_cast<qsizetype>(p.rowBytes()), QImage::Format_RGBA8888,
        [](void* info) { delete static_cast<std::shared_ptr<const RGBAImage>*>(info); }, held);
    return std::make_shared<UIImage>(std::move(img), 1.0);
}

std::shared_ptr<UIImage> UIImage::imageByDrawing(CGSize size, const std::function<void(CGContext&)>& draw) {
    CGFloat scale = UIScreen::mainScreen().scale();
    // 10.3 by 4 points at scale 2 gives 21 by 8 pixels. A zero or negative size still gives a 1 by
    // 1 bitmap.
    int w = std::max(1, static_cast<int>(std::lround(size.width * scale)));
    int h = std::max(1, static_cast<int>(std::lround(size.height * scale)));
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialised, so the bitmap is cleared to transparent first.
    img.fill(Qt::transparent);
    {
        // The painter is scoped so that it finishes painting before the bitmap is wrapped in a
        // UIImage.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(scale, scale);
        CGContext ctx(p);
        if (draw) draw(ctx);
    }
    return std::make_shared<UIImage>(img, scale);
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(UIEdgeInsets insets) const {
    // The copy keeps the pixels, scale and name and changes only the caps; QImage shares the pixel
    // data rather than duplicating it.
    auto copy = std::make_shared<UIImage>(*this);
    copy->caps_ = insets;
    copy->resizable_ = true;
    return copy;
}

std::shared_ptr<UIImage> UIImage::stretchableImageWithLeftCapWidth(int leftCap, int topCap) const {
    CGSize s = size();
    // The order is top, left, bottom, right. For a 20 by 10 point image with leftCap 5 and topCap
    // 4, the caps are top 4, left 5, bottom 5 and right 14, leaving one point in the middle to
    // stretch. A zero cap leaves that axis with no caps.
    UIEdgeInsets caps{static_cast<CGFloat>(topCap), static_cast<CGFloat>(leftCap),
                      topCap > 0 ? std::max(0.0, s.height - topCap - 1) : 0,
                      leftCap > 0 ? std::max(0.0, s.width - leftCap - 1) : 0};
    return resizableImageWithCapInsets(caps);
}

CGSize UIImage::size() const { return CGSize{image_.width() / scale_, image_.height() / scale_}; }

void UIImage::drawInRect(QPainter& painter, const CGRect& rect, qreal opacity) const {
    if (image_.isNull() || CGRectIsEmpty(rect)) return;
    painter.save();
    // The opacity is multiplied into the painter's, so it combines with any opacity already set.
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QRectF target(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    if (resizable_) {
        QPixmap pm = QPixmap::fromImage(image_);
        pm.setDevicePixelRatio(scale_);
        auto px = [&](CGFloat v) { return static_cast<int>(std::lround(v)); };
        // Source margins are in pixels and destination margins in points. A left cap of 6 at scale
        // 2 takes 12 source pixels and draws them into 6 points.
        QMargins source(px(caps_.left * scale_), px(caps_.top * scale_), px(caps_.right * scale_),
                        px(caps_.bottom * scale_));
        QMargins dest(px(caps_.left), px(caps_.top), px(caps_.right), px(caps_.bottom));
        qDrawBorderPixmap(&painter, target.toAlignedRect(), dest, pm, pm.rect(), source);
    } else {
        painter.drawImage(target, image_);
    }
    painter.restore();
}

void UIImage::drawInRect(QPainter& painter, const CGRect& rect, UIViewContentMode mode) const {
    if (image_.isNull()) return;
    CGSize s = size();
    CGRect r = rect;
    switch (mode) {
    case UIViewContentMode::ScaleToFill:
    case UIViewContentMode::Redraw:
        drawInRect(painter, rect);
        return;
    case UIViewContentMode::ScaleAspectFit:
    case UIViewContentMode::ScaleAspectFill: {
        // An image with no area is skipped, which avoids dividing by zero.
        if (s.width <= 0 || s.height <= 0) return;
        double kx = rect.size.width / s.width, ky = rect.size.height / s.height;
        // For a 100 by 50 image in a 200 by 200 rectangle, kx is 2 and ky is 4. Fit uses 2 and
        // draws 200 by 100 at y offset 50. Fill uses 4 and draws 400 by 200 at x offset -100,
        // clipped to the rectangle.
        double k = mode == UIViewContentMode::ScaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
        r.size = CGSize{s.width * k, s.height * k};
        r.origin = CGPoint{rect.origin.x + (rect.size.width - r.size.width) / 2,
                           rect.origin.y + (rect.size.height - r.size.height) / 2};
        painter.save();
        painter.setClipRect(QRectF(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height),
                            Qt::IntersectClip);
        drawInRect(painter, r);
        painter.restore();
        return;
    }
    default:
        break;
    }
    // The remaining modes draw at natural size. When the image is larger than the rectangle, right
    // and bottom fall before its origin and the image overhangs unclipped. Center and any other
    // mode centre the image.
    r.size = s;
    double left = rect.origin.x, right = rect.origin.x + rect.size.width - s.width;
    double top = rect.origin.y, bottom = rect.origin.y + rect.size.height - s.height;
    double cx = rect.origin.x + (rect.size.width - s.width) / 2, cy = rect.origin.y + (rect.size.height - s.height) / 2;
    switch (mode) {
    case UIViewContentMode::Top: r.origin = {cx, top}; break;
    case UIViewContentMode::Bottom: r.origin = {cx, bottom}; break;
    case UIViewContentMode::Left: r.origin = {left, cy}; break;
    case UIViewContentMode::Right: r.origin = {right, cy}; break;
    case UIViewContentMode::TopLeft: r.origin = {left, top}; break;
    case UIViewContentMode::TopRight: r.origin = {right, top}; break;
    case UIViewContentMode::BottomLeft: r.origin = {left, bottom}; break;
    case UIViewContentMode::BottomRight: r.origin = {right, bottom}; break;
    default: r.origin = {cx, cy}; break;
    }
    drawInRect(painter, r);
}

}  // namespace lumora
