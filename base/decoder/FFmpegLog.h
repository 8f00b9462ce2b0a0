#pragma once

namespace lumora {

// FFmpeg's own messages (a stream that does not decode makes its decoder
// write several lines a picture) go to the process's log instead of
// standard error, as lines of the component "FFmpeg" that name FFmpeg's
// part ("h264: ..."). Their levels map to the log's one step lower, since
// FFmpeg says "error" of one damaged picture, which the decoder's caller
// hears of anyway:
//   panic, fatal -> error     error -> warn     warning -> info
//   info -> debug             verbose, debug -> trace     trace: dropped
// so the log's level (--quiet, --verbose, LUMORA_LOG) and its repeat rule
// apply to them; a message FFmpeg gives in pieces is one line.
class FFmpegLog {
public:
    // Routes FFmpeg's messages to the log; only the first call does anything.
    // The decoders call it before they use FFmpeg.
    static void install();
};

}  // namespace lumora
