#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

// A planar YUV 4:2:0 picture: the luma plane is width x height bytes, the U
// and V planes (width / 2) x (height / 2), each plane's rows `strides[p]`
// bytes apart. `keeper` keeps the bytes alive (a decoder's picture, or a
// packed buffer); whoever shares a picture never changes its bytes while
// someone holds it.
//
// `passedOver`, when there, is the mark its maker sets once the picture is
// not to be shown any more (a live view jumped past it to a newer key frame
// after a backlog): whoever still has it on its way to the screen (waiting
// for the main thread or for a render thread) lets it go unseen. One mark
// is shared by the pictures of a run.
//
// `staleAt`, set by a live stream's maker, is the moment from which the
// picture is too old to be shown (on the steady clock): whoever still has
// it on its way to the screen then lets it go unseen. The far future (the
// default) for a picture that never grows too old.
struct YuvPicture {
    int width = 0;
    int height = 0;
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
    std::shared_ptr<const void> keeper;
    std::shared_ptr<const std::atomic<bool>> passedOver;
    std::chrono::steady_clock::time_point staleAt = std::chrono::steady_clock::time_point::max();

    // Bytes of a packed picture of that size: Y, then U, then V, rows
    // without gaps (0 below 2x2).
    static size_t packedSize(int width, int height);
    // The picture over packed bytes, not owning them; a picture without
    // planes when `length` is shorter than packedSize.
    static YuvPicture overPacked(const uint8_t* bytes, size_t length, int width, int height);
    // The same, sharing the buffer: null without one, or when it is short.
    static std::shared_ptr<YuvPicture> sharedPacked(std::shared_ptr<const std::vector<uint8_t>> bytes, int width,
                                                    int height);

    // Planes there and each row within its stride, at least 2x2.
    bool valid() const;
    // Its maker passed it over: not to be shown.
    bool isPassedOver() const { return passedOver && passedOver->load(std::memory_order_acquire); }
    // Too old to be shown at `now`.
    bool isStaleAt(std::chrono::steady_clock::time_point now) const { return now >= staleAt; }
    int planeWidth(int plane) const { return plane == 0 ? width : width / 2; }
    int planeHeight(int plane) const { return plane == 0 ? height : height / 2; }
    const uint8_t* row(int plane, int y) const {
        return planes[plane] + static_cast<ptrdiff_t>(y) * strides[plane];
    }
    // Rows packed without gaps: true when the planes already lie so, one
    // after the other.
    bool isPacked() const;
    // One plane's rows, without gaps, to `out` (planeWidth x planeHeight
    // bytes of room).
    void packPlane(int plane, uint8_t* out) const;
    // The packed bytes, into `out` (resized to packedSize).
    void packTo(std::vector<uint8_t>& out) const;
};

}  // namespace lumora
