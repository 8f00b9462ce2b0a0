#include "base/utilities/QvGLDrawer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Log.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/PNGWriter.h"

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

bool QvGLDrawer::setUp(Size bounds, double contentScale) {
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

void QvGLDrawer::tearDown() {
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

void QvGLDrawer::allocateDrawable(Size bounds, double contentScale) {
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

bool QvGLDrawer::makeCurrent() {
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

}  // namespace

std::string QvGLDrawer::refusalFor(const uint8_t* yuv, size_t length, int width, int height, int maxTextureSize) {
    if (!yuv) return "no picture";
    if (std::string size = sizeRefusal(width, height, maxTextureSize); !size.empty()) return size;
    if (length < YuvPicture::packedSize(width, height)) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "picture of %zu bytes is shorter than %dx%d YUV 4:2:0 (%zu bytes)", length,
                      width, height, YuvPicture::packedSize(width, height));
        return buf;
    }
    return {};
}

std::string QvGLDrawer::refusalFor(const YuvPicture& picture, int maxTextureSize) {
    if (!picture.planes[0]) return "no picture";
    if (std::string size = sizeRefusal(picture.width, picture.height, maxTextureSize); !size.empty()) return size;
    if (!picture.valid()) return "picture planes shorter than their rows";
    return {};
}

bool QvGLDrawer::accept(const std::string& refusal, std::string& lastRefusal) {
    if (refusal.empty()) {
        lastRefusal.clear();
        return true;
    }
    if (refusal != lastRefusal) Log::warn("QvGLView", "%s: not drawn", refusal.c_str());
    lastRefusal = refusal;
    return false;
}


bool QvGLDrawer::acceptPicture(const YuvPicture& picture) {
    return accept(refusalFor(picture, maxTextureSize), lastRefusal);
}

void QvGLDrawer::uploadTextures(const YuvPicture& picture, int filter) {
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

void QvGLDrawer::deleteTextures() {
    deleteTexture(samplerYTexture);
    deleteTexture(samplerUTexture);
    deleteTexture(samplerVTexture);
    textureWidth = textureHeight = 0;
    textureFilter = 0;
}

bool QvGLDrawer::draw(const YuvPicture& picture, Placement placement, const Rect& frame, double screenScale) {
    // Without a drawable nothing can be drawn; a pending snapshot waits for
    // a picture that is.
    if (!ready || !acceptPicture(picture) || !drawableComplete) return false;
    const int width = picture.width, height = picture.height;
    const Viewport area = QvViewport::drawingArea(frame, screenScale, zoomScale.load(std::memory_order_relaxed));
    // The fitted drawing (and the filled one, drawn the same way) clears the
    // colour only and draws the indices as a strip; the stretched one clears
    // depth too and draws a triangle list. The textures stay for the next
    // picture (one of the same size is uploaded into them).
    const bool stretched = placement == Placement::Stretched;
    const Viewport vp = placement == Placement::Fitted   ? QvViewport::fitted(area.width, area.height, width, height)
                        : placement == Placement::Filled ? QvViewport::filled(area.width, area.height, width, height)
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

    uploadTextures(picture, QvViewport::samplesNearest(softwareRenderer, vp, width, height) ? GL_NEAREST : GL_LINEAR);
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

bool QvGLDrawer::setDirectDrawingAllowed(bool allowed) { return gDirectDrawingAllowed.exchange(allowed); }

bool QvGLDrawer::drawsDirectly(const Viewport& vp, int width, int height) {
    if (!gDirectDrawingAllowed.load(std::memory_order_relaxed) ||
        !QvViewport::samplesNearest(softwareRenderer, vp, width, height))
        return false;
    if (vp.x < 0 || vp.y < 0 || vp.x + vp.width > drawableWidth || vp.y + vp.height > drawableHeight) return false;
    // A snapshot is written from the render buffer.
    std::lock_guard<std::mutex> g(snapshotLock);
    return snapshotRequests.empty();
}

// The picture drawn by the CPU into a layer buffer, without GL
// (QvDirectPainter).
void QvGLDrawer::drawDirect(const YuvPicture& picture, const Viewport& vp) {
    std::shared_ptr<RGBAImage> image = layer->pictureBuffer(drawableWidth, drawableHeight);
    painter.paint(picture, vp, *image);
    renderbufferBehind = true;
    ++direct;
    layer->present(std::move(image));
    presented();
}

void QvGLDrawer::drawSlot(const std::shared_ptr<Slot>& slot) {
    Slot picture;
    {
        std::lock_guard<std::mutex> g(slotLock);
        if (openSlot == slot) openSlot.reset();
        slot->taken = true;
        picture = std::move(*slot);
    }
    if (picture.shared) {
        // Never one its maker passed over while it waited (a live view that
        // jumped past it to a newer key frame), nor one that grew too old
        // to be shown meanwhile.
        if (!picture.shared->isPassedOver() && !picture.shared->isStaleAt(std::chrono::steady_clock::now()))
            draw(*picture.shared, picture.placement, picture.frame, picture.screenScale);
        picture.shared.reset();  // the maker may fill its buffer again
    } else if (!picture.yuv.empty()) {  // empty: dropped when its view went
        draw(YuvPicture::overPacked(picture.yuv.data(), picture.yuv.size(), picture.width, picture.height),
             picture.placement, picture.frame, picture.screenScale);
    }
    std::lock_guard<std::mutex> g(slotLock);
    spare = std::move(picture.yuv);
}

void QvGLDrawer::clear() {
    if (!makeCurrent()) return;
    renderbufferBehind = false;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (context->presentRenderbuffer()) presented();
    deleteTextures();
}
void QvGLDrawer::presented() {
    if (onRenderThread && presentedReport) presentedReport();
}

void QvGLDrawer::reportSnapshot(const std::string& path, bool written, const Error& why,
                                      const SnapshotHandler& handler) {
    if (!handler) return;
    if (!onRenderThread) {
        handler(path, written, why);
        return;
    }
    DispatchQueue::main()->async([weak = owner, handler, path, written, why] {
        if (weak.lock()) handler(path, written, why);
    });
}

bool QvGLDrawer::snapshot(const std::string& path, Error* why) {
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

}  // namespace lumora
