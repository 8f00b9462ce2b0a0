#include "base/decoder/QvVideoRecorder.h"
#include "base/decoder/Mp4Errors.h"
#include "platform/Log.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace lumora {

namespace {

// Offset of the next Annex B start code (00 00 01, or 00 00 00 01) at or
// after from, and its length; size when there is none.
size_t nextStartCode(const std::vector<uint8_t>& b, size_t from, size_t& length) {
    for (size_t i = from; i + 3 <= b.size(); ++i) {
        if (b[i] != 0 || b[i + 1] != 0) continue;
        if (b[i + 2] == 1) {
            length = 3;
            return i;
        }
        if (b[i + 2] == 0 && i + 4 <= b.size() && b[i + 3] == 1) {
            length = 4;
            return i;
        }
    }
    length = 0;
    return b.size();
}

}  // namespace

QvVideoRecorder::~QvVideoRecorder() {
    std::lock_guard<std::mutex> guard(_lock);
    if (_recording) stopLocked(nullptr);
}

void QvVideoRecorder::setFailureHandler(FailureHandler handler) {
    std::lock_guard<std::mutex> guard(_lock);
    _failureHandler = std::move(handler);
}

Error QvVideoRecorder::fileError(int mp4Code) const {
    int err = _mp4Writer.LastFileError();
    if (mp4Code == mp4err::kTooLarge) err = EFBIG;  // past the file's 32-bit offsets
    if (mp4Code == mp4err::kNoSpace && err == 0) err = ENOSPC;
    if (err == 0) err = EIO;
    return Error::posix(err, _currentFileName);
}

namespace {

// Removes a regular file this recorder made (never a device or anything else).
void removeOwnFile(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular)
        std::filesystem::remove(path, ec);
}

// Whether a sample write's answer means the file cannot take more.
bool endsRecording(int rc) {
    return rc == mp4err::kNoSpace || rc == mp4err::kShortWrite || rc == mp4err::kTooLarge;
}

}  // namespace

bool QvVideoRecorder::start(const std::string& path, int width, int height, int sampleDuration, Error* why) {
    FailureHandler handler;
    bool kept = false;
    Error failure;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_recording) {
            Log::warn("video recorder", "already recording, %s not opened", path.c_str());
            _currentFileName = path;
            return true;
        }
        _currentFileName = path;
        _failure = 0;
        if (int rc = _mp4Writer.Open(path.c_str()); rc != 0) {
            Log::error("video recorder", "cannot open %s (%d)", path.c_str(), rc);
            if (why) *why = fileError(rc);
            return false;
        }
        _mp4Writer.AddVideoTrack(1000, sampleDuration, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
        if (int rc = _mp4Writer.WriteHeader(); rc != 0) {
            // Nothing could be written: leave no broken file behind.
            Log::error("video recorder", "cannot write to %s (%d)", path.c_str(), rc);
            const Error e = fileError(rc);
            _mp4Writer.Close();
            removeOwnFile(path);
            if (why) *why = e;
            return false;
        }
        _h264Parser.Reset();
        _recording = true;
        if (writeFrameListToFile()) return true;
        // The frames kept from before the start did not fit: the recording
        // ends as soon as it began. What reached the file is kept.
        failure = fileError(_failure);
        kept = endAfterFailureLocked();
        if (!kept) {
            if (why) *why = failure;
            return false;
        }
        handler = _failureHandler;
    }
    // A recording with pictures in it was made, and ended at once.
    if (handler) handler(path, kept, failure);
    return true;
}

void QvVideoRecorder::addFrame(const MediaFrame& frame) { addFrame(std::make_shared<const MediaFrame>(frame)); }

void QvVideoRecorder::addFrame(FramePtr frame) {
    if (!frame) return;
    FailureHandler handler;
    std::string path;
    bool kept = false;
    Error failure;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_recording) {
            if (writeFrameToFile(*frame)) return;
            failure = fileError(_failure);
            path = _currentFileName;
            kept = endAfterFailureLocked();
            handler = _failureHandler;
        } else {
            // A key frame makes everything before it useless: a recording
            // starts at the newest key frame, never at a picture from long
            // before the start.
            if (frame->keyFrame) {
                _frameList.clear();
                _frameListBytes = 0;
            }
            if (_frameListBytes + frame->buffer.size() > _preRecordLimit) {
                // A stream without key frames for this long: start over.
                _frameList.clear();
                _frameListBytes = 0;
            }
            _frameListBytes += frame->buffer.size();
            _frameList.push_back(std::move(frame));
            return;
        }
    }
    if (handler) handler(path, kept, failure);
}

