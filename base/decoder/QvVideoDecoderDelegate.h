#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/YuvPicture.h"

namespace lumora {

class MediaFrame;
class QvVideoDecoder;

// Receiver of a decoder's pictures. Both picture callbacks are optional: a
// callback is sent only when the matching implements...() answers true.
// Pictures arrive on the main queue; the references are valid for the call
// only. decoderDidDecodePicture is told of every picture as it is decoded.
class QvVideoDecoderDelegate {
public:
    virtual ~QvVideoDecoderDelegate() = default;

    virtual bool implementsDecoderDidDecodeFrameToYUV() const { return false; }
    // `frame` describes the decoded frame (number, time, key flag ...) with
    // the picture's width and height, without the frame's bytes; `yuv` is
    // the planar YUV 4:2:0 picture: Y (width x height bytes), then U and V
    // ((width / 2) x (height / 2) bytes each), rows without gaps.
    virtual void decoderDidDecodeFrameToYUV(QvVideoDecoder& /*decoder*/, const MediaFrame& /*frame*/,
                                            const std::vector<uint8_t>& /*yuv*/) {}
    // What the decoder calls: the same picture, shared (the codec's own
    // planes, each row at its stride, when it can). A receiver that keeps
    // the picture beyond the call (a view that draws it on another thread)
    // keeps this reference instead of copying the bytes, and never changes
    // them. By default the planes are packed and handed to the call above.
    virtual void decoderDidDecodeSharedFrameToYUV(QvVideoDecoder& decoder, const MediaFrame& frame,
                                                  const std::shared_ptr<const YuvPicture>& yuv) {
        std::vector<uint8_t> packed;
        yuv->packTo(packed);
        decoderDidDecodeFrameToYUV(decoder, frame, packed);
    }

    // A picture came out of the codec whole (not one it reported damaged),
    // whether or not it is shown: on the decoder's queue, before the picture
    // (if shown) is on its way to the main queue. For whoever watches that a
    // stream still gives pictures; it must not block.
    virtual void decoderDidDecodePicture(QvVideoDecoder& /*decoder*/) {}

    virtual bool implementsDecoderDidDecodeFrameToRGB() const { return false; }
    // `rgb` is width x height pixels of 4 bytes (blue, green, red, unused).
    virtual void decoderDidDecodeFrameToRGB(QvVideoDecoder& /*decoder*/, const MediaFrame& /*frame*/,
                                            const std::vector<uint8_t>& /*rgb*/) {}
};

}  // namespace lumora
