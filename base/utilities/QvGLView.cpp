#include "base/utilities/QvGLView.h"

#include <GLES2/gl2.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/Config.h"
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
constexpr GLsizei kShaderLogMax = 256;
// Drawing areas larger than this are clipped anyway; the cap keeps the
// integer conversion defined for absurd frames.
constexpr double kMaxAreaSide = 1 << 20;

std::string resourceDir() {
    const std::string& dir = Config::shared().resourceDir;
    return dir.empty() ? Config::installedResourceDir() : dir;
}

bool readText(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    out = ss.str();
    return true;
}

GLuint compileShader(const std::string& name, GLenum type) {
    const std::string path = resourceDir() + "/" + name + "." + QvGLView::kShaderType;
    std::string text;
    if (!readText(path, text)) {
        Log::warn("QvGLView", "cannot read shader %s", path.c_str());
        return 0;
    }
    GLuint shader = glCreateShader(type);
    if (!shader) return 0;
    const char* source = text.c_str();
    const GLint length = static_cast<GLint>(text.size());
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[kShaderLogMax] = {};
        glGetShaderInfoLog(shader, kShaderLogMax, nullptr, log);
        Log::warn("QvGLView", "shader %s does not compile: %s", name.c_str(), log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

void deleteTexture(GLuint& texture) {
    if (texture) glDeleteTextures(1, &texture);
    texture = 0;
}

}  // namespace

size_t QvGLView::yuvSize(int width, int height) { return YuvPicture::packedSize(width, height); }

QvGLView::Viewport QvGLView::drawingArea(const Rect& frame, double screenScale, float zoomScale) {
    const double zoom = std::isfinite(zoomScale) && zoomScale > 0 ? zoomScale : 1.0;
    auto side = [&](double points) {
        const double pixels = screenScale * points / zoom;
        if (!std::isfinite(pixels) || pixels <= 0) return 0;
        return static_cast<int>(std::min(pixels, kMaxAreaSide));  // integer part
    };
    return Viewport{0, 0, side(frame.width), side(frame.height)};
}

QvGLView::Viewport QvGLView::fittedViewport(int areaWidth, int areaHeight, int width, int height) {
    if (areaWidth <= 0 || areaHeight <= 0 || width <= 0 || height <= 0) return Viewport{};
    const int64_t vw = areaWidth, vh = areaHeight, w = width, h = height;
    if (vw * h <= vh * w) {
        // As wide as the area or wider: full width, bars above and below.
        const int64_t t = vw * h / w;
        return Viewport{0, static_cast<int>((vh - t) / 2), areaWidth, static_cast<int>(t)};
    }
    const int64_t l = vh * w / h;
    return Viewport{static_cast<int>((vw - l) / 2), 0, static_cast<int>(l), areaHeight};
}

bool QvGLView::samplesNearest(bool softwareRenderer, const Viewport& viewport, int width, int height) {
    if (!softwareRenderer || width <= 0 || height <= 0 || viewport.width <= 0 || viewport.height <= 0) return false;
    const int64_t vw = viewport.width, vh = viewport.height;
    return 3 * vw <= 2 * int64_t{width} && 3 * vh <= 2 * int64_t{height};
}

QvGLView::Viewport QvGLView::filledViewport(int areaWidth, int areaHeight, int width, int height) {
    if (areaWidth <= 0 || areaHeight <= 0 || width <= 0 || height <= 0) return Viewport{};
    const int64_t vw = areaWidth, vh = areaHeight, w = width, h = height;
    if (vw * h >= vh * w) {
        // The area is as wide as the picture or wider: full width, the
        // picture's top and bottom overhang.
        const int64_t t = vw * h / w;
        return Viewport{0, static_cast<int>((vh - t) / 2), areaWidth, static_cast<int>(t)};
    }
    const int64_t l = vh * w / h;
    return Viewport{static_cast<int>((vw - l) / 2), 0, static_cast<int>(l), areaHeight};
}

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
    unsigned program = 0;
    int positionSlot = -1;
    int texCoordSlot = -1;
    int projectionUniform = -1;
    int modelViewUniform = -1;
    int samplerYUniform = -1;
    int samplerUUniform = -1;
    int samplerVUniform = -1;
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
    // The layer shows a picture drawn without GL (drawDirect): the render
    // buffer does not hold it.
    bool renderbufferBehind = false;
    // drawDirect's sampling of a row, kept while the drawn width and the
    // picture's width stay.
    struct Samplers {
        int drawnWidth = -1;
        int pictureWidth = -1;
        // The texel of each pixel in the luma and chroma planes' rows.
        std::vector<int> lumaColumns;
        std::vector<int> chromaColumns;
        // Samples of a row (luma, then U, then V) picked one by one.
        std::vector<uint8_t> rowSamples;
        // The first `groups` groups of eight pixels are picked by shuffles
        // (SSSE3): each group's first texel in the luma and chroma rows,
        // and its shuffle bytes per plane (16, or 32 for a plane picked
        // from 32 bytes: wide).
        int groups = 0;
        bool wideLuma = false;
        bool wideChroma = false;
        std::vector<int> lumaFrom;
        std::vector<int> chromaFrom;
        std::vector<uint8_t> lumaShuffles;
        std::vector<uint8_t> chromaShuffles;
        void prepare(int drawn, int width);
    } samplers;

    bool setUp(Size bounds, double contentScale);
    void tearDown();
    bool makeCurrent();
    bool loadProgram();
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

    if (!loadProgram()) return false;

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
        if (program) glDeleteProgram(program);
        deleteTextures();
        frameBuffer = colorRenderBuffer = vertexBuffer = indexBuffer = program = 0;
    }
    ready = false;
    if (ownContext) {
        if (ownContext->isCurrent()) GLContext::setCurrentContext(nullptr);
        ownContext.reset();
    }
    context = nullptr;
}

