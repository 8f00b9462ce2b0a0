/*
 * Keeps an MP4 recorder for one live session and reports its endings to a weakly held pane.
 * streamStarted makes the recorder and installs a handler that reports a recording that ends by
 * itself. addFrame feeds frames to the recorder, and start and stop open and close a file when the
 * pane asks. streamEnded takes the recorder away and finishes any open file on the serial queue
 * ends_. start, stop, addFrame and streamEnded copy the recorder out from under mutex_ before
 * calling into it.
 */
#include "base/link/SessionRecording.h"

#include "app/core/Device.h"
#include "app/core/FileManager.h"
#include "app/core/QvUtility.h"
#include "base/decoder/MediaFrame.h"
#include "base/link/renderDelegate.h"
#include "platform/ErrorCodes.h"
#include "platform/Log.h"
#include "platform/text/Localization.h"

namespace lumora {

namespace {

// The localized text of `key` with its "%s" replaced by why (its
// description, else the whole error).
std::string textWithReason(const char* key, const Error& why) {
    std::string text = Localization::string(key);
    const std::string reason = why.description.empty() ? why.toString() : why.description;
    // Only the first "%s" is replaced, and a text without one comes back unchanged.
    if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, reason);
    return text;
}

}  // namespace

// ends_ is serial, so the file ends handed to it by streamEnded run one at a time in order.
SessionRecording::SessionRecording(Private) : ends_(DispatchQueue::createSerial("com.lumora.recordend")) {}

std::shared_ptr<SessionRecording> SessionRecording::create() { return std::make_shared<SessionRecording>(Private{}); }

SessionRecording::~SessionRecording() {
    // A session that went away with its view: the recording ends with it.
    if (recorder_) recorder_->stop();
}

void SessionRecording::setPane(std::weak_ptr<renderDelegate> pane) {
    std::lock_guard<std::mutex> g(mutex_);
    pane_ = std::move(pane);
}

std::shared_ptr<QvVideoRecorder> SessionRecording::recorder() const {
    std::lock_guard<std::mutex> g(mutex_);
    return recorder_;
}

void SessionRecording::streamStarted() {
    std::lock_guard<std::mutex> g(mutex_);
    // A second stream description keeps the existing recorder rather than making another.
    if (recorder_) return;
    recorder_ = std::make_shared<QvVideoRecorder>();
    // A recording that ends by itself (its file cannot take more) is told
    // to the pane at once; the view goes on.
    std::weak_ptr<SessionRecording> weak = weak_from_this();
    recorder_->setFailureHandler([weak](const std::string&, bool kept, const Error& why) {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<renderDelegate> pane;
        {
            std::lock_guard<std::mutex> g(self->mutex_);
            pane = self->pane_.lock();
        }
        if (pane) pane->renderRecordStopped(stoppedText(kept, why));
    });
}

void SessionRecording::addFrame(const std::shared_ptr<const MediaFrame>& frame) {
    // Frames that arrive before streamStarted or after streamEnded find no recorder and are
    // dropped.
    if (auto r = recorder()) r->addFrame(frame);
}

void SessionRecording::streamEnded() {
    std::shared_ptr<QvVideoRecorder> recorder;
    std::weak_ptr<renderDelegate> pane;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Once the recorder is moved out, addFrame, isRecording and fileName all see no recorder.
        recorder = std::move(recorder_);
        pane = pane_;
    }
    if (!recorder || !recorder->recording()) return;  // released here; nothing of the disk's
    // The file's end and its sync wait for the disk: never on the caller's
    // thread. A file that could not be completed is still told to the pane.
    recorder->setFailureHandler(nullptr);
    ends_->async([recorder, pane] {
        Error why;
        // Nothing is told when stop completes the file, or when it fails without an error.
        if (recorder->stop(&why) || why.empty()) return;
        if (auto d = pane.lock()) d->renderRecordStopped(textWithReason("SAVE_FAILED_RECORD_END", why));
    });
}

bool SessionRecording::start(const std::shared_ptr<Device>& device, int channel, int width, int height,
                             int frameRate, Error* why) {
    const Error noVideo(errors::kMediaErrorDomain, errors::kMediaNoVideo, Localization::string("RECORD_NO_VIDEO"));
    if (!device) {
        if (why) *why = noVideo;
        return false;
    }
    const std::shared_ptr<QvVideoRecorder> recorder = this->recorder();
    Error failure;
    // The folder is asked for before the recorder is checked, so a folder failure is reported even
    // before the stream format. channel is 0-based, and the folder and logs use channel + 1.
    auto folder = FileManager::sharedInstance().getRecordPath(device->name.value(),
                                                              static_cast<uint32_t>(channel + 1), true, &failure);
    if (!folder) {
        Log::warn("DataController", "no record folder for \"%s\" channel %d: %s", device->name.value().c_str(),
                  channel + 1, failure.toString().c_str());
        if (why) *why = failure;
        return false;
    }
    if (!recorder) {
        // Before the stream format there is nothing to record.
        if (why) *why = noVideo;
        return false;
    }
    std::string path = *folder + QvUtility::stringWithCurrentTime() + ".mp4";
    // The frame interval is in milliseconds, and a rate of 0 or below uses 25: 1000 / 25 = 40, and
    // 30 gives 33.
    const int rate = frameRate > 0 ? frameRate : 25;
    if (!recorder->start(path, width, height, 1000 / rate, &failure)) {
        Log::warn("DataController", "recording not started: %s", failure.toString().c_str());
        if (why) *why = failure;
        return false;
    }
    Log::info("DataController", "recording \"%s\" channel %d to %s", device->name.value().c_str(), channel + 1,
              path.c_str());
    return true;
}

bool SessionRecording::stop(Error* why) {
    const std::shared_ptr<QvVideoRecorder> recorder = this->recorder();
    if (!recorder) return false;
    // Read before stop(), so the log names the file being closed and is skipped when nothing was
    // recording.
    const bool wasRecording = recorder->recording();
    const std::string file = recorder->currentFileName();
    const bool complete = recorder->stop(why);
    if (wasRecording && !file.empty())
        Log::info("DataController", "recording stopped: %s%s", file.c_str(), complete ? "" : " (incomplete)");
    return complete;
}

bool SessionRecording::isRecording() const {
    std::lock_guard<std::mutex> g(mutex_);
    return recorder_ && recorder_->recording();
}

std::string SessionRecording::fileName() const {
    std::lock_guard<std::mutex> g(mutex_);
    return recorder_ ? recorder_->currentFileName() : std::string();
}

std::string SessionRecording::stoppedText(bool kept, const Error& why) {
    // kept chooses between the kept and lost texts, and why fills in the reason.
    return textWithReason(kept ? "RECORD_STOPPED_KEPT" : "RECORD_STOPPED_LOST", why);
}

}  // namespace lumora
