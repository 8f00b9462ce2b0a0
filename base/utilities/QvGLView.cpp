#include "base/utilities/QvGLView.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/utilities/QvDirectPainter.h"
#include "base/utilities/QvShaderProgram.h"
#include "platform/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/PNGWriter.h"
#include "platform/graphics/Screen.h"
#include "platform/graphics/YuvPicture.h"

namespace lumora {

namespace {

// The quad: x, y, z, u, v per vertex. The picture is drawn upside down in
// GL's terms: its first row (v = 0) at y = -1, which lands in the render
// buffer's first row, so the buffer's rows run top row first as the layer
// shows them and presenting reads them without turning them over (the
// viewport is mirrored to match). On screen the picture's first row is at
// the top, as with the quad the other way up and the rows turned after the
// read.
constexpr GLfloat kVertices[4][5] = {
    {1.0f, 1.0f, 0.0f, 1.0f, 1.0f},
    {1.0f, -1.0f, 0.0f, 1.0f, 0.0f},
    {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f},
    {-1.0f, 1.0f, 0.0f, 0.0f, 1.0f},
};
constexpr GLubyte kIndices[6] = {0, 1, 2, 2, 3, 0};
constexpr GLsizei kVertexStride = 5 * sizeof(GLfloat);
constexpr size_t kTexCoordOffset = 3 * sizeof(GLfloat);
void deleteTexture(GLuint& texture) {
    if (texture) glDeleteTextures(1, &texture);
    texture = 0;
}

}  // namespace

size_t QvGLView::yuvSize(int width, int height) { return YuvPicture::packedSize(width, height); }

// ---------------------------------------------------------------- drawing side

// Everything the GL work needs, kept apart from the view so that work queued
// on a render thread can finish (or be dropped) after the view is gone.
struct QvGLView::Drawer {
    // The picture the next draw task takes; replaced while it waits.
    struct Slot {
        // The picture: shared by its maker, or else a copy in `yuv` (which
        // otherwise keeps a spare buffer for the next copy).
        std::shared_ptr<const YuvPicture> shared;
        std::vector<uint8_t> yuv;
        int width = 0;
        int height = 0;
        Placement placement = Placement::Fitted;
        Rect frame;
        double screenScale = 1.0;
        bool taken = false;
    };

    std::shared_ptr<EAGLLayer> layer = std::make_shared<EAGLLayer>();
    std::unique_ptr<GLContext> ownContext;  // drawing on the calling thread
    GLContext* context = nullptr;           // ownContext, or the render thread's
    std::atomic<bool> ready{false};
    std::atomic<float> zoomScale{1.0f};
    bool onRenderThread = false;
    bool drewOnce = false;
    std::weak_ptr<MainSide> mainSide;  // for the hand-over to the main queue

    mutable std::mutex snapshotLock;
    std::deque<std::string> snapshotRequests;
    SnapshotHandler snapshotHandler;

    // The slot a queued draw task will take; null when none waits.
    std::mutex slotLock;
    std::shared_ptr<Slot> openSlot;
    std::vector<uint8_t> spare;  // a picture buffer to reuse
    // Render thread only: a plane whose rows have gaps, packed for upload.
    std::vector<uint8_t> packedPlane;
    std::atomic<uint64_t> replaced{0};
    std::atomic<uint64_t> direct{0};

    // Render thread (or calling thread) only, below.
    int maxTextureSize = 0;
    std::string lastRefusal;
    unsigned frameBuffer = 0;
    unsigned colorRenderBuffer = 0;
    QvShaderProgram shader;
    unsigned vertexBuffer = 0;
    unsigned indexBuffer = 0;
    unsigned samplerYTexture = 0;
    unsigned samplerUTexture = 0;
    unsigned samplerVTexture = 0;
    // The size of the textures' storage: a picture of that size is
    // uploaded into it, another size makes new textures.
    int textureWidth = 0;
    int textureHeight = 0;
    int textureFilter = 0;  // GL_LINEAR or GL_NEAREST, both ways
    bool softwareRenderer = false;
    // The render buffer's size in pixels (0 without storage).
    int drawableWidth = 0;
    int drawableHeight = 0;
    // The frame buffer with that storage is complete (checked when the
    // storage is made): a picture drawn without GL needs no context.
    bool drawableComplete = false;
    // The layer shows a picture drawn without GL (drawDirect): the render
    // buffer does not hold it.
    bool renderbufferBehind = false;
    QvDirectPainter painter;  // drawDirect