bool QvGLView::Drawer::loadProgram() {
    GLuint vertex = compileShader(kVertexShaderName, GL_VERTEX_SHADER);
    GLuint fragment = vertex ? compileShader(kFragmentShaderName, GL_FRAGMENT_SHADER) : 0;
    if (!vertex || !fragment) {
        if (vertex) glDeleteShader(vertex);
        return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // The program keeps what it needs; the shaders go with it.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[kShaderLogMax] = {};
        glGetProgramInfoLog(program, kShaderLogMax, nullptr, log);
        Log::warn("QvGLView", "shader program does not link: %s", log);
        return false;
    }
    glUseProgram(program);

    positionSlot = glGetAttribLocation(program, "Position");
    texCoordSlot = glGetAttribLocation(program, "TexCoordIn");
    projectionUniform = glGetUniformLocation(program, "Projection");
    modelViewUniform = glGetUniformLocation(program, "Modelview");
    samplerYUniform = glGetUniformLocation(program, "samplerY");
    samplerUUniform = glGetUniformLocation(program, "samplerU");
    samplerVUniform = glGetUniformLocation(program, "samplerV");
    if (positionSlot < 0 || texCoordSlot < 0) {
        Log::warn("QvGLView", "shader program lacks Position or TexCoordIn");
        return false;
    }
    glEnableVertexAttribArray(static_cast<GLuint>(positionSlot));
    glEnableVertexAttribArray(static_cast<GLuint>(texCoordSlot));
    return true;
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
        {&samplerYTexture, samplerYUniform},
        {&samplerUTexture, samplerUUniform},
        {&samplerVTexture, samplerVUniform},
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
    if (!ready || !acceptPicture(picture) || !makeCurrent()) return false;
    const int width = picture.width, height = picture.height;
    // Without a drawable nothing can be drawn; a pending snapshot waits for
    // a picture that is.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

    const Viewport area = drawingArea(frame, screenScale, zoomScale.load(std::memory_order_relaxed));
    // The fitted drawing (and the filled one, drawn the same way) clears the
    // colour only and draws the indices as a strip; the stretched one clears
    // depth too and draws a triangle list. The textures stay for the next
    // picture (one of the same size is uploaded into them).
    const bool stretched = placement == Placement::Stretched;
    const Viewport vp = placement == Placement::Fitted   ? fittedViewport(area.width, area.height, width, height)
                        : placement == Placement::Filled ? filledViewport(area.width, area.height, width, height)
                                                         : area;

    if (drawsDirectly(vp, width, height)) {
        drawDirect(picture, vp);
        return true;
    }
    renderbufferBehind = false;

    glClearColor(0, 0, 0, 1);
    glClear(stretched ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    // The viewport as the picture shows (from the bottom left), mirrored
    // top to bottom in the render buffer like the quad (kVertices).
    glViewport(vp.x, drawableHeight - vp.y - vp.height, vp.width, vp.height);

    glUseProgram(program);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glVertexAttribPointer(static_cast<GLuint>(positionSlot), 3, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
    glVertexAttribPointer(static_cast<GLuint>(texCoordSlot), 2, GL_FLOAT, GL_FALSE, kVertexStride,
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

// The fragment shader's BT.601 arithmetic (SimpleFragment.glsl) in fixed
// point with 13 fraction bits (each factor within 1/16384 of the shader's):
// a channel is (luma term + its chroma terms + a half) >> 13, clamped.
constexpr int kFractionBits = 13;
constexpr int32_t kHalf = 1 << (kFractionBits - 1);
constexpr int16_t kLumaFactor = 9535;   // 1.164
constexpr int16_t kRedV = 13074;        // 1.596
constexpr int16_t kGreenU = 3211;       // 0.392
constexpr int16_t kGreenV = 6660;       // 0.813
constexpr int16_t kBlueU = 16523;       // 2.017

inline uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(std::clamp(v >> kFractionBits, 0, 255)); }

inline void putPixel(uint8_t* p, int y, int u, int v) {
    const int32_t l = (y - 16) * kLumaFactor + kHalf;
    u -= 128;
    v -= 128;
    p[0] = clampByte(l + v * kRedV);
    p[1] = clampByte(l - u * kGreenU - v * kGreenV);
    p[2] = clampByte(l + u * kBlueU);
    p[3] = 0xFF;
}

#if defined(__SSE2__)
// Eight pixels at once, the same arithmetic: luma, U and V (less 16, 128,
// 128) as 16-bit lanes, products summed in pairs into 32 bits.
inline void putEightPixels(uint8_t* p, __m128i y, __m128i u, __m128i v) {
    y = _mm_sub_epi16(y, _mm_set1_epi16(16));
    u = _mm_sub_epi16(u, _mm_set1_epi16(128));
    v = _mm_sub_epi16(v, _mm_set1_epi16(128));
    const __m128i half = _mm_set1_epi32(kHalf);
    const __m128i yv[2] = {_mm_unpacklo_epi16(y, v), _mm_unpackhi_epi16(y, v)};
    const __m128i yu[2] = {_mm_unpacklo_epi16(y, u), _mm_unpackhi_epi16(y, u)};
    const __m128i v1[2] = {_mm_unpacklo_epi16(v, _mm_set1_epi16(1)), _mm_unpackhi_epi16(v, _mm_set1_epi16(1))};
    const __m128i redFactors = _mm_setr_epi16(kLumaFactor, kRedV, kLumaFactor, kRedV, kLumaFactor, kRedV,
                                              kLumaFactor, kRedV);
    const __m128i blueFactors = _mm_setr_epi16(kLumaFactor, kBlueU, kLumaFactor, kBlueU, kLumaFactor, kBlueU,
                                               kLumaFactor, kBlueU);
    const __m128i greenFactors = _mm_setr_epi16(kLumaFactor, -kGreenU, kLumaFactor, -kGreenU, kLumaFactor,
                                                -kGreenU, kLumaFactor, -kGreenU);
    const __m128i greenVFactors = _mm_setr_epi16(-kGreenV, kHalf, -kGreenV, kHalf, -kGreenV, kHalf, -kGreenV, kHalf);
    __m128i channel[3][2];
    for (int h = 0; h < 2; ++h) {
        channel[0][h] = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yv[h], redFactors), half), kFractionBits);
        channel[1][h] = _mm_srai_epi32(
            _mm_add_epi32(_mm_madd_epi16(yu[h], greenFactors), _mm_madd_epi16(v1[h], greenVFactors)), kFractionBits);
        channel[2][h] = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yu[h], blueFactors), half), kFractionBits);
    }
    const __m128i r = _mm_packs_epi32(channel[0][0], channel[0][1]);
    const __m128i g = _mm_packs_epi32(channel[1][0], channel[1][1]);
    const __m128i b = _mm_packs_epi32(channel[2][0], channel[2][1]);
    const __m128i rg = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_packus_epi16(g, g));
    const __m128i ba = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_set1_epi8(-1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(rg, ba));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi16(rg, ba));
}
#endif

