#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/utilities/QvGLDrawer.h"
#include "base/utilities/QvViewport.h"
#include "platform/Error.h"
#include "platform/graphics/EAGLLayer.h"
#include "platform/graphics/GLContext.h"
#include "platform/graphics/RenderThread.h"
#include "platform/graphics/View.h"
#include "platform/graphics/YuvPicture.h"

namespace lumora {

// The view a live-view pane shows decoded video in.
//
// It draws one planar YUV 4:2:0 picture at a time (Y of width x height
// bytes, then U and V of (width / 2) x (height / 2) bytes each, rows packed,
// as the video decoder delivers it) with OpenGL ES 2: three luminance
// textures on a quad covering the drawing area, turned into RGB by the
// fragment shader (BT.601 studio range). render() fits the picture into the
// view with its aspect ratio kept, centred, with black bars; renderOnFullScreen()
// stretches it over the whole view; renderAspectFill() fills the view with
// the aspect ratio kept, cutting off what overhangs (the movie player's
// aspect-fill scaling).
//
// The view sits inside the pane's zooming scroll view: the scroll view
// enlarges the view's frame (View::setTransformScale) and, when zooming
// ends, the pane hands the zoom scale to setZoomScale() from its own serial
// queue ("RenderQueue"). Drawing divides the frame by that scale, so the
// picture keeps the view's own size.
//
// Snapshots: takeSnapshot() queues a file path; the next picture drawn is
// also written there as a PNG of the whole drawable (bars included), one
// path per picture, oldest first.
//
// Each drawing is presented to the view's layer (layer().contents()).
//
// Where the GL work runs:
// - Made with a render thread (the way screens make it): the view's GL
//   objects live in that thread's context and every GL call runs there. The
//   drawing operations copy the picture, note the view's geometry at the
//   moment of the call and return at once; a picture that is still waiting
//   when a newer one comes is replaced by it (live video shows the newest,
//   never a backlog). After each presentation the presented handler runs on
//   the main queue (once for a run of pictures presented before it got to
//   run) with the layer's picture: a screen view repaints from it. Snapshot
//   reports come on the main queue too. waitUntilDrawn() waits for the
//   render thread (tests, and before reading the layer directly). Pictures
//   still waiting when the view goes are dropped; the view's destruction
//   waits for the render thread to delete its GL objects (behind the work
//   already queued there, a drawing or two).
// - Made without one: the view has a context of its own and draws on the
//   calling thread, at once.
//
// Threads: the drawing operations, updateFrame(), takeSnapshot() and the
// handlers belong to the main thread; setZoomScale() and zoomScale() may be
// called from any thread. Each operation makes the right context current
// first, so several views may share a thread.
//
// Drawing costs: a picture handed over shared is drawn from the maker's
// buffer, without a copy on the main thread; the planes are uploaded into
// textures kept from picture to picture (new ones only for a new size); the
// render buffer is read into one of the layer's reused picture buffers,
// rows already upright (the quad is drawn upside down in GL's terms); a
// screen shows that picture as it is.
// On a software renderer a picture sampled nearest (a grid tile) is drawn
// by the view's own code (QvDirectPainter) straight into a layer buffer, the same picture
// without GL's shader, upload, clear and read back
// (setDirectDrawingAllowed).
//
// When OpenGL ES 2 cannot be set up (no context, a missing shader file, a
// shader that does not compile or link) the view is not ready: it prints
// why, and draws nothing (drawing on the calling thread answers false).
class QvGLView : public View {
public:
    // Where the drawing lands in the drawable, in pixels, GL's origin at the
    // bottom left.
    using Viewport = QvViewport;
    // Called after each snapshot attempt, after the picture was presented:
    // the path, whether the file was written (whole and synced) and, when
    // not, why (a POSIX error whose text names the file). On the drawing
    // thread for a view that draws on the calling thread, on the main queue
    // otherwise.
    using SnapshotHandler = QvGLDrawer::SnapshotHandler;
    // Called on the main queue after pictures were presented, with the
    // layer's newest picture.
    using PresentedHandler = std::function<void(const std::shared_ptr<const RGBAImage>& picture)>;

    // Shader files in the resource folder (Config::resourceDir).
    static constexpr const char* kVertexShaderName = QvGLDrawer::kVertexShaderName;
    static constexpr const char* kFragmentShaderName = QvGLDrawer::kFragmentShaderName;
    static constexpr const char* kShaderType = QvGLDrawer::kShaderType;

    // initWithFrame: zoom scale 1, content scale = the main screen's scale,
    // opaque layer, a context, frame buffer, program and quad. Draws on the
    // calling thread.
    explicit QvGLView(const Rect& frame);
    // The same, with every GL step on `renderThread` (null: a shared render
    // thread, RenderThread::shared()).
    QvGLView(const Rect& frame, std::shared_ptr<RenderThread> renderThread);
    ~QvGLView() override;

    // Whether GL could be set up. A view on a render thread waits for the
    // thread's set-up first.
    bool isReady() const;
    bool drawsOnRenderThread() const { return renderThread_ != nullptr; }
    const std::shared_ptr<RenderThread>& renderThread() const { return renderThread_; }

    // Sets the frame and gives the render buffer storage of the new size.
    void updateFrame(const Rect& frame);