    bool setUp(Size bounds, double contentScale);
    void tearDown();
    bool makeCurrent();
    void allocateDrawable(Size bounds, double contentScale);
    bool acceptPicture(const YuvPicture& picture);
    bool draw(const YuvPicture& picture, Placement placement, const Rect& frame, double screenScale);
    void drawSlot(const std::shared_ptr<Slot>& slot);
    bool drawsDirectly(const Viewport& vp, int width, int height);
    void drawDirect(const YuvPicture& picture, const Viewport& vp);
    void uploadTextures(const YuvPicture& picture, int filter);
    void deleteTextures();
    void clear();
    bool snapshot(const std::string& path, Error* why = nullptr);
    void reportSnapshot(const std::string& path, bool written, const Error& why, const SnapshotHandler& handler);
    void presented();
};

// The main thread's side: handlers, and whether a presentation report is
// already on its way.
struct QvGLView::MainSide {
    PresentedHandler presentedHandler;
    std::shared_ptr<Drawer> drawer;
    std::string lastRefusal;
    std::atomic<bool> reportPending{false};
};

bool QvGLView::Drawer::setUp(Size bounds, double contentScale) {
    layer->setOpaque(true);
    layer->setDrawsTopRowFirst(true);  // see kVertices
    if (!context || !GLContext::setCurrentContext(context)) return false;

    glGenRenderbuffers(1, &colorRenderBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderBuffer);
    glGenFramebuffers(1, &frameBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    allocateDrawable(bounds, contentScale);

    if (!shader.load(kVertexShaderName, kFragmentShaderName, kShaderType)) return false;

    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    maxTextureSize = maxTexture;
    const GLubyte* renderer = glGetString(GL_RENDERER);
    const std::string rendererName = renderer ? reinterpret_cast<const char*>(renderer) : "";
    softwareRenderer = rendererName.find("llvmpipe") != std::string::npos ||
                       rendererName.find("softpipe") != std::string::npos ||
                       rendererName.find("swrast") != std::string::npos;

    glGenBuffers(1, &vertexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    glGenBuffers(1, &indexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
    return glGetError() == GL_NO_ERROR;
}

void QvGLView::Drawer::tearDown() {
    if (!context) return;
    if (GLContext::setCurrentContext(context)) {
        if (frameBuffer) glDeleteFramebuffers(1, &frameBuffer);
        if (colorRenderBuffer) glDeleteRenderbuffers(1, &colorRenderBuffer);
        if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
        if (indexBuffer) glDeleteBuffers(1, &indexBuffer);
        shader.release();
        deleteTextures();
        frameBuffer = colorRenderBuffer = vertexBuffer = indexBuffer = 0;
    }
    ready = false;
    drawableComplete = false;
    if (ownContext) {
        if (ownContext->isCurrent()) GLContext::setCurrentContext(nullptr);
        ownContext.reset();
    }
    context = nullptr;
}

void QvGLView::Drawer::allocateDrawable(Size bounds, double contentScale) {
    // The layer is the view's backing: its size follows the view's bounds.
    layer->setBounds(bounds);
    layer->setContentsScale(contentScale);
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderBuffer);
    context->renderbufferStorageFromDrawable(layer);
    GLint width = 0, height = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    drawableWidth = width;
    drawableHeight = height;
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderBuffer);
    // An incomplete frame buffer (an empty view) simply draws nothing.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    drawableComplete = status == GL_FRAMEBUFFER_COMPLETE && width > 0 && height > 0;
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        const EAGLLayer::PixelSize size = layer->drawableSize();
        Log::warn("QvGLView", "frame buffer incomplete (0x%04x) for %dx%d pixels", status, size.width,
                    size.height);
    }
}

bool QvGLView::Drawer::makeCurrent() {
    if (!ready || !GLContext::setCurrentContext(context)) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderBuffer);
    return true;
}