// The texel a nearest sample at the centre of pixel `i` of `drawn` picks
// from `size` texels. (A centre exactly on the edge between two texels
// takes the second; GL's interpolated coordinate lands on either side.)
int nearestTexel(int i, int drawn, int size) {
    return static_cast<int>((int64_t{2} * i + 1) * size / (int64_t{2} * drawn));
}

#if defined(__SSE2__)
// Whether the processor shuffles bytes (SSSE3): then the samples of eight
// pixels of a row are picked from a load or two of each plane, not one by
// one.
bool canShuffleBytes() {
    static const bool can = __builtin_cpu_supports("ssse3");
    return can;
}

// Samples of eight pixels picked from a plane's row by shuffles: from the
// 16 bytes at `from`, or from 32 when the row is sampled that sparsely (a
// shuffle byte of 0x80 picks zero, so each of the two shuffles leaves the
// lanes of the other's bytes zero).
template <bool kWide>
__attribute__((target("ssse3"))) inline __m128i pickSamples(const uint8_t* from, const uint8_t* shuffles) {
    const __m128i low = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffles)));
    if (!kWide) return low;
    const __m128i high = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffles + 16)));
    return _mm_or_si128(low, high);
}

// The first `groups` groups of eight pixels of a row
// (QvGLView::Drawer::Samplers), their samples picked by shuffles and given
// as 16-bit lanes.
template <bool kWideLuma, bool kWideChroma>
__attribute__((target("ssse3"))) void putShuffledPixels(uint8_t* p, const uint8_t* lumaRow, const uint8_t* uRow,
                                                        const uint8_t* vRow, const int* lumaFrom,
                                                        const int* chromaFrom, const uint8_t* lumaShuffles,
                                                        const uint8_t* chromaShuffles, int groups) {
    constexpr int kLumaStep = kWideLuma ? 32 : 16, kChromaStep = kWideChroma ? 32 : 16;
    for (int g = 0; g < groups; ++g, p += 32) {
        const uint8_t* chromaPick = chromaShuffles + kChromaStep * g;
        putEightPixels(p, pickSamples<kWideLuma>(lumaRow + lumaFrom[g], lumaShuffles + kLumaStep * g),
                       pickSamples<kWideChroma>(uRow + chromaFrom[g], chromaPick),
                       pickSamples<kWideChroma>(vRow + chromaFrom[g], chromaPick));
    }
}

