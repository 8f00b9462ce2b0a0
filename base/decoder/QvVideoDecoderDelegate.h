#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace lumora {

class MediaFrame;
class QvVideoDecoder;

// Receiver of a decoder's pictures. Both callbacks are optional: a callback
// is sent only when the matching implements...() answers true. Pictures
// arrive on the main queue; the references are valid for the call only.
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
    // What the decoder calls: the same picture, shared. A receiver that
    // keeps the picture beyond the call (a view that draws it on another
    // thread) keeps this reference instead of copying the bytes, and never
    // changes them; the decoder fills the buffer again only once every
    // holder let go. By default it hands the bytes to the call above.
    virtual void decoderDidDecodeSharedFrameToYUV(QvVideoDecoder& decoder, const MediaFrame& frame,
                                                  const std::shared_ptr<const std::vector<uint8_t>>& yuv) {
        decoderDidDecodeFrameToYUV(decoder, frame, *yuv);
    }

    virtual bool implementsDecoderDidDecodeFrameToRGB() const { return false; }
    // `rgb` is width x height pixels of 4 bytes (blue, green, red, unused).
    virtual void decoderDidDecodeFrameToRGB(QvVideoDecoder& /*decoder*/, const MediaFrame& /*frame*/,
                                            const std::vector<uint8_t>& /*rgb*/) {}
};

}  // namespace lumora
