/*
 * Wraps FFmpeg's h264 decoder for live units. open() builds a single-threaded, low-delay codec
 * context with a reused packet and frame. decode() copies each unit into the packet, sends it,
 * drains every ready picture to the caller's handler, and counts units still owed a picture.
 * flush() delivers what the codec holds and discard() drops it. Helpers turn a delivered picture
 * into YUV 4:2:0, converting other software formats with a cached swscale context, then pack it,
 * share its buffers, or convert it to RGB32. decode() and flush() need a successful open() first.
 */
#include "base/decoder/H264Decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "base/decoder/FFmpegLog.h"
#include "base/decoder/QvYuv2RGB.h"

namespace lumora {

namespace {

std::string avErrorText(int rc) {
    // The buffer is sized by FFmpeg's own maximum for error texts.
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(rc, text, sizeof text);
    return text;
}

// YUVJ420P has the same three-plane 4:2:0 layout as YUV420P, so both are used without conversion.
bool isPlain420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

}  // namespace

bool H264Decoder::open() {
    FFmpegLog::install();
    // Closing first drops any earlier context and cached conversion state, so a failed reopen
    // leaves the decoder closed rather than half old.
    close();
    const AVCodec* codec = avcodec_find_decoder_by_name("h264");
    if (!codec) {
        lastError_ = "no h264 decoder";
        return false;
    }
    // The new objects stay in local handles until every step succeeds. An early return frees them
    // and leaves the members empty.
    ffmpeg::CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) {
        lastError_ = "no codec context";
        return false;
    }
    // Its complaints count as one stream's (FFmpegLog).
    FFmpegLog::markStream(*context);
    // Live display: pictures as soon as they are complete.
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    int rc = avcodec_open2(context.get(), codec, nullptr);
    if (rc < 0) {
        lastError_ = "cannot open the h264 decoder: " + avErrorText(rc);
        return false;
    }
    ffmpeg::PacketPtr packet(av_packet_alloc());
    ffmpeg::FramePtr frame(av_frame_alloc());
    if (!packet || !frame) {
        lastError_ = "out of memory";
        return false;
    }
    context_ = std::move(context);
    packet_ = std::move(packet);
    frame_ = std::move(frame);
    // owed_ counts units accepted by the codec that have not yet been answered with a picture.
    owed_ = 0;
    lastError_.clear();
    return true;
}

void H264Decoder::close() {
    context_.reset();
    packet_.reset();
    frame_.reset();
    converted_.reset();
    sws_.reset();
    swsWidth_ = swsHeight_ = 0;
    swsFormat_ = -1;
    owed_ = 0;
}

