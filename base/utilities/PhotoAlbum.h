#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/graphics/RGBAImage.h"

namespace lumora {

// The user's saved-photos album: a folder "SavedPhotos" under the data root
// (Config::dataRoot), outside the client's own media folders, where saved
// snapshots and recordings stay when the client deletes its copies.
//
// Saving is done on the album's serial queue ("com.lumora.photoalbum"),
// never on the caller's thread; when it is done the caller's completion runs
// on the main queue with the outcome: no error once the file is written
// whole and on the disk, else why (a POSIX error whose text names the
// file: ENOSPC on a full disk, ENOTDIR when a plain file stands in the
// album's place), and nothing is left of it. A picture is written as
// "IMG_<n>.png", a video copied as "VID_<n>.mp4", n counting up from 1 past
// the highest in the folder; each file appears whole (written under a
// temporary name, synced, then renamed) or not at all.
class PhotoAlbum {
public:
    static constexpr const char* kFolderName = "SavedPhotos";
    static constexpr const char* kQueueLabel = "com.lumora.photoalbum";

    // The outcome of one save, on the main queue: an empty error when saved.
    using Completion = std::function<void(const Error& error)>;

    // The album's folder; empty while no data root is configured.
    static std::string folder();

    // UIImageWriteToSavedPhotosAlbum: queues the picture as a PNG.
    static void writeImageToSavedPhotosAlbum(const RGBAImage& image, Completion done = {});
    // The same for a PNG file (a stored snapshot); a file that does not
    // read as a PNG picture is not saved. False when that is known at once
    // (no such file): then `done` is not called.
    static bool writeImageFileToSavedPhotosAlbum(const std::string& path, Completion done = {});

    // UIVideoAtPathIsCompatibleWithSavedPhotosAlbum: the file exists and
    // opens as an MP4 movie with an H.264 picture track. Reads the file:
    // callers on the main thread keep to files of their own folders.
    static bool videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path);
    // UISaveVideoAtPathToSavedPhotosAlbum: queues a copy of the video
    // (checked again on the queue: an incompatible file is not copied).
    static void saveVideoAtPathToSavedPhotosAlbum(const std::string& path, Completion done = {});

    // Waits until everything queued so far is done (tests, and the program
    // before it decides what its exit keeps).
    static void waitForPendingSaves();
    // The album's files, by name.
    static std::vector<std::string> items();
};

}  // namespace lumora
