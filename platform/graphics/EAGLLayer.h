#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/graphics/RGBAImage.h"
#include "platform/graphics/View.h"

namespace lumora {

// The layer an OpenGL ES view draws into: it gives a render buffer its pixel
// size (GLContext::renderbufferStorageFromDrawable) and receives each
// presented picture (GLContext::presentRenderbuffer).
//
// There is no compositor here: "presenting" stores the picture as the
// layer's contents, where a window (or a test) reads it, and hands it to the
// present handler when one is set.
//
// Pictures are not made anew for every present: the presenting context
// asks the layer for a buffer (pictureBuffer), which is one of the layer's
// earlier pictures that nobody holds any more (replaced by a newer one and
// let go by every reader), so a steady stream of pictures of one size
// allocates nothing and fills nothing with zeros.
//
// Geometry (bounds, contents scale, opacity) belongs to the main thread.
// contents(), presentCount(), pictureBuffer() and the present handler may be
// used from any thread; the handler runs on the presenting thread.
class EAGLLayer {
public:
    struct PixelSize {
        int width = 0;
        int height = 0;
    };
    using PresentHandler = std::function<void(const RGBAImage&)>;

    // The largest drawable side; larger sizes give an empty drawable.
    static constexpr int kMaxDrawableSide = 16384;

    Size bounds() const { return bounds_; }
    void setBounds(Size bounds) { bounds_ = bounds; }
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale) { contentsScale_ = scale; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }

    // Bounds times contents scale, rounded to whole pixels; 0 x 0 for sizes
    // that are not positive, not finite or above kMaxDrawableSide.
    PixelSize drawableSize() const;

    // The last presented picture (top row first); empty before the first.
    RGBAImage contents() const;
    // The same without copying the pixels: the picture is never changed once
    // presented (a later present replaces it). Null before the first.
    std::shared_ptr<const RGBAImage> contentsImage() const;
    // How many pictures were presented so far.
    uint64_t presentCount() const;
    void setPresentHandler(PresentHandler handler);

    // Whether the drawing puts the picture's top row into the render
    // buffer's first row (GL's bottom one), drawing upside down in GL's
    // terms: presenting then reads the rows as they are. Otherwise (the
    // default) presenting turns them over.
    bool drawsTopRowFirst() const { return topRowFirst_.load(std::memory_order_relaxed); }
    void setDrawsTopRowFirst(bool on) { topRowFirst_.store(on, std::memory_order_relaxed); }

    // A buffer of width x height pixels for the next picture: a picture
    // nobody holds any more when there is one (its pixels are left as they
    // were; only a change of size resizes it), else a new one. Hand it to
    // present(); a buffer dropped instead comes back for reuse too.
    std::shared_ptr<RGBAImage> pictureBuffer(int width, int height);
    // How many picture buffers the layer has made so far.
    uint64_t pictureBufferCount() const;

    // Called by the presenting context: the picture becomes the contents.
    void present(std::shared_ptr<RGBAImage> picture);
    void present(RGBAImage image) { present(std::make_shared<RGBAImage>(std::move(image))); }

private:
    Size bounds_;
    double contentsScale_ = 1.0;
    bool opaque_ = false;

    std::atomic<bool> topRowFirst_{false};

    mutable std::mutex lock_;
    std::shared_ptr<const RGBAImage> contents_;
    uint64_t presentCount_ = 0;
    PresentHandler handler_;

    // The buffers of pictures let go, waiting to be reused. Pictures still
    // held when the layer goes are freed by their last holder.
    struct BufferPool {
        std::mutex lock;
        std::vector<std::unique_ptr<RGBAImage>> free;
        uint64_t made = 0;
    };
    std::shared_ptr<BufferPool> pool_ = std::make_shared<BufferPool>();
};

}  // namespace lumora