using ShuffledRow = void (*)(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, const int*, const int*,
                             const uint8_t*, const uint8_t*, int);
#endif

}  // namespace

void QvGLView::Drawer::Samplers::prepare(int drawn, int width) {
    if (drawn == drawnWidth && width == pictureWidth) return;
    drawnWidth = drawn;
    pictureWidth = width;
    const int chromaWidth = width / 2;
    lumaColumns.resize(static_cast<size_t>(drawn));
    chromaColumns.resize(static_cast<size_t>(drawn));
    for (int i = 0; i < drawn; ++i) {
        lumaColumns[static_cast<size_t>(i)] = nearestTexel(i, drawn, width);
        chromaColumns[static_cast<size_t>(i)] = nearestTexel(i, drawn, chromaWidth);
    }
    rowSamples.resize(3 * static_cast<size_t>(drawn));
    groups = 0;
    lumaFrom.clear();
    chromaFrom.clear();
    lumaShuffles.clear();
    chromaShuffles.clear();
#if defined(__SSE2__)
    if (!canShuffleBytes()) return;
    // A plane whose groups' samples all lie within 16 bytes of their first
    // is picked from 16, else from 32; groups are taken while their samples
    // lie so and those bytes within the row (nothing past a plane's end is
    // read).
    auto spanOf = [&](const std::vector<int>& columns) {
        int span = 0;
        for (int i = 0; i + 8 <= drawn; i += 8)
            span = std::max(span, columns[static_cast<size_t>(i + 7)] - columns[static_cast<size_t>(i)]);
        return span;
    };
    const int lumaSpan = spanOf(lumaColumns), chromaSpan = spanOf(chromaColumns);
    if (lumaSpan > 31 || chromaSpan > 31) return;
    wideLuma = lumaSpan > 15;
    wideChroma = chromaSpan > 15;
    const int lumaBytes = wideLuma ? 32 : 16, chromaBytes = wideChroma ? 32 : 16;
    auto addShuffles = [](std::vector<uint8_t>& shuffles, const int* columns, int bytes) {
        for (int half = 0; half < bytes; half += 16) {
            for (int k = 0; k < 8; ++k) {
                // The byte picked, then a zero byte above it (0x80 picks zero).
                const int at = columns[k] - columns[0] - half;
                shuffles.push_back(at >= 0 && at < 16 ? static_cast<uint8_t>(at) : 0x80);
                shuffles.push_back(0x80);
            }
        }
    };
    for (int i = 0; i + 8 <= drawn; i += 8) {
        const int luma = lumaColumns[static_cast<size_t>(i)];
        const int chroma = chromaColumns[static_cast<size_t>(i)];
        if (luma + lumaBytes > width || chroma + chromaBytes > chromaWidth) break;
        lumaFrom.push_back(luma);
        chromaFrom.push_back(chroma);
        addShuffles(lumaShuffles, lumaColumns.data() + i, lumaBytes);
        addShuffles(chromaShuffles, chromaColumns.data() + i, chromaBytes);
        ++groups;
    }
#endif
}

bool QvGLView::setDirectDrawingAllowed(bool allowed) { return gDirectDrawingAllowed.exchange(allowed); }

