/*
 * A view that shows a UIImage, or the highlighted image when it is highlighted and one is set.
 * Each setter schedules a redraw through update. drawRect then draws through the current
 * CGContext, as a nine-patch or by contentMode. Touches are off from construction.
 */
#include "ui/kit/UIImageView.h"

#include "ui/kit/CGContext.h"

namespace lumora {

UIImageView::UIImageView(const CGRect& frame) : UIView(frame) { setUserInteractionEnabled(false); }

UIImageView::UIImageView(std::shared_ptr<UIImage> image) : UIView(CGRectZero) {
    setUserInteractionEnabled(false);
    setImage(std::move(image));
    // A non-null image gives the view the image's size in points at the origin; a null image
    // leaves a zero frame.
    if (image_) setFrame(CGRect{{0, 0}, image_->size()});
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
    image_ = std::move(image);
    update();
}

void UIImageView::setHighlightedImage(std::shared_ptr<UIImage> image) {
    highlightedImage_ = std::move(image);
    update();
}

void UIImageView::setHighlighted(bool on) {
    highlighted_ = on;
    update();
}

void UIImageView::setPicture(const RGBAImage& picture) { setImage(UIImage::imageWithRGBA(picture)); }
void UIImageView::setPicture(std::shared_ptr<const RGBAImage> picture) {
    setImage(UIImage::imageWithRGBA(std::move(picture)));
}

// The proposed size is ignored.
CGSize UIImageView::sizeThatFits(CGSize) const { return image_ ? image_->size() : bounds().size; }

void UIImageView::drawRect(const CGRect& rect) {
    CGContext* ctx = CGContext::current();
    // When highlighted with no highlighted image, the normal image is drawn.
    const auto& img = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (!ctx || !img) return;
    // A resizable image ignores contentMode and is stretched over the whole rectangle.
    if (img->isResizable())
        img->drawInRect(ctx->painter(), rect);
    else
        img->drawInRect(ctx->painter(), rect, contentMode());
}

}  // namespace lumora
