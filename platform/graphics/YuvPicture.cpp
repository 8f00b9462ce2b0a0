/*
 * Builds planar 4:2:0 pictures over packed bytes, checks their layout, and copies strided pictures
 * into packed form. packedSize sets the byte count that overPacked, sharedPacked and packTo all
 * rely on. overPacked points the three planes into one buffer, and sharedPacked adds ownership
 * through keeper. packTo walks the planes through packPlane, copying each row without its stride
 * padding.
 */
#include "platform/graphics/YuvPicture.h"

#include <cstring>

namespace lumora {

size_t YuvPicture::packedSize(int width, int height) {
    // Chroma sizes round down, so odd sizes drop the last column or row: 5x3 gives 15 + 2 * (2 *
    // 1) = 19 bytes.
    if (width < 2 || height < 2) return 0;
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    return w * h + 2 * (w / 2) * (h / 2);
}

YuvPicture YuvPicture::overPacked(const uint8_t* bytes, size_t length, int width, int height) {
    YuvPicture p;
    p.width = width;
    p.height = height;
    const size_t need = packedSize(width, height);
    // The returned picture keeps its width and height but has null planes, so valid() reports it
    // false.
    if (!bytes || need == 0 || length < need) return p;
    const size_t luma = static_cast<size_t>(width) * height;
    const size_t chroma = static_cast<size_t>(width / 2) * (height / 2);
    p.planes[0] = bytes;
    p.planes[1] = bytes + luma;
    p.planes[2] = bytes + luma + chroma;
    p.strides[0] = width;
    p.strides[1] = p.strides[2] = width / 2;
    return p;
}

std::shared_ptr<YuvPicture> YuvPicture::sharedPacked(std::shared_ptr<const std::vector<uint8_t>> bytes, int width,
                                                     int height) {
    if (!bytes) return nullptr;
    // bytes->data() is read here, before bytes is moved into keeper below; the reverse order would
    // read a moved-from pointer.
    auto p = std::make_shared<YuvPicture>(overPacked(bytes->data(), bytes->size(), width, height));
    if (!p->valid()) return nullptr;
    p->keeper = std::move(bytes);
    return p;
}

bool YuvPicture::valid() const {
    if (width < 2 || height < 2) return false;
    // A stride below the plane width would make rows overlap.
    for (int p = 0; p < 3; ++p)
        if (!planes[p] || strides[p] < planeWidth(p)) return false;
    return true;
}

bool YuvPicture::isPacked() const {
    if (!valid()) return false;
    for (int p = 0; p < 3; ++p)
        if (strides[p] != planeWidth(p)) return false;
    const size_t luma = static_cast<size_t>(width) * height;
    const size_t chroma = static_cast<size_t>(width / 2) * (height / 2);
    // The offsets must match the ones overPacked uses; a gap or a reordering of the planes counts
    // as not packed.
    return planes[1] == planes[0] + luma && planes[2] == planes[1] + chroma;
}

void YuvPicture::packTo(std::vector<uint8_t>& out) const {
    if (!valid()) {
        out.clear();
        return;
    }
    // The vector's earlier contents are overwritten; only its capacity may be reused.
    out.resize(packedSize(width, height));
    uint8_t* dst = out.data();
    for (int p = 0; p < 3; ++p) {
        packPlane(p, dst);
        // dst advances by the packed plane size, so U and V land where overPacked expects them.
        dst += static_cast<size_t>(planeWidth(p)) * planeHeight(p);
    }
}

void YuvPicture::packPlane(int plane, uint8_t* out) const {
    const size_t rowBytes = static_cast<size_t>(planeWidth(plane));
    for (int y = 0; y < planeHeight(plane); ++y, out += rowBytes) std::memcpy(out, row(plane, y), rowBytes);
}

}  // namespace lumora