    // Draws the picture fitted and centred; renderOnFullScreen() stretches it
    // over the whole view; renderAspectFill() fills the view, aspect kept.
    // `length` is the number of bytes at `yuv`: a picture shorter than its
    // planes (yuvSize) or of a size that cannot be drawn is refused, drawing
    // nothing and writing no snapshot. False when the picture was refused
    // (or, drawing on the calling thread, when nothing was drawn).
    bool render(const uint8_t* yuv, size_t length, int width, int height);
    bool render(const std::vector<uint8_t>& yuv, int width, int height) {
        return render(yuv.data(), yuv.size(), width, height);
    }
    bool renderOnFullScreen(const uint8_t* yuv, size_t length, int width, int height);
    bool renderOnFullScreen(const std::vector<uint8_t>& yuv, int width, int height) {
        return renderOnFullScreen(yuv.data(), yuv.size(), width, height);
    }
    // The same with a shared picture (planes at any stride, such as a
    // decoder's own): a view on a render thread keeps the reference until
    // it drew the picture, instead of copying the bytes (whoever shares it
    // must not change them), and lets it go undrawn when its maker passes
    // it over meanwhile (YuvPicture::isPassedOver) or it grows too old to be
    // shown (YuvPicture::staleAt, on the steady clock). A null picture is
    // refused.
    bool render(std::shared_ptr<const YuvPicture> yuv);
    bool renderOnFullScreen(std::shared_ptr<const YuvPicture> yuv);
    bool renderAspectFill(const uint8_t* yuv, size_t length, int width, int height);
    bool renderAspectFill(const std::vector<uint8_t>& yuv, int width, int height) {
        return renderAspectFill(yuv.data(), yuv.size(), width, height);
    }

    // Clears the view to transparent black, presents, and drops the textures.
    void renderClear();

    // Queues a PNG snapshot of the next picture drawn.
    void takeSnapshot(const std::string& path);
    size_t pendingSnapshotCount() const;
    void setSnapshotHandler(SnapshotHandler handler);
    void setPresentedHandler(PresentedHandler handler);

    float zoomScale() const;
    void setZoomScale(float scale);

    // Writes the drawable's current content as an upright PNG; false when
    // the view is not ready, the drawable is empty or the file could not be
    // written (then no file is left at `path`). On a render thread this
    // waits for it: prefer takeSnapshot() on the main thread.
    bool snapshot(const std::string& path);

    // Waits until the render thread has done everything asked of this view
    // so far; nothing for a view that draws on the calling thread.
    void waitUntilDrawn() const;
    // Pictures replaced by a newer one before the render thread drew them.
    uint64_t replacedPictureCount() const;
    // Pictures drawn by the view's own code (setDirectDrawingAllowed).
    uint64_t directPictureCount() const;

    EAGLLayer& layer();
    const EAGLLayer& layer() const;

    // Bytes of a packed YUV 4:2:0 picture; 0 for sizes below 2 x 2.
    static size_t yuvSize(int width, int height);
    // Placement and sampling (QvViewport).
    static Viewport drawingArea(const Rect& frame, double screenScale, float zoomScale) {
        return QvViewport::drawingArea(frame, screenScale, zoomScale);
    }
    static Viewport fittedViewport(int areaWidth, int areaHeight, int width, int height) {
        return QvViewport::fitted(areaWidth, areaHeight, width, height);
    }
    static Viewport filledViewport(int areaWidth, int areaHeight, int width, int height) {
        return QvViewport::filled(areaWidth, areaHeight, width, height);
    }
    static bool samplesNearest(bool softwareRenderer, const Viewport& viewport, int width, int height) {
        return QvViewport::samplesNearest(softwareRenderer, viewport, width, height);
    }
    // Whether a picture sampled nearest on a software renderer (samplesNearest)
    // may be drawn by the view's own code instead of through GL: the same
    // picture (each colour within one step of the shader's), at a fraction
    // of the CPU, with no texture upload, clear or read back. Only while no
    // snapshot waits and the picture lies within the drawable. Allowed unless
    // turned off (tests compare both); answers the previous setting.
    static bool setDirectDrawingAllowed(bool allowed);

    // How a picture is placed (internal, shared with the drawing side).
    using Placement = QvGLDrawer::Placement;
    // The main thread's side (internal).
    struct MainSide;

private:
    // Packed bytes: copied for a render thread.
    bool submit(const uint8_t* yuv, size_t length, int width, int height, Placement placement);
    // A shared picture: a render thread's drawing keeps it instead of a copy.
    bool submitShared(std::shared_ptr<const YuvPicture> yuv, Placement placement);
    // Puts a picture in the slot the next draw task takes (replacing one
    // that waits there), and queues that task if none is queued: `shared`,
    // or else a copy of `bytes` bytes at `copyFrom`.
    void fillSlot(Placement placement, int width, int height, std::shared_ptr<const YuvPicture> shared,
                  const uint8_t* copyFrom = nullptr, size_t bytes = 0);

    std::shared_ptr<RenderThread> renderThread_;
    std::shared_ptr<QvGLDrawer> drawer_;
    std::shared_ptr<MainSide> mainSide_;
};

}  // namespace lumora
