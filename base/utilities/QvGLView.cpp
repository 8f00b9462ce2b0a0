/*
 * Connects a view to its QvGLDrawer, either drawing on the calling thread with the view's own GL
 * context or handing pictures to a render thread. On the render-thread path, pictures go into one
 * open slot that a single queued task takes; a picture given while that task waits overwrites it
 * instead of queuing another. After each presentation the drawer calls back through a weak
 * MainSide, and presentation reports from one render batch reach the main queue together. The view
 * owns MainSide strongly and the drawer only weakly, so reports and snapshot results stop once the
 * view is gone.
 */
#include "base/utilities/QvGLView.h"

#include <utility>

#include "platform/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/Screen.h"

namespace lumora {

// The packed size of a width by height picture; submit copies exactly this many bytes, so any
// bytes past it in the caller's buffer are not kept.
size_t QvGLView::yuvSize(int width, int height) { return YuvPicture::packedSize(width, height); }

bool QvGLView::setDirectDrawingAllowed(bool allowed) {
    return QvGLDrawer::setDirectDrawingAllowed(allowed);
}

// The main thread's side: handlers, and whether a presentation report is
// already on its way.
struct QvGLView::MainSide {
    PresentedHandler presentedHandler;
    std::shared_ptr<QvGLDrawer> drawer;
    std::string lastRefusal;
    // Set when a report is queued and cleared just before its handler runs, so at most one report
    // per view waits at a time.
    std::atomic<bool> reportPending{false};
};

namespace {

// Render thread: the views whose reports wait for the end of the thread's
// batch of drawings, to reach the main queue together.
thread_local std::vector<std::weak_ptr<QvGLView::MainSide>> tReports;

void reportPresented(const std::vector<std::weak_ptr<QvGLView::MainSide>>& sides) {
    for (const auto& weak : sides) {
        std::shared_ptr<QvGLView::MainSide> side = weak.lock();
        if (!side) continue;
        // Cleared before the handler runs, so a picture presented during the handler queues a
        // fresh report.
        side->reportPending = false;
        // The layer's image at the time the main queue gets here, which may be newer than the
        // presentation that queued the report.
        if (side->presentedHandler) side->presentedHandler(side->drawer->layer->contentsImage());
    }
}

// Render thread: the view's drawer presented a picture.
void reportPresentation(const std::weak_ptr<QvGLView::MainSide>& mainSide) {
    std::shared_ptr<QvGLView::MainSide> side = mainSide.lock();
    // One report on its way is enough: it hands over the newest picture.
    if (!side || side->reportPending.exchange(true)) return;
    // The views drawn in one batch (a display frame's pictures) report in
    // one turn of the main queue, so their screen repaints them at once.
    tReports.push_back(mainSide);
    // Only the first view of a batch schedules the send; later views in the same batch just join
    // tReports and go out with it.
    if (tReports.size() > 1) return;
    auto send = [] {
        std::vector<std::weak_ptr<QvGLView::MainSide>> sides;
        sides.swap(tReports);
        // Swapping empties tReports on the render thread, so the next batch starts a new list.
        DispatchQueue::main()->async([sides = std::move(sides)] { reportPresented(sides); });
    };
    // Outside a batch (atBatchEnd refuses), the report goes at once.
    if (!RenderThread::atBatchEnd(send)) send();
}

}  // namespace

// ---------------------------------------------------------------- the view

QvGLView::QvGLView(const Rect& frame)
    : View(frame), drawer_(std::make_shared<QvGLDrawer>()), mainSide_(std::make_shared<MainSide>()) {
    setOpaque(true);
    mainSide_->drawer = drawer_;
    drawer_->owner = mainSide_;
    drawer_->presentedReport = [side = std::weak_ptr<MainSide>(mainSide_)] { reportPresentation(side); };
    drawer_->ownContext = GLContext::create();
    drawer_->context = drawer_->ownContext.get();
    // Set-up is synchronous here, so ready is final before the constructor returns.
    drawer_->ready = drawer_->setUp(bounds().size(), contentScaleFactor());
    if (!drawer_->ready) Log::warn("QvGLView", "OpenGL ES 2 set-up failed; the view draws nothing");
}

QvGLView::QvGLView(const Rect& frame, std::shared_ptr<RenderThread> renderThread)
    : View(frame),
      renderThread_(renderThread ? std::move(renderThread) : RenderThread::shared()),
      drawer_(std::make_shared<QvGLDrawer>()),
      mainSide_(std::make_shared<MainSide>()) {
    setOpaque(true);
    mainSide_->drawer = drawer_;
    drawer_->owner = mainSide_;
    drawer_->presentedReport = [side = std::weak_ptr<MainSide>(mainSide_)] { reportPresentation(side); };
    drawer_->onRenderThread = true;
    // Set-up runs later on the render thread, so ready stays false until this task has run;
    // isReady flushes the thread first.
    renderThread_->async([d = drawer_, t = renderThread_.get(), size = bounds().size(), scale = contentScaleFactor()] {
        d->context = t->context();
        d->ready = d->setUp(size, scale);
        if (!d->ready) Log::warn("QvGLView", "OpenGL ES 2 set-up failed; the view draws nothing");
    });
}

QvGLView::~QvGLView() {
    if (!renderThread_) {
        drawer_->tearDown();
        return;
    }
    // Waiting pictures are dropped; the GL objects go on their own thread.
    {
        std::lock_guard<std::mutex> g(drawer_->slotLock);
        // Emptying the waiting slot makes its queued drawSlot find neither a shared picture nor
        // bytes, so it draws nothing.
        if (drawer_->openSlot) {
            drawer_->openSlot->shared.reset();
            drawer_->openSlot->yuv.clear();
        }
        drawer_->openSlot.reset();
    }
    // The view waits for its GL objects to go: once no view is left, no GL
    // work is left on the render thread either, so a process can end
    // without the driver being torn down under a drawing.
    renderThread_->sync([d = std::move(drawer_)] { d->tearDown(); });
    RenderThread::release(renderThread_);
}

bool QvGLView::isReady() const {
    waitUntilDrawn();
    return drawer_->ready;
}

void QvGLView::waitUntilDrawn() const {
    if (renderThread_) renderThread_->flush();
}

// Counts pictures that overwrote a waiting slot before it was drawn.
uint64_t QvGLView::replacedPictureCount() const { return drawer_->replaced; }
// Counts pictures drawn by the CPU rather than by GL.
uint64_t QvGLView::directPictureCount() const { return drawer_->direct; }

EAGLLayer& QvGLView::layer() { return *drawer_->layer; }
const EAGLLayer& QvGLView::layer() const { return *drawer_->layer; }

float QvGLView::zoomScale() const { return drawer_->zoomScale.load(std::memory_order_relaxed); }
void QvGLView::setZoomScale(float scale) { drawer_->zoomScale.store(scale, std::memory_order_relaxed); }

void QvGLView::updateFrame(const Rect& frame) {
    setFrame(frame);
    // Captures the new size and scale now, since the task may run after further frame changes.
    auto realloc = [d = drawer_, size = bounds().size(), scale = contentScaleFactor()] {
        if (!d->ready || !GLContext::setCurrentContext(d->context)) return;
        d->allocateDrawable(size, scale);
    };
    if (!renderThread_) {
        realloc();
        return;
    }
    {
        // Pictures given after this must not be drawn before it.
        std::lock_guard<std::mutex> g(drawer_->slotLock);
        // With no open slot, the next picture gets a new task queued after this reallocation. A
        // slot already queued still draws first, with the frame it was given.
        drawer_->openSlot.reset();
    }
    renderThread_->async(std::move(realloc));
}

bool QvGLView::render(const uint8_t* yuv, size_t length, int width, int height) {
    return submit(yuv, length, width, height, Placement::Fitted);
}

bool QvGLView::renderOnFullScreen(const uint8_t* yuv, size_t length, int width, int height) {
    return submit(yuv, length, width, height, Placement::Stretched);
}

bool QvGLView::renderAspectFill(const uint8_t* yuv, size_t length, int width, int height) {
    return submit(yuv, length, width, height, Placement::Filled);
}

bool QvGLView::render(std::shared_ptr<const YuvPicture> yuv) {
    return submitShared(std::move(yuv), Placement::Fitted);
}

bool QvGLView::renderOnFullScreen(std::shared_ptr<const YuvPicture> yuv) {
    return submitShared(std::move(yuv), Placement::Stretched);
}

bool QvGLView::submit(const uint8_t* yuv, size_t length, int width, int height, Placement placement) {
    // Refuse what cannot be drawn before copying it; the size limit of the
    // textures is checked again on the drawing side.
    if (!renderThread_) {
        // The drawer's own texture limit is only read here, on the path where this thread is its
        // drawing thread; the render-thread path below checks the layer's limit instead.
        const std::string refusal = QvGLDrawer::refusalFor(yuv, length, width, height, drawer_->maxTextureSize);
        // If the drawer is not ready, it returns before accept, so nothing is logged and
        // lastRefusal is left unchanged.
        if (!drawer_->ready || !QvGLDrawer::accept(refusal, drawer_->lastRefusal)) return false;
        return drawer_->draw(YuvPicture::overPacked(yuv, length, width, height), placement, frame(),
                             Screen::main().scale());
    }
    const std::string refusal = QvGLDrawer::refusalFor(yuv, length, width, height, EAGLLayer::kMaxDrawableSide);
    if (!QvGLDrawer::accept(refusal, mainSide_->lastRefusal)) return false;
    // refusalFor has already made sure length is at least this size.
    const size_t bytes = yuvSize(width, height);
    fillSlot(placement, width, height, nullptr, yuv, bytes);
    return true;
}

bool QvGLView::submitShared(std::shared_ptr<const YuvPicture> yuv, Placement placement) {
    const YuvPicture none;
    const YuvPicture& picture = yuv ? *yuv : none;
    // draw checks and logs the picture itself, including a null one, which is drawn as an empty
    // picture and refused.
    if (!renderThread_) return drawer_->draw(picture, placement, frame(), Screen::main().scale());
    if (!QvGLDrawer::accept(QvGLDrawer::refusalFor(picture, EAGLLayer::kMaxDrawableSide), mainSide_->lastRefusal))
        return false;
    const int width = picture.width, height = picture.height;
    fillSlot(placement, width, height, std::move(yuv));
    return true;
}

void QvGLView::fillSlot(Placement placement, int width, int height, std::shared_ptr<const YuvPicture> shared,
                        const uint8_t* copyFrom, size_t bytes) {
    std::shared_ptr<QvGLDrawer::Slot> post;
    {
        std::lock_guard<std::mutex> g(drawer_->slotLock);
        std::shared_ptr<QvGLDrawer::Slot> slot = drawer_->openSlot;
        // A slot not yet taken by its task is overwritten, and that task draws whichever picture
        // is last.
        if (slot && !slot->taken) {
            ++drawer_->replaced;
        } else {
            slot = std::make_shared<QvGLDrawer::Slot>();
            // The buffer drawSlot left as a spare is reused for the copy below.
            slot->yuv = std::move(drawer_->spare);
            drawer_->openSlot = slot;
            post = slot;
        }
        if (shared) {
            slot->shared = std::move(shared);
        } else {
            // A copied picture drops any shared one, while a shared picture leaves yuv holding its
            // buffer as the next spare.
            slot->shared.reset();
            slot->yuv.assign(copyFrom, copyFrom + bytes);
        }
        slot->width = width;
        slot->height = height;
        slot->placement = placement;
        // The frame and screen scale are those at the time of giving, not at the time of drawing.
        slot->frame = frame();
        slot->screenScale = Screen::main().scale();
    }
    if (post) renderThread_->async([d = drawer_, post] { d->drawSlot(post); });
}

void QvGLView::renderClear() {
    if (!renderThread_) {
        drawer_->clear();
        return;
    }
    {
        std::lock_guard<std::mutex> g(drawer_->slotLock);
        // A slot already queued is still drawn before the clear; only pictures given after this
        // one are queued behind it.
        drawer_->openSlot.reset();
    }
    renderThread_->async([d = drawer_] { d->clear(); });
}

void QvGLView::takeSnapshot(const std::string& path) {
    std::lock_guard<std::mutex> g(drawer_->snapshotLock);
    // Served by the next picture drawn with GL; while requests wait, drawsDirectly turns down CPU
    // drawing so the render buffer holds the picture.
    drawer_->snapshotRequests.push_back(path);
}

size_t QvGLView::pendingSnapshotCount() const {
    std::lock_guard<std::mutex> g(drawer_->snapshotLock);
    return drawer_->snapshotRequests.size();
}

void QvGLView::setSnapshotHandler(SnapshotHandler handler) {
    std::lock_guard<std::mutex> g(drawer_->snapshotLock);
    drawer_->snapshotHandler = std::move(handler);
}

void QvGLView::setPresentedHandler(PresentedHandler handler) { mainSide_->presentedHandler = std::move(handler); }

bool QvGLView::snapshot(const std::string& path) {
    if (!renderThread_) return drawer_->snapshot(path);
    bool written = false;
    // sync waits for the task, so capturing path and written by reference holds for its whole run.
    renderThread_->sync([&] { written = drawer_->snapshot(path); });
    return written;
}

}  // namespace lumora
