/*
 * Holds one media frame's bytes with its description (length, index, timestamp, channel, key and
 * video flags, picture size); copying and assignment carry all of these but isDecoding, and
 * described() gives the description without the bytes.
 */
#include "base/decoder/MediaFrame.h"

namespace lumora {

MediaFrame::MediaFrame(std::span<const uint8_t> data)
    : buffer(data.begin(), data.end()), frameLength(static_cast<uint32_t>(data.size())) {}

// isDecoding is not among the fields copied here, as in the assignment below.
MediaFrame::MediaFrame(const MediaFrame& other)
    : buffer(other.buffer),
      frameLength(other.frameLength),
      frameIndex(other.frameIndex),
      timestamp(other.timestamp),
      channel(other.channel),
      keyFrame(other.keyFrame),
      isVideo(other.isVideo),
      width(other.width),
      height(other.height) {}

MediaFrame& MediaFrame::operator=(const MediaFrame& other) {
    if (this != &other) {
        buffer = other.buffer;
        keyFrame = other.keyFrame;
        isVideo = other.isVideo;
        channel = other.channel;
        timestamp = other.timestamp;
        frameIndex = other.frameIndex;
        frameLength = other.frameLength;
        width = other.width;
        height = other.height;
        // isDecoding is this frame's own state: not taken over.
    }
    return *this;
}

// Replaces the bytes but leaves frameLength as it was.
void MediaFrame::setBuffer(std::span<const uint8_t> data) { buffer.assign(data.begin(), data.end()); }

void MediaFrame::appendData(std::span<const uint8_t> data) {
    // Nothing to append: returns before touching the buffer.
    if (data.empty()) return;
    buffer.insert(buffer.end(), data.begin(), data.end());
}

// The copy's buffer stays empty while frameLength keeps this frame's length; width and height come
// from the arguments instead.
std::shared_ptr<MediaFrame> MediaFrame::described(int32_t pictureWidth, int32_t pictureHeight) const {
    auto d = std::make_shared<MediaFrame>();
    d->frameLength = frameLength;
    d->frameIndex = frameIndex;
    d->timestamp = timestamp;
    d->channel = channel;
    d->keyFrame = keyFrame;
    d->isVideo = isVideo;
    d->width = pictureWidth;
    d->height = pictureHeight;
    return d;
}

}  // namespace lumora