bool QvVideoRecorder::endAfterFailureLocked() {
    Log::error("video recorder", "writing %s failed (%d): the recording ends here", _currentFileName.c_str(),
               _failure);
    _frameList.clear();
    _frameListBytes = 0;
    (void)_mp4Writer.Finish();
    const bool ended = _mp4Writer.EndWritten();
    const uint32_t samples = _mp4Writer.VideoSampleCount();
    _mp4Writer.Close();
    _h264Parser.Reset();
    _recording = false;
    _waitingForKeyFrame = false;
    if (samples == 0) {
        // Not one picture got there: no file to keep.
        removeOwnFile(_currentFileName);
        return false;
    }
    if (!ended) Log::error("video recorder", "%s could not be finished", _currentFileName.c_str());
    return ended;
}

bool QvVideoRecorder::writeFrameListToFile() {
    bool keyFound = false;
    for (const auto& frame : _frameList) {
        if (!keyFound && !frame->keyFrame) continue;
        keyFound = true;
        if (!writeFrameToFile(*frame)) return false;
    }
    // Without a key frame so far the recording begins at the next one.
    _waitingForKeyFrame = !keyFound;
    return true;
}

bool QvVideoRecorder::writeFrameToFile(const MediaFrame& frame) {
    if (_waitingForKeyFrame) {
        if (!frame.keyFrame) return true;
        _waitingForKeyFrame = false;
    }
    const std::vector<uint8_t>& b = frame.buffer;
    if (b.empty()) return true;
    // NAL units run from one start code to the next; bytes before the first
    // start code (a frame without one) make a unit of their own.
    size_t begin = 0;
    size_t scLength = 0;
    size_t searchFrom = nextStartCode(b, 0, scLength) == 0 ? scLength : 0;
    for (;;) {
        size_t nextLength = 0;
        const size_t next = nextStartCode(b, searchFrom, nextLength);
        if (next >= b.size()) break;
        if (next > begin && !writeNal(b.data() + begin, next - begin, frame, false)) return false;
        begin = next;
        searchFrom = next + nextLength;
    }
    if (begin < b.size()) return writeNal(b.data() + begin, b.size() - begin, frame, true);
    return true;
}

bool QvVideoRecorder::writeNal(const uint8_t* nal, size_t n, const MediaFrame& frame, bool endOfFrame) {
    const bool wasSlice = _h264Parser.SliceHeader().is_slice != 0;
    const uint32_t lastFrameNum = _h264Parser.SliceHeader().frame_num;
    _h264Parser.Parse(nal, n);  // a unit that does not parse is still written
    if (wasSlice && _h264Parser.SliceHeader().frame_num != lastFrameNum) {
        // A new picture starts inside this frame: end the one before.
        const int rc = _mp4Writer.WriteVideoSample(nullptr, 0, frame.timestamp, frame.keyFrame != 0, true);
        if (endsRecording(rc)) {
            _failure = rc;
            return false;
        }
    }
    const int rc = _mp4Writer.WriteVideoSample(nal, n, frame.timestamp, frame.keyFrame != 0, endOfFrame);
    if (endsRecording(rc)) {
        _failure = rc;
        return false;
    }
    return true;
}

bool QvVideoRecorder::stop(Error* why) {
    std::lock_guard<std::mutex> guard(_lock);
    return stopLocked(why);
}

bool QvVideoRecorder::stopLocked(Error* why) {
    _frameList.clear();
    _frameListBytes = 0;
    bool complete = false;
    if (_mp4Writer.IsOpen()) {
        const int finished = _mp4Writer.Finish();
        const Error failure = fileError(finished);
        const int closed = _mp4Writer.Close();
        complete = finished == 0 && closed == 0;
        if (!complete) {
            Log::warn("video recorder", "%s is incomplete (%d, %d)", _currentFileName.c_str(), finished, closed);
            if (why) *why = closed != 0 && finished == 0 ? fileError(closed) : failure;
        }
    }
    _h264Parser.Reset();
    _recording = false;
    _waitingForKeyFrame = false;
    return complete;
}

void QvVideoRecorder::removallFrame() {
    std::lock_guard<std::mutex> guard(_lock);
    _frameList.clear();
    _frameListBytes = 0;
}

bool QvVideoRecorder::recording() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _recording;
}

std::string QvVideoRecorder::currentFileName() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _currentFileName;
}

std::vector<QvVideoRecorder::FramePtr> QvVideoRecorder::frameList() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _frameList;
}

void QvVideoRecorder::setPreRecordLimit(size_t bytes) {
    std::lock_guard<std::mutex> guard(_lock);
    _preRecordLimit = bytes;
}

}  // namespace lumora
