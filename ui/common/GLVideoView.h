#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/graphics/YuvPicture.h"
#include "ui/kit/UIImageView.h"

namespace lumora {

class QvGLView;

// A video pane's picture on screen: owns a QvGLView that draws on the shared
// render thread and shows each presented picture (handed over on the main
// queue), scaled by the zoom of the scroll view it sits in. Main thread only.
class GLVideoView : public UIImageView {
public:
    explicit GLVideoView(const CGRect& frame = CGRectZero);
    ~GLVideoView() override;

    // The frame of this view and of the drawing's render buffer, unzoomed.
    void updateFrame(const CGRect& frame);
    bool render(const std::vector<uint8_t>& yuv, int width, int height);
    bool renderOnFullScreen(const std::vector<uint8_t>& yuv, int width, int height);
    // A shared picture is drawn without a copy (see QvGLView).
    bool render(std::shared_ptr<const YuvPicture> yuv);
    bool renderOnFullScreen(std::shared_ptr<const YuvPicture> yuv);
    // Clears to black and forgets the last picture.
    void renderClear();
    // The next picture drawn is also written there as PNG.
    void takeSnapshot(const std::string& path);
    // What the snapshots come to, on the main queue: the path, whether the
    // file was written and, when not, why.
    using SnapshotHandler = std::function<void(const std::string& path, bool written, const Error& why)>;
    void setSnapshotHandler(SnapshotHandler handler);
    void setZoomScale(float scale);
    float zoomScale() const;

    // Pictures presented so far (shown or replaced by a newer one).
    uint64_t presentedCount() const { return presented_; }
    uint64_t clearCount() const { return clears_; }
    bool hasPicture() const { return hasPicture_; }
    // Safe to use from other queues (the zoom hand-off).
    const std::shared_ptr<QvGLView>& glView() const { return gl_; }

private:
    void matchZoom();

    std::shared_ptr<QvGLView> gl_;
    uint64_t presented_ = 0;
    uint64_t clears_ = 0;
    bool hasPicture_ = false;
};

}  // namespace lumora
