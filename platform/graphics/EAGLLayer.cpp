/*
 * Holds the last presented picture, the present count and the handler under one lock, and recycles
 * picture buffers through a pool shared by the layer and each buffer's deleter. pictureBuffer
 * takes a free buffer or makes one and sizes it; present makes it the contents and calls the
 * handler outside the lock. A replaced picture goes back to the pool only when its last holder,
 * such as a reader of contentsImage(), lets go.
 */
#include "platform/graphics/EAGLLayer.h"

#include <algorithm>
#include <cmath>

namespace lumora {

EAGLLayer::PixelSize EAGLLayer::drawableSize() const {
    const double w = std::round(bounds_.width * contentsScale_);
    const double h = std::round(bounds_.height * contentsScale_);
    // Example: bounds 320 x 480 at scale 2 give 640 x 960, but a width of 0.2 at scale 1 rounds to
    // 0 and a NaN scale is not finite, and both give 0 x 0.
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0 || w > kMaxDrawableSide || h > kMaxDrawableSide)
        return {};
    return PixelSize{static_cast<int>(w), static_cast<int>(h)};
}

RGBAImage EAGLLayer::contents() const {
    std::shared_ptr<const RGBAImage> image = contentsImage();
    return image ? *image : RGBAImage{};
}

std::shared_ptr<const RGBAImage> EAGLLayer::contentsImage() const {
    std::lock_guard<std::mutex> g(lock_);
    return contents_;
}

uint64_t EAGLLayer::presentCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return presentCount_;
}

void EAGLLayer::setPresentHandler(PresentHandler handler) {
    std::lock_guard<std::mutex> g(lock_);
    handler_ = std::move(handler);
}

namespace {

// Buffers kept for reuse: the one presented next, the contents, a picture a
// screen still shows, one on its way to it.
constexpr size_t kKeptBuffers = 4;

}  // namespace

std::shared_ptr<RGBAImage> EAGLLayer::pictureBuffer(int width, int height) {
    std::unique_ptr<RGBAImage> buffer;
    {
        std::lock_guard<std::mutex> g(pool_->lock);
        if (!pool_->free.empty()) {
            buffer = std::move(pool_->free.back());
            pool_->free.pop_back();
        } else {
            // Only new buffers are counted, so pictureBufferCount() stays flat while buffers keep
            // coming back.
            ++pool_->made;
        }
    }
    if (!buffer) buffer = std::make_unique<RGBAImage>();
    buffer->width = std::max(width, 0);
    buffer->height = std::max(height, 0);
    const size_t bytes = buffer->rowBytes() * static_cast<size_t>(buffer->height);
    // For an unchanged size the old pixels stay as they were, with no allocation and no zero fill.
    if (buffer->pixels.size() != bytes) buffer->pixels.resize(bytes);
    // Its last holder gives it back (to a layer still there).
    return std::shared_ptr<RGBAImage>(buffer.release(), [weak = std::weak_ptr<BufferPool>(pool_)](RGBAImage* p) {
        std::unique_ptr<RGBAImage> owned(p);
        // The deleter holds the pool weakly, so buffers that outlive the layer do not keep it
        // alive and are simply freed.
        std::shared_ptr<BufferPool> pool = weak.lock();
        if (!pool) return;
        std::lock_guard<std::mutex> g(pool->lock);
        // Beyond kKeptBuffers a returned buffer is freed, so a burst of held pictures does not
        // grow the pool for good.
        if (pool->free.size() < kKeptBuffers) pool->free.push_back(std::move(owned));
    });
}

uint64_t EAGLLayer::pictureBufferCount() const {
    std::lock_guard<std::mutex> g(pool_->lock);
    return pool_->made;
}

void EAGLLayer::present(std::shared_ptr<RGBAImage> picture) {
    PresentHandler handler;
    // A null picture becomes an empty image, so contents_ is never null once something was
    // presented.
    std::shared_ptr<const RGBAImage> shown = picture ? std::move(picture) : std::make_shared<const RGBAImage>();
    {
        std::lock_guard<std::mutex> g(lock_);
        contents_ = shown;
        ++presentCount_;
        handler = handler_;
    }
    // Outside the lock: the handler may read contents() again.
    if (handler) handler(*shown);
}

}  // namespace lumora