H264Decoder::Result H264Decoder::decode(const uint8_t* data, size_t size, int64_t tag,
                                        const PictureHandler& onPicture) {
    if (!context_) {
        lastError_ = "decoder not open";
        return Result::Failed;
    }
    // The cap keeps size plus FFmpeg's input padding within int, which av_new_packet takes as its
    // size.
    if (!data || size == 0 || size > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        lastError_ = "empty or oversized frame";
        return Result::Failed;
    }
    // Releases the previous unit's buffer before a new one is allocated into the same packet.
    av_packet_unref(packet_.get());
    if (av_new_packet(packet_.get(), static_cast<int>(size)) < 0) {
        lastError_ = "out of memory";
        return Result::Failed;
    }
    // The unit is copied into the packet's own padded buffer, so the caller's buffer needs no
    // padding and need not outlive the call.
    std::memcpy(packet_->data, data, size);
    // The tag comes back as the picture's pts in onPicture, letting the caller match pictures to
    // units despite reordering.
    packet_->pts = tag;

    bool failed = false;
    bool gotPicture = false;
    auto drain = [&] {
        for (;;) {
            // Each picture received answers one owed unit.
            int rc = avcodec_receive_frame(context_.get(), frame_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) {
                lastError_ = avErrorText(rc);
                failed = true;
                return;
            }
            // max keeps owed_ from going negative when pictures outnumber the counted units, for
            // example after owed_ was cut back to the reordering depth.
            owed_ = std::max(0, owed_ - 1);
            // A picture that the codec itself marks as damaged (references
            // missing, concealed errors) is no better than none.
            if ((frame_->flags & AV_FRAME_FLAG_CORRUPT) || frame_->decode_error_flags) {
                // The loop keeps draining, so later good pictures still reach the handler, but the
                // call's result is Failed.
                lastError_ = "damaged picture";
                failed = true;
            } else {
                gotPicture = true;
                if (onPicture) onPicture(*frame_, frame_->pts);
            }
            // The frame is reused, so the handler's reference is valid only during the call;
            // shareYuv420 takes a lasting reference.
            av_frame_unref(frame_.get());
        }
    };

    int rc = avcodec_send_packet(context_.get(), packet_.get());
    // EAGAIN means the codec will not take input until its ready pictures are received.
    if (rc == AVERROR(EAGAIN)) {
        // Pictures still waiting: take them, then hand the unit in again.
        drain();
        rc = avcodec_send_packet(context_.get(), packet_.get());
    }
    // The packet is cleared whether or not the send succeeded.
    av_packet_unref(packet_.get());
    if (rc < 0) {
        lastError_ = avErrorText(rc);
        failed = true;
    } else {
        // Only a unit the codec accepted becomes owed.
        ++owed_;
    }
    // The second drain takes pictures the new unit completed.
    drain();

    // Failed wins even when some picture reached the handler.
    if (failed) return Result::Failed;
    if (gotPicture) return Result::Picture;
    // No picture: fine while the codec holds back no more units than its
    // reordering depth; beyond that the unit produced nothing and never will.
    const int depth = std::max(0, context_->has_b_frames);
    // With has_b_frames 2, three units accepted without a picture leave owed_ at 3 > 2, so the
    // call fails. owed_ drops back to 2, so the next unit is judged on its own.
    if (owed_ > depth) {
        owed_ = depth;
        lastError_ = "no picture";
        return Result::Failed;
    }
    return Result::NoPictureYet;
}

// 0 while the decoder is closed.
int H264Decoder::width() const { return context_ ? context_->width : 0; }

int H264Decoder::height() const { return context_ ? context_->height : 0; }

int H264Decoder::flush(const PictureHandler& onPicture) {
    if (!context_) return 0;
    int count = 0;
    // A null packet puts the codec into draining, so it releases every picture it still holds.
    if (avcodec_send_packet(context_.get(), nullptr) >= 0) {
        for (;;) {
            int rc = avcodec_receive_frame(context_.get(), frame_.get());
            // Any error, not only AVERROR_EOF, ends the loop.
            if (rc < 0) break;  // AVERROR_EOF once everything is out
            // Damaged pictures are neither delivered nor counted.
            if (!(frame_->flags & AV_FRAME_FLAG_CORRUPT) && !frame_->decode_error_flags) {
                ++count;
                if (onPicture) onPicture(*frame_, frame_->pts);
            }
            av_frame_unref(frame_.get());
        }
    }
    // Flushing the buffers ends draining mode, so the decoder accepts new units again.
    avcodec_flush_buffers(context_.get());
    owed_ = 0;
    return count;
}

void H264Decoder::discard() {
    if (!context_) return;
    // Drops held pictures without delivering them and clears the owed count.
    avcodec_flush_buffers(context_.get());
    owed_ = 0;
}

const AVFrame* H264Decoder::yuv420View(const AVFrame& picture) {
    if (picture.width <= 0 || picture.height <= 0) return nullptr;
    // A plain 4:2:0 picture is returned as is, without a copy.
    if (isPlain420(picture.format)) return &picture;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    // Hardware frames and unknown formats have no planes this conversion can read.
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return nullptr;
    // The swscale context and output frame are reused while size and format stay the same; any
    // change rebuilds both.
    if (!sws_ || swsWidth_ != picture.width || swsHeight_ != picture.height || swsFormat_ != picture.format) {
        sws_.reset(sws_getContext(picture.width, picture.height, static_cast<AVPixelFormat>(picture.format),
                                  picture.width, picture.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                  nullptr));
        converted_.reset();
        // The cached size and format are cleared first, so a failure below leaves no stale match
        // and the next call tries again.
        swsWidth_ = swsHeight_ = 0;
        swsFormat_ = -1;
        if (!sws_) return nullptr;
        ffmpeg::FramePtr converted(av_frame_alloc());
        if (!converted) return nullptr;
        converted->format = AV_PIX_FMT_YUV420P;
        converted->width = picture.width;
        converted->height = picture.height;
        if (av_frame_get_buffer(converted.get(), 0) < 0) return nullptr;
        converted_ = std::move(converted);
        swsWidth_ = picture.width;
        swsHeight_ = picture.height;
        swsFormat_ = picture.format;
    }
    // The conversion counts as failed unless all rows are produced.
    if (sws_scale(sws_.get(), picture.data, picture.linesize, 0, picture.height, converted_->data,
                  converted_->linesize) != picture.height)
        return nullptr;
    // The returned frame belongs to the decoder and is overwritten by the next conversion.
    return converted_.get();
}

