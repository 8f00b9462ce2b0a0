/*
 * Each deleter of the FFmpeg owning handles calls FFmpeg's matching free function, so only this
 * source needs FFmpeg's headers.
 */
#include "base/decoder/FFmpegPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace lumora::ffmpeg {

void CodecContextDeleter::operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
void FrameDeleter::operator()(AVFrame* f) const { av_frame_free(&f); }
void PacketDeleter::operator()(AVPacket* p) const { av_packet_free(&p); }
void SwsContextDeleter::operator()(SwsContext* s) const { sws_freeContext(s); }

}  // namespace lumora::ffmpeg