bool QvGLView::Drawer::drawsDirectly(const Viewport& vp, int width, int height) {
    if (!gDirectDrawingAllowed.load(std::memory_order_relaxed) || !samplesNearest(softwareRenderer, vp, width, height))
        return false;
    if (vp.x < 0 || vp.y < 0 || vp.x + vp.width > drawableWidth || vp.y + vp.height > drawableHeight) return false;
    // A snapshot is written from the render buffer.
    std::lock_guard<std::mutex> g(snapshotLock);
    return snapshotRequests.empty();
}

// What the GL drawing of a picture sampled nearest gives (black bars, the
// picture's rows top first, each pixel the shader's colour of the texels a
// nearest sample picks), made by the CPU straight into a layer buffer: on
// a software renderer the generated shader code costs several times this,
// and the upload, clear and read back go with it.
void QvGLView::Drawer::drawDirect(const YuvPicture& picture, const Viewport& vp) {
    const int height = picture.height, chromaHeight = picture.planeHeight(1);
    samplers.prepare(vp.width, picture.width);

    std::shared_ptr<RGBAImage> image = layer->pictureBuffer(drawableWidth, drawableHeight);
    const size_t rowBytes = image->rowBytes();
    // GL's viewport counts from the bottom: the picture's top row lands here.
    const int top = drawableHeight - vp.y - vp.height;
    auto black = [](uint8_t* p, int pixels) {
        for (int i = 0; i < pixels; ++i, p += 4) {
            p[0] = p[1] = p[2] = 0;
            p[3] = 0xFF;
        }
    };
    for (int row = 0; row < drawableHeight; ++row) {
        uint8_t* out = image->pixels.data() + static_cast<size_t>(row) * rowBytes;
        const int j = row - top;
        if (j < 0 || j >= vp.height) {
            black(out, drawableWidth);
            continue;
        }
        black(out, vp.x);
        black(out + static_cast<size_t>(vp.x + vp.width) * 4, drawableWidth - vp.x - vp.width);
        const uint8_t* lumaRow = picture.row(0, nearestTexel(j, vp.height, height));
        const int chromaRow = nearestTexel(j, vp.height, chromaHeight);
        const uint8_t* uRow = picture.row(1, chromaRow);
        const uint8_t* vRow = picture.row(2, chromaRow);
        uint8_t* p = out + static_cast<size_t>(vp.x) * 4;
        int first = 0;
#if defined(__SSE2__)
        if (samplers.groups > 0) {
            static constexpr ShuffledRow kRows[2][2] = {
                {putShuffledPixels<false, false>, putShuffledPixels<false, true>},
                {putShuffledPixels<true, false>, putShuffledPixels<true, true>}};
            kRows[samplers.wideLuma][samplers.wideChroma](p, lumaRow, uRow, vRow, samplers.lumaFrom.data(),
                                                          samplers.chromaFrom.data(), samplers.lumaShuffles.data(),
                                                          samplers.chromaShuffles.data(), samplers.groups);
            first = 8 * samplers.groups;
            p += static_cast<size_t>(first) * 4;
        }
#endif
        // The rest of the row's samples first, side by side: converting them
        // then takes whole vectors, not a load per lane.
        const int count = vp.width - first;
        const int* lumaAt = samplers.lumaColumns.data() + first;
        const int* chromaAt = samplers.chromaColumns.data() + first;
        uint8_t* ys = samplers.rowSamples.data();
        uint8_t* us = ys + count;
        uint8_t* vs = us + count;
        for (int i = 0; i < count; ++i) {
            ys[i] = lumaRow[lumaAt[i]];
            us[i] = uRow[chromaAt[i]];
            vs[i] = vRow[chromaAt[i]];
        }
        int i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        auto eight = [zero](const uint8_t* at) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), zero);
        };
        for (; i + 8 <= count; i += 8, p += 32) putEightPixels(p, eight(ys + i), eight(us + i), eight(vs + i));
#endif
        for (; i < count; ++i, p += 4) putPixel(p, ys[i], us[i], vs[i]);
    }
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

void QvGLView::Drawer::presented() {
    if (!onRenderThread) return;
    std::shared_ptr<MainSide> side = mainSide.lock();
    // One report on its way is enough: it hands over the newest picture.
    if (!side || side->reportPending.exchange(true)) return;
    DispatchQueue::main()->async([weak = mainSide] {
        std::shared_ptr<MainSide> side = weak.lock();
        if (!side) return;
        side->reportPending = false;
        if (side->presentedHandler) side->presentedHandler(side->drawer->layer->contentsImage());
    });
}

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
        if (why) {
            *why = Error::posix(ENODATA);
            why->description = path + ": " + why->description;
        }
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