namespace {

// Why a picture of that size cannot be drawn; empty when it can.
std::string sizeRefusal(int width, int height, int maxTextureSize) {
    if (width >= 2 && height >= 2 && width <= maxTextureSize && height <= maxTextureSize) return {};
    char buf[160];
    std::snprintf(buf, sizeof buf, "picture size %dx%d cannot be drawn (2 to %d pixels a side)", width, height,
                  maxTextureSize);
    return buf;
}

// Why packed bytes cannot be drawn as a picture; empty when they can.
std::string refusalFor(const uint8_t* yuv, size_t length, int width, int height, int maxTextureSize) {
    if (!yuv) return "no picture";
    if (std::string size = sizeRefusal(width, height, maxTextureSize); !size.empty()) return size;
    if (length < QvGLView::yuvSize(width, height)) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "picture of %zu bytes is shorter than %dx%d YUV 4:2:0 (%zu bytes)", length,
                      width, height, QvGLView::yuvSize(width, height));
        return buf;
    }
    return {};
}

// The same for a picture given as planes.
std::string refusalFor(const YuvPicture& picture, int maxTextureSize) {
    if (!picture.planes[0]) return "no picture";
    if (std::string size = sizeRefusal(picture.width, picture.height, maxTextureSize); !size.empty()) return size;
    if (!picture.valid()) return "picture planes shorter than their rows";
    return {};
}

// Says why once per kind of bad picture, not once per frame.
bool accept(const std::string& refusal, std::string& lastRefusal) {
    if (refusal.empty()) {
        lastRefusal.clear();
        return true;
    }
    if (refusal != lastRefusal) Log::warn("QvGLView", "%s: not drawn", refusal.c_str());
    lastRefusal = refusal;
    return false;
}

}  // namespace

bool QvGLView::Drawer::acceptPicture(const YuvPicture& picture) {
    return accept(refusalFor(picture, maxTextureSize), lastRefusal);
}

void QvGLView::Drawer::uploadTextures(const YuvPicture& picture, int filter) {
    const int width = picture.width, height = picture.height;
    struct Plane {
        GLuint* texture;
        GLint uniform;
    } planes[3] = {
        {&samplerYTexture, shader.samplerYUniform},
        {&samplerUTexture, shader.samplerUUniform},
        {&samplerVTexture, shader.samplerVUniform},
    };
    // Rows are read packed: rows of odd length must not be read as padded
    // to 4 bytes (that would read past the picture and skew it).
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Pictures of one size are uploaded into the textures of the one
    // before: no texture storage is made (or zeroed) per picture.
    const bool reuse = samplerYTexture && samplerUTexture && samplerVTexture && textureWidth == width &&
                       textureHeight == height;
    if (!reuse) {
        deleteTextures();
        textureWidth = width;
        textureHeight = height;
    }
    const bool refilter = filter != textureFilter;
    textureFilter = filter;
    for (int unit = 0; unit < 3; ++unit) {
        Plane& p = planes[unit];
        const int planeWidth = picture.planeWidth(unit), planeHeight = picture.planeHeight(unit);
        // OpenGL ES 2 reads rows without gaps: a plane with gaps between
        // its rows (a decoder's own picture) is packed first.
        const uint8_t* data = picture.planes[unit];
        if (picture.strides[unit] != planeWidth) {
            packedPlane.resize(static_cast<size_t>(planeWidth) * planeHeight);
            picture.packPlane(unit, packedPlane.data());
            data = packedPlane.data();
        }
        glActiveTexture(GL_TEXTURE0 + unit);
        glUniform1i(p.uniform, unit);
        if (reuse) {
            glBindTexture(GL_TEXTURE_2D, *p.texture);
            if (refilter) {
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            }
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, planeWidth, planeHeight, GL_LUMINANCE, GL_UNSIGNED_BYTE, data);
            continue;
        }
        glGenTextures(1, p.texture);
        glBindTexture(GL_TEXTURE_2D, *p.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, planeWidth, planeHeight, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     data);
    }
}

void QvGLView::Drawer::deleteTextures() {
    deleteTexture(samplerYTexture);
    deleteTexture(samplerUTexture);
    deleteTexture(samplerVTexture);
    textureWidth = textureHeight = 0;
    textureFilter = 0;
}

