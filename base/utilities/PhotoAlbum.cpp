/*
 * Saves pictures and videos into the album folder without blocking the caller. Each public entry
 * point does only a cheap check, then posts the work to one serial queue created on first use.
 * That work makes the folder, picks the next numbered name, and either writes a PNG through
 * PNGWriter or copies the video whole. report then passes the resulting Error to the main queue.
 * Because the queue is serial, saves run one at a time in submission order, so one save's name
 * scan and write never interleave with another's; waitForPendingSaves relies on this ordering.
 */
#include "base/utilities/PhotoAlbum.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/utilities/FFmpegMovieEngine.h"
#include "platform/Config.h"
#include "platform/ErrorCodes.h"
#include "platform/Log.h"
#include "platform/storage/PrivateFolders.h"
#include "platform/storage/StorageFaults.h"
#include "platform/text/Localization.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/graphics/PNGWriter.h"

namespace lumora {

namespace {

namespace fs = std::filesystem;

DispatchQueuePtr& queue() {
    // A function-local static, so the queue is created once, on first use, and every save shares
    // it.
    static DispatchQueuePtr q = DispatchQueue::createSerial(PhotoAlbum::kQueueLabel);
    return q;
}

// An errno of 0 becomes EIO, so a failure never comes back as an empty error.
Error fileError(const std::string& path, int err) { return Error::posix(err != 0 ? err : EIO, path); }

// Makes the folder; false (and why) when it cannot be had.
bool ensureFolder(const std::string& folder, Error& why) {
    if (folder.empty()) {
        Log::warn("PhotoAlbum", "no data folder is configured; nothing saved");
        why = Error(errors::kStoreErrorDomain, errors::kStoreNoFolder, Localization::string("STORE_NO_FOLDER"));
        return false;
    }
    if (!PrivateFolders::make(folder)) {
        why = fileError(folder, errno);
        Log::warn("PhotoAlbum", "cannot make %s", why.description.c_str());
        return false;
    }
    return true;
}

// Hands the outcome to the caller on the main queue.
void report(const PhotoAlbum::Completion& done, const Error& error) {
    if (!done) return;
    // The error is copied into the task, and the completion runs later on the main queue, even for
    // failures found before anything is queued.
    DispatchQueue::main()->async([done, error] { done(error); });
}

// The next free name "<prefix><n><suffix>", n past the highest in the folder.
std::string nextName(const std::string& folder, const std::string& prefix, const std::string& suffix) {
    long highest = 0;
    std::error_code ec;
    // With the error_code overload, a missing or unreadable folder yields no entries, so numbering
    // starts at 1.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // A name needs at least one character between prefix and suffix: "IMG_.png" is skipped.
        if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // Longer digit runs are skipped, so atol stays within a 32-bit long.
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        highest = std::max(highest, std::atol(digits.c_str()));
    }
    char buf[32];
    // Zero-padded to four digits: a highest of 7 gives "IMG_0008.png". Past 9999 the name simply
    // widens, and the scan above still parses it.
    std::snprintf(buf, sizeof buf, "%04ld", highest + 1);
    return folder + "/" + prefix + buf + suffix;
}

// Copies the file whole: a temporary file beside the target, synced, then
// renamed. False (why, and nothing left behind) on any failure.
bool copyWhole(const std::string& from, const std::string& to, Error& why) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        why = fileError(from, errno);
        return false;
    }
    std::string temp = to + ".XXXXXX";
    // mkostemp rewrites the XXXXXX inside temp, so temp then holds the real name used by rename
    // and unlink. It lies beside the target, so the rename stays within one filesystem.
    const int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        why = fileError(to, errno);
        ::close(in);
        return false;
    }
    int err = 0;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = fileError(from, errno);
            err = -1;
            break;
        }
        if (n == 0) break;
        // A nonzero value from StorageFaults::take ends the copy and becomes err.
        if (const int fault = StorageFaults::take(to, static_cast<uint64_t>(n)); fault != 0) {
            err = fault;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write that returns 0 is treated as EIO, so the loop cannot spin forever.
            if (w <= 0) {
                err = w < 0 ? errno : EIO;
                break;
            }
            done += w;
        }
        if (err != 0) break;
    }
    ::close(in);
    // The mode is set and the data synced before close and rename, so the final name only ever
    // shows a complete file.
    if (err == 0 && ::fchmod(out, 0600) != 0) err = errno;
    if (err == 0 && ::fsync(out) != 0) err = errno;
    if (::close(out) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), to.c_str()) == 0) return true;
    // Reached only when rename itself failed, so errno is rename's error.
    if (err == 0) err = errno;
    if (err > 0) why = fileError(to, err);
    ::unlink(temp.c_str());
    return false;
}

