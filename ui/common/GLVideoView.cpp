#include "ui/kit/WeakView.h"
#include "ui/common/GLVideoView.h"

#include "base/utilities/QvGLView.h"
#include "platform/graphics/RGBAImage.h"

namespace lumora {

namespace {
Rect toRect(const CGRect& r) { return Rect{r.origin.x, r.origin.y, r.size.width, r.size.height}; }
}  // namespace

GLVideoView::GLVideoView(const CGRect& frame) : UIImageView(frame) {
    setBackgroundColor(UIColor::blackColor());
    gl_ = std::make_shared<QvGLView>(toRect(frame), nullptr);
    WeakView<GLVideoView> self(this);
    gl_->setPresentedHandler([self](const std::shared_ptr<const RGBAImage>& picture) {
        if (!self) return;
        ++self->presented_;
        if (!self->hasPicture_ || !picture || picture->empty()) return;
        // Shown as it is: the layer's pictures never change once presented,
        // and the layer reuses a picture's buffer only once this view (and
        // every other holder) has let it go.
        self->setPicture(picture);
    });
}

GLVideoView::~GLVideoView() {
    if (gl_) {
        // Pictures still queued for the render thread are finished first, so
        // no GL work of this view runs after it (nor during the process's exit).
        gl_->waitUntilDrawn();
        gl_->setPresentedHandler(nullptr);
        gl_->setSnapshotHandler(nullptr);
    }
}

void GLVideoView::updateFrame(const CGRect& frame) {
    // The frame given is the unzoomed one (the drawable's size); a zoomed
    // view keeps its zoom, grown from that frame's origin as the scroll view
    // lays it out.
    const CGFloat zoom = transformScale();
    setFrame(CGRect{frame.origin, {frame.size.width * zoom, frame.size.height * zoom}});
    gl_->setTransformScale(1.0);
    gl_->updateFrame(toRect(frame));
}

void GLVideoView::matchZoom() {
    // This view paints the drawing scaled by its own zoom (the scroll view's),
    // so the drawing always fills the drawable, the view's unzoomed size. The
    // GL view divides its frame by the zoom scale the pane handed it: its
    // frame is its bounds enlarged by that same scale. (Taken from the frame
    // the kit enlarges as the fingers move, the drawing would overflow the
    // drawable until the zoom ends, and shrink into a corner after a reset
    // until the new scale arrives.)
    gl_->setTransformScale(gl_->zoomScale());
}

bool GLVideoView::render(const std::vector<uint8_t>& yuv, int width, int height) {
    hasPicture_ = true;
    matchZoom();
    return gl_->render(yuv, width, height);
}

bool GLVideoView::renderOnFullScreen(const std::vector<uint8_t>& yuv, int width, int height) {
    hasPicture_ = true;
    matchZoom();
    return gl_->renderOnFullScreen(yuv, width, height);
}

bool GLVideoView::render(std::shared_ptr<const YuvPicture> yuv) {
    hasPicture_ = true;
    matchZoom();
    return gl_->render(std::move(yuv));
}

bool GLVideoView::renderOnFullScreen(std::shared_ptr<const YuvPicture> yuv) {
    hasPicture_ = true;
    matchZoom();
    return gl_->renderOnFullScreen(std::move(yuv));
}

void GLVideoView::renderClear() {
    ++clears_;
    hasPicture_ = false;
    gl_->renderClear();
    setImage(nullptr);
}

void GLVideoView::takeSnapshot(const std::string& path) { gl_->takeSnapshot(path); }
void GLVideoView::setSnapshotHandler(SnapshotHandler handler) { gl_->setSnapshotHandler(std::move(handler)); }
void GLVideoView::setZoomScale(float scale) { gl_->setZoomScale(scale); }
float GLVideoView::zoomScale() const { return gl_->zoomScale(); }

}  // namespace lumora
