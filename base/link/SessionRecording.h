#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "base/decoder/QvVideoRecorder.h"
#include "platform/Error.h"
#include "platform/dispatch/DispatchQueue.h"

namespace lumora {

class Device;
class MediaFrame;
class renderDelegate;

// The MP4 recording of one live session and what becomes of it. The
// recorder lives from the stream format to the view's stop: it keeps the
// frames since the last key frame and writes every frame while a recording
// is open. The pane hears of a recording that ends by itself (its file can
// take no more) at once, and of one the view's stop ended whose file could
// not be completed once its end was written; the outcomes of the pane's own
// start and stop are answered to it.
//
// Threads: any. The file's end and its sync wait for the disk: a stop of
// the view hands them to the queue "com.lumora.recordend", never to the
// caller's thread (a pane's stop runs on the main thread); start() and
// stop() touch the disk themselves (the pane calls them off the main thread).
//
// Lifetime: always held by a shared_ptr (create()); the recorder's failure
// report holds it weakly. The pane is held weakly.
class SessionRecording : public std::enable_shared_from_this<SessionRecording> {
public:
    static std::shared_ptr<SessionRecording> create();
    ~SessionRecording();
    SessionRecording(const SessionRecording&) = delete;
    SessionRecording& operator=(const SessionRecording&) = delete;

    // Who hears of a recording that ended by itself (not owned).
    void setPane(std::weak_ptr<renderDelegate> pane);

    // The stream was described: a recorder is made when there is none.
    void streamStarted();
    // A video frame of the stream (kept, and written while recording).
    void addFrame(const std::shared_ptr<const MediaFrame>& frame);
    // The view stopped: the recorder goes; a recording still open ends on
    // the queue of its own, and a file it could not complete is told.
    void streamEnded();

    // Records into a new MP4 file in the device's record folder for
    // `channel` (0-based), of the stream's size and frame rate (0: 25). True
    // when a recording is open afterwards; else why: nothing is recorded
    // without a device or before the stream format arrived; a record folder
    // that cannot be made or a file that cannot be written gives the POSIX
    // error, its text naming the path.
    bool start(const std::shared_ptr<Device>& device, int channel, int width, int height, int frameRate,
               Error* why = nullptr);
    // Ends the recording: true when its file is complete and on the disk;
    // false without a recording (no error) or with why.
    bool stop(Error* why = nullptr);
    bool isRecording() const;
    std::string fileName() const;

    // The text that tells the pane a recording ended by itself.
    static std::string stoppedText(bool kept, const Error& why);

private:
    struct Private {};

public:
    explicit SessionRecording(Private);

private:
    std::shared_ptr<QvVideoRecorder> recorder() const;

    DispatchQueuePtr ends_;
    mutable std::mutex mutex_;  // the fields below
    std::weak_ptr<renderDelegate> pane_;
    std::shared_ptr<QvVideoRecorder> recorder_;
};

}  // namespace lumora