bool H264Decoder::packYuv420(const AVFrame& picture, std::vector<uint8_t>& out) {
    const AVFrame* view = yuv420View(picture);
    if (!view || !view->data[0] || !view->data[1] || !view->data[2]) return false;
    const int width = view->width, height = view->height;
    // The output is packed without stride padding: 640 × 480 gives 307200 + 2 × 76800 = 460800
    // bytes, with chroma sizes halved and rounded down.
    const int planeWidth[3] = {width, width / 2, width / 2};
    const int planeHeight[3] = {height, height / 2, height / 2};
    for (int p = 0; p < 3; ++p)
        if (view->linesize[p] <= 0) return false;
    const size_t lumaSize = static_cast<size_t>(width) * height;
    const size_t chromaSize = static_cast<size_t>(planeWidth[1]) * planeHeight[1];
    out.resize(lumaSize + 2 * chromaSize);
    uint8_t* dst = out.data();
    for (int p = 0; p < 3; ++p) {
        // Each row copies at most the plane's stride, so a stride shorter than the plane width
        // never reads past the row.
        const size_t rowBytes = static_cast<size_t>(std::min(planeWidth[p], view->linesize[p]));
        for (int row = 0; row < planeHeight[p]; ++row) {
            std::memcpy(dst + static_cast<size_t>(row) * planeWidth[p],
                        view->data[p] + static_cast<ptrdiff_t>(row) * view->linesize[p], rowBytes);
        }
        // The destination moves on by the packed plane size, not by the source stride.
        dst += static_cast<size_t>(planeWidth[p]) * planeHeight[p];
    }
    return true;
}

std::shared_ptr<YuvPicture> H264Decoder::shareYuv420(const AVFrame& picture) {
    // Only native 4:2:0 pictures are shared; any other format gives nullptr.
    if (!isPlain420(picture.format) || picture.width <= 0 || picture.height <= 0) return nullptr;
    // A new reference to the same buffers (a picture without buffers of its
    // own would be copied: the planes are read from the reference).
    std::shared_ptr<AVFrame> ref(av_frame_clone(&picture), [](AVFrame* f) { av_frame_free(&f); });
    if (!ref) return nullptr;
    auto shared = std::make_shared<YuvPicture>();
    shared->width = ref->width;
    shared->height = ref->height;
    for (int p = 0; p < 3; ++p) {
        shared->planes[p] = ref->data[p];
        shared->strides[p] = ref->linesize[p];
    }
    if (!shared->valid()) return nullptr;
    // keeper holds that reference, so the plane pointers stay valid as long as the shared picture
    // lives.
    shared->keeper = std::move(ref);
    return shared;
}

bool H264Decoder::convertToRgb32(const AVFrame& picture, std::vector<uint8_t>& out) {
    const AVFrame* view = yuv420View(picture);
    if (!view || !view->data[0] || !view->data[1] || !view->data[2]) return false;
    for (int p = 0; p < 3; ++p)
        if (view->linesize[p] <= 0) return false;
    const int width = view->width, height = view->height;
    // Four bytes per pixel: 640 × 480 needs 1228800. A buffer already that size is reused without
    // resizing.
    const size_t need = static_cast<size_t>(width) * height * 4;
    if (out.size() != need) out.resize(need);
    // The destination stride is width * 4, so the RGB rows are packed.
    QvYuv2RGB::convertYuv420ToRgb32(view->data[0], view->linesize[0], view->data[1], view->linesize[1],
                                    view->data[2], view->linesize[2], out.data(), width * 4, width, height);
    return true;
}

}  // namespace lumora
