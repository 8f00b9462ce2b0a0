#include "base/decoder/FFmpegLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "platform/Log.h"

namespace lumora {

namespace {

constexpr const char* kComponent = "FFmpeg";
// A line given in pieces that never ends is written once it is this long.
constexpr size_t kMaxPending = 4096;

// The mark of a stream's codec context (markStream); it also stands for the
// kind of the streams' messages in the repeat rule, which tells kinds apart
// by address. One for every stream: the limit holds for the process.
const char kStreamMark = 0;

// The streams' kind when a message comes from a marked codec context; else
// null.
const char* streamMarkOf(void* context, const AVClass* cls) {
    if (!context || cls != avcodec_get_class()) return nullptr;
    const void* opaque = static_cast<const AVCodecContext*>(context)->opaque;
    return opaque == &kStreamMark ? &kStreamMark : nullptr;
}

// Off: not written at any level of the log.
Log::Level ourLevel(int level) {
    if (level <= AV_LOG_QUIET) return Log::Level::Off;
    if (level <= AV_LOG_FATAL) return Log::Level::Error;
    if (level <= AV_LOG_ERROR) return Log::Level::Warn;
    if (level <= AV_LOG_WARNING) return Log::Level::Info;
    if (level <= AV_LOG_INFO) return Log::Level::Debug;
    if (level <= AV_LOG_DEBUG) return Log::Level::Trace;
    return Log::Level::Off;
}

// A line of this thread that FFmpeg has begun and not yet ended.
struct Pending {
    std::string text;
    Log::Level level = Log::Level::Off;
    const char* kind = nullptr;  // the format of its first piece
};

void toLog(void* context, int level, const char* format, va_list args) {
    const Log::Level ours = ourLevel(level & 0xff);  // the high bits carry colours
    if (!format || ours == Log::Level::Off || !Log::enabled(ours)) return;
    thread_local Pending pending;
    if (pending.text.empty()) {
        pending.level = ours;
        const AVClass* cls = context ? *static_cast<const AVClass* const*>(context) : nullptr;
        // Above info level a stream's messages are one kind; the detail
        // tells them apart by their format.
        const char* stream = Log::enabled(Log::Level::Info) ? nullptr : streamMarkOf(context, cls);
        pending.kind = stream ? stream : format;
        // The part that speaks ("h264"), as FFmpeg's own lines start with it.
        if (cls && cls->item_name) {
            if (const char* name = cls->item_name(context); name && *name) pending.text = std::string(name) + ": ";
        }
    }
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) {
        pending.text.append(small, static_cast<size_t>(n));
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), format, args);
        big.resize(static_cast<size_t>(n));
        pending.text += big;
    }
    if (pending.text.empty()) return;
    if (pending.text.back() != '\n' && pending.text.size() < kMaxPending) return;
    Log::writeText(pending.level, kComponent, pending.kind, pending.text);
    pending.text.clear();
}

}  // namespace

void FFmpegLog::install() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(toLog); });
}

void FFmpegLog::markStream(AVCodecContext& context) {
    context.opaque = const_cast<char*>(&kStreamMark);
}

}  // namespace lumora