bool QvGLView::Drawer::draw(const YuvPicture& picture, Placement placement, const Rect& frame, double screenScale) {
    // Without a drawable nothing can be drawn; a pending snapshot waits for
    // a picture that is.
    if (!ready || !acceptPicture(picture) || !drawableComplete) return false;
    const int width = picture.width, height = picture.height;
    const Viewport area = drawingArea(frame, screenScale, zoomScale.load(std::memory_order_relaxed));
    // The fitted drawing (and the filled one, drawn the same way) clears the
    // colour only and draws the indices as a strip; the stretched one clears
    // depth too and draws a triangle list. The textures stay for the next
    // picture (one of the same size is uploaded into them).
    const bool stretched = placement == Placement::Stretched;
    const Viewport vp = placement == Placement::Fitted   ? fittedViewport(area.width, area.height, width, height)
                        : placement == Placement::Filled ? filledViewport(area.width, area.height, width, height)
                                                         : area;

    // Drawn by the CPU: no GL call, so the context is not made current.
    if (drawsDirectly(vp, width, height)) {
        drawDirect(picture, vp);
        return true;
    }
    if (!makeCurrent()) return false;
    renderbufferBehind = false;

    glClearColor(0, 0, 0, 1);
    glClear(stretched ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    // The viewport as the picture shows (from the bottom left), mirrored
    // top to bottom in the render buffer like the quad (kVertices).
    glViewport(vp.x, drawableHeight - vp.y - vp.height, vp.width, vp.height);

    glUseProgram(shader.program);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glVertexAttribPointer(static_cast<GLuint>(shader.positionSlot), 3, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
    glVertexAttribPointer(static_cast<GLuint>(shader.texCoordSlot), 2, GL_FLOAT, GL_FALSE, kVertexStride,
                          reinterpret_cast<const void*>(kTexCoordOffset));

    uploadTextures(picture, samplesNearest(softwareRenderer, vp, width, height) ? GL_NEAREST : GL_LINEAR);
    // Indices 0 1 2 2 3 0 as a strip: triangles 0-1-2 and 2-3-0 plus two
    // empty ones; as a list: the same two triangles.
    glDrawElements(stretched ? GL_TRIANGLES : GL_TRIANGLE_STRIP, 6, GL_UNSIGNED_BYTE, nullptr);

    std::string snapshotPath;
    bool hasSnapshot = false;
    SnapshotHandler handler;
    {
        std::lock_guard<std::mutex> g(snapshotLock);
        if (!snapshotRequests.empty()) {
            snapshotPath = std::move(snapshotRequests.front());
            snapshotRequests.pop_front();
            hasSnapshot = true;
            handler = snapshotHandler;
        }
    }
    Error snapshotError;
    const bool written = hasSnapshot && snapshot(snapshotPath, &snapshotError);

    if (context->presentRenderbuffer()) presented();
    if (onRenderThread && !drewOnce) {
        drewOnce = true;
        RenderThread::endBeforeDriverTeardown();
    }
    if (hasSnapshot) reportSnapshot(snapshotPath, written, snapshotError, handler);
    return true;
}

namespace {

std::atomic<bool> gDirectDrawingAllowed{true};

}  // namespace

bool QvGLView::setDirectDrawingAllowed(bool allowed) { return gDirectDrawingAllowed.exchange(allowed); }

bool QvGLView::Drawer::drawsDirectly(const Viewport& vp, int width, int height) {
    if (!gDirectDrawingAllowed.load(std::memory_order_relaxed) || !samplesNearest(softwareRenderer, vp, width, height))
        return false;
    if (vp.x < 0 || vp.y < 0 || vp.x + vp.width > drawableWidth || vp.y + vp.height > drawableHeight) return false;
    // A snapshot is written from the render buffer.
    std::lock_guard<std::mutex> g(snapshotLock);
    return snapshotRequests.empty();
}

// The picture drawn by the CPU into a layer buffer, without GL
// (QvDirectPainter).
void QvGLView::Drawer::drawDirect(const YuvPicture& picture, const Viewport& vp) {
    std::shared_ptr<RGBAImage> image = layer->pictureBuffer(drawableWidth, drawableHeight);
    painter.paint(picture, vp, *image);
    renderbufferBehind = true;
    ++direct;
    layer->present(std::move(image));
    presented();
}

void QvGLView::Drawer::drawSlot(const std::shared_ptr<Slot>& slot) {
    Slot picture;
    {
        std::lock_guard<std::mutex> g(slotLock);
        if (openSlot == slot) openSlot.reset();
        slot->taken = true;
        picture = std::move(*slot);
    }
    if (picture.shared) {
        // Never one its maker passed over while it waited (a live view that
        // jumped past it to a newer key frame).
        if (!picture.shared->isPassedOver())
            draw(*picture.shared, picture.placement, picture.frame, picture.screenScale);
        picture.shared.reset();  // the maker may fill its buffer again
    } else if (!picture.yuv.empty()) {  // empty: dropped when its view went
        draw(YuvPicture::overPacked(picture.yuv.data(), picture.yuv.size(), picture.width, picture.height),
             picture.placement, picture.frame, picture.screenScale);
    }
    std::lock_guard<std::mutex> g(slotLock);
    spare = std::move(picture.yuv);
}

void QvGLView::Drawer::clear() {
    if (!makeCurrent()) return;
    renderbufferBehind = false;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (context->presentRenderbuffer()) presented();
    deleteTextures();
}

namespace {

// Render thread: the views whose reports wait for the end of the thread's
// batch of drawings, to reach the main queue together.
thread_local std::vector<std::weak_ptr<QvGLView::MainSide>> tReports;

void reportPresented(const std::vector<std::weak_ptr<QvGLView::MainSide>>& sides);

}  // namespace

void QvGLView::Drawer::presented() {
    if (!onRenderThread) return;
    std::shared_ptr<MainSide> side = mainSide.lock();
    // One report on its way is enough: it hands over the newest picture.
    if (!side || side->reportPending.exchange(true)) return;
    // The views drawn in one batch (a display frame's pictures) report in
    // one turn of the main queue, so their screen repaints them at once.
    tReports.push_back(mainSide);
    if (tReports.size() > 1) return;
    auto send = [] {
        std::vector<std::weak_ptr<MainSide>> sides;
        sides.swap(tReports);
        DispatchQueue::main()->async([sides = std::move(sides)] { reportPresented(sides); });
    };
    if (!RenderThread::atBatchEnd(send)) send();
}

namespace {

void reportPresented(const std::vector<std::weak_ptr<QvGLView::MainSide>>& sides) {
    for (const auto& weak : sides) {
        std::shared_ptr<QvGLView::MainSide> side = weak.lock();
        if (!side) continue;
        side->reportPending = false;
        if (side->presentedHandler) side->presentedHandler(side->drawer->layer->contentsImage());
    }
}

}  // namespace

void QvGLView::Drawer::reportSnapshot(const std::string& path, bool written, const Error& why,
                                      const SnapshotHandler& handler) {
    if (!handler) return;
    if (!onRenderThread) {
        handler(path, written, why);
        return;
    }
    DispatchQueue::main()->async([weak = mainSide, handler, path, written, why] {
        if (weak.lock()) handler(path, written, why);
    });
}

bool QvGLView::Drawer::snapshot(const std::string& path, Error* why) {
    // No picture to write: the view cannot draw, or has nothing drawn.
    auto noPicture = [&] {
        if (why) *why = Error::posix(ENODATA, path);
        return false;
    };
    if (!makeCurrent()) return noPicture();
    GLint width = 0, height = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
    if (width <= 0 || height <= 0 || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        Log::warn("QvGLView", "no picture to write to %s", path.c_str());
        return noPicture();
    }

    if (renderbufferBehind) {
        // The last picture was drawn without GL: the layer holds it.
        std::shared_ptr<const RGBAImage> shown = layer->contentsImage();
        if (shown && shown->width == width && shown->height == height) return PNGWriter::write(path, *shown, why);
    }
    RGBAImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(image.rowBytes() * static_cast<size_t>(height));
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    if (glGetError() != GL_NO_ERROR) {
        Log::warn("QvGLView", "cannot read the picture for %s", path.c_str());
        return noPicture();
    }
    // The drawing put the top row first (kVertices): the rows are upright
    // as read. The fourth byte is not used: the picture is opaque.
    for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 0xFF;
    return PNGWriter::write(path, image, why);
}

// ---------------------------------------------------------------- the view

QvGLView::QvGLView(const Rect& frame)
    : View(frame), drawer_(std::make_shared<Drawer>()), mainSide_(std::make_shared<MainSide>()) {
    setOpaque(true);
    mainSide_->drawer = drawer_;
    drawer_->mainSide = mainSide_;
    drawer_->ownContext = GLContext::create();
    drawer_->context = drawer_->ownContext.get();
    drawer_->ready = drawer_->setUp(bounds().size(), contentScaleFactor());
    if (!drawer_->ready) Log::warn("QvGLView", "OpenGL ES 2 set-up failed; the view draws nothing");
}

QvGLView::QvGLView(const Rect& frame, std::shared_ptr<RenderThread> renderThread)
    : View(frame),
      renderThread_(renderThread ? std::move(renderThread) : RenderThread::shared()),
      drawer_(std::make_shared<Drawer>()),
      mainSide_(std::make_shared<MainSide>()) {
    setOpaque(true);
    mainSide_->drawer = drawer_;
    drawer_->mainSide = mainSide_;
    drawer_->onRenderThread = true;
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

uint64_t QvGLView::replacedPictureCount() const { return drawer_->replaced; }
uint64_t QvGLView::directPictureCount() const { return drawer_->direct; }

EAGLLayer& QvGLView::layer() { return *drawer_->layer; }
const EAGLLayer& QvGLView::layer() const { return *drawer_->layer; }

float QvGLView::zoomScale() const { return drawer_->zoomScale.load(std::memory_order_relaxed); }
void QvGLView::setZoomScale(float scale) { drawer_->zoomScale.store(scale, std::memory_order_relaxed); }

void QvGLView::updateFrame(const Rect& frame) {
    setFrame(frame);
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
        if (!drawer_->ready ||
            !accept(refusalFor(yuv, length, width, height, drawer_->maxTextureSize), drawer_->lastRefusal))
            return false;
        return drawer_->draw(YuvPicture::overPacked(yuv, length, width, height), placement, frame(),
                             Screen::main().scale());
    }
    if (!accept(refusalFor(yuv, length, width, height, EAGLLayer::kMaxDrawableSide), mainSide_->lastRefusal))
        return false;
    const size_t bytes = yuvSize(width, height);
    fillSlot(placement, width, height, nullptr, yuv, bytes);
    return true;
}

bool QvGLView::submitShared(std::shared_ptr<const YuvPicture> yuv, Placement placement) {
    const YuvPicture none;
    const YuvPicture& picture = yuv ? *yuv : none;
    if (!renderThread_) return drawer_->draw(picture, placement, frame(), Screen::main().scale());
    if (!accept(refusalFor(picture, EAGLLayer::kMaxDrawableSide), mainSide_->lastRefusal)) return false;
    const int width = picture.width, height = picture.height;
    fillSlot(placement, width, height, std::move(yuv));
    return true;
}

void QvGLView::fillSlot(Placement placement, int width, int height, std::shared_ptr<const YuvPicture> shared,
                        const uint8_t* copyFrom, size_t bytes) {
    std::shared_ptr<Drawer::Slot> post;
    {
        std::lock_guard<std::mutex> g(drawer_->slotLock);
        std::shared_ptr<Drawer::Slot> slot = drawer_->openSlot;
        if (slot && !slot->taken) {
            ++drawer_->replaced;
        } else {
            slot = std::make_shared<Drawer::Slot>();
            slot->yuv = std::move(drawer_->spare);
            drawer_->openSlot = slot;
            post = slot;
        }
        if (shared) {
            slot->shared = std::move(shared);
        } else {
            slot->shared.reset();
            slot->yuv.assign(copyFrom, copyFrom + bytes);
        }
        slot->width = width;
        slot->height = height;
        slot->placement = placement;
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
        drawer_->openSlot.reset();
    }
    renderThread_->async([d = drawer_] { d->clear(); });
}

void QvGLView::takeSnapshot(const std::string& path) {
    std::lock_guard<std::mutex> g(drawer_->snapshotLock);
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
    renderThread_->sync([&] { written = drawer_->snapshot(path); });
    return written;
}

}  // namespace lumora
