#pragma once

struct AVCodecContext;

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
//
// A stream whose pictures do not decode makes FFmpeg complain of almost
// every picture, in a different text nearly each time. So at the log's
// default level (and above) the messages of the streams (codec contexts
// marked with markStream), however many there are, count as one kind for
// the repeat rule: about a line a second for the process (sixteen panes of
// undecodable video write no more than one), the next one written with the
// count of those held back (and a count still open written on its own with
// the last text held back). At info level and below every message is one of
// its own kind (by its format, as the program's own lines are): the detail.
class FFmpegLog {
public:
    // Routes FFmpeg's messages to the log; only the first call does anything.
    // The decoders call it before they use FFmpeg.
    static void install();
    // Marks a codec context as one stream of its own (in its `opaque`, which
    // its owner must leave alone), before it is opened.
    static void markStream(AVCodecContext& context);
};

}  // namespace lumora
