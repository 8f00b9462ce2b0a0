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

#include "base/utilities/QvDirectPainter.h"
#include "base/utilities/QvShaderProgram.h"
#include "base/utilities/QvViewport.h"
#include "platform/Error.h"
#include "platform/graphics/EAGLLayer.h"
#include "platform/graphics/GLContext.h"
#include "platform/graphics/RenderThread.h"
#include "platform/graphics/View.h"
#include "platform/graphics/YuvPicture.h"

namespace lumora {

// The drawing side of a QvGLView: everything the GL work needs, kept apart
// from the view so that work queued on a render thread can finish (or be
// dropped) after the view is gone. The view fills its slot and queues the
// drawing; the drawer draws (with GL, or by its own code, QvDirectPainter),
// presents to the layer and writes the snapshots asked for.
//
// Threads: the render thread the view draws on (or the view's calling
// thread), but for the members said to be shared.
struct QvGLDrawer {
    // How a picture is placed in the view.
    enum class Placement { Fitted, Stretched, Filled };
    using Viewport = QvViewport;
    // See QvGLView::SnapshotHandler.
    using SnapshotHandler = std::function<void(const std::string& path, bool written, const Error& why)>;

    // Shader files in the resource folder (Config::resourceDir).
    static constexpr const char* kVertexShaderName = "SimpleVertex";
    static constexpr const char* kFragmentShaderName = "SimpleFragment";
    static constexpr const char* kShaderType = "glsl";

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
    // Render thread: run after each presentation (the view's report of it
    // to the main queue).
    std::function<void()> presentedReport;
    // The view's main side: snapshot reports reach the main queue only while
    // it lives.
    std::weak_ptr<const void> owner;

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

    // Why packed bytes, or a picture given as planes, cannot be drawn; empty
    // when they can.
    static std::string refusalFor(const uint8_t* yuv, size_t length, int width, int height, int maxTextureSize);
    static std::string refusalFor(const YuvPicture& picture, int maxTextureSize);
    // Says why once per kind of bad picture, not once per frame.
    static bool accept(const std::string& refusal, std::string& lastRefusal);
    // See QvGLView::setDirectDrawingAllowed.
    static bool setDirectDrawingAllowed(bool allowed);
};

}  // namespace lumora