bool readPNG(const std::string& path, RGBAImage& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGBA;
    // Dimensions are checked before allocating: the largest allowed RGBA buffer is 16384×16384×4
    // bytes, or 1 GiB.
    if (png.width == 0 || png.height == 0 || png.width > 16384 || png.height > 16384) {
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

Error writePicture(const RGBAImage& image) {
    Error why;
    // The folder is read when the task runs, not when it was queued.
    const std::string folder = PhotoAlbum::folder();
    if (!ensureFolder(folder, why)) return why;
    const std::string path = nextName(folder, "IMG_", ".png");
    // On failure PNGWriter fills `why`; on success it stays empty.
    if (!PNGWriter::write(path, image, &why)) Log::warn("PhotoAlbum", "the picture was not saved");
    return why;
}

}  // namespace

std::string PhotoAlbum::folder() {
    const std::string& root = Config::shared().dataRoot;
    // An empty root gives an empty folder, which ensureFolder reports as kStoreNoFolder.
    return root.empty() ? std::string() : root + "/" + kFolderName;
}

void PhotoAlbum::writeImageToSavedPhotosAlbum(const RGBAImage& image, Completion done) {
    if (image.empty()) {
        report(done, Error::posix(EINVAL));
        return;
    }
    // The image is captured by value, so the caller may free its own copy at once.
    queue()->async([image, done] { report(done, writePicture(image)); });
}

bool PhotoAlbum::writeImageFileToSavedPhotosAlbum(const std::string& path, Completion done) {
    // Only readability is checked here; on false, `done` is never called.
    if (::access(path.c_str(), R_OK) != 0) return false;
    queue()->async([path, done] {
        RGBAImage image;
        if (!readPNG(path, image)) {
            Log::warn("PhotoAlbum", "%s is not a PNG picture; not saved", path.c_str());
            report(done, fileError(path, EINVAL));
            return;
        }
        report(done, writePicture(image));
    });
    return true;
}

bool PhotoAlbum::videoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return FFmpegMovieEngine::isPlayableMp4(path);
}

void PhotoAlbum::saveVideoAtPathToSavedPhotosAlbum(const std::string& path, Completion done) {
    queue()->async([path, done] {
        // The video is checked again on the queue, because the file may change after a caller's
        // own check.
        if (!videoAtPathIsCompatibleWithSavedPhotosAlbum(path)) {
            Log::warn("PhotoAlbum", "%s is not a video the album takes; not saved", path.c_str());
            report(done, fileError(path, EINVAL));
            return;
        }
        Error why;
        const std::string folder = PhotoAlbum::folder();
        // copyWhole runs only after ensureFolder succeeds; `why` holds the error from whichever
        // step failed.
        if (ensureFolder(folder, why) && !copyWhole(path, nextName(folder, "VID_", ".mp4"), why))
            Log::warn("PhotoAlbum", "%s could not be copied: %s", path.c_str(), why.toString().c_str());
        report(done, why);
    });
}

// On a serial queue, this empty synchronous task returns only after every earlier task has
// finished.
void PhotoAlbum::waitForPendingSaves() { queue()->sync([] {}); }

std::vector<std::string> PhotoAlbum::items() {
    std::vector<std::string> names;
    const std::string dir = folder();
    if (dir.empty()) return names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    // Sorted as strings; the zero padding keeps numbered names in numeric order up to 9999.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace lumora
