/*
 * Names and writes the window's PNG screenshots. nextInFolder scans a folder for names numberOf
 * can read and returns the path one past the highest. write saves an image to a path and adds
 * folderProblem's note when the file cannot be opened. It removes whatever it half wrote when a
 * later step fails.
 */
#include "ui/host/ScreenshotFile.h"

#include <QFile>
#include <QImage>
#include <charconv>
#include <filesystem>
#include <string_view>

namespace lumora {

namespace {

constexpr std::string_view kPrefix = "lumora-screenshot-";
constexpr std::string_view kSuffix = ".png";

// The N of "lumora-screenshot-N.png", or -1 for any other name.
long long numberOf(std::string_view name) {
    // Examples: "lumora-screenshot-12.png" gives 12; "lumora-screenshot-.png" is too short,
    // "lumora-screenshot-3a.png" stops parsing before its end, and "lumora-screenshot--1.png" is
    // negative, so all three give -1.
    if (name.size() <= kPrefix.size() + kSuffix.size() || name.substr(0, kPrefix.size()) != kPrefix ||
        name.substr(name.size() - kSuffix.size()) != kSuffix)
        return -1;
    const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    long long n = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || n < 0) return -1;
    return n;
}

// " (no folder F)" for the first folder on the way to `path` that is not
// there, " (F is no folder)" for a file in a folder's place; "" when the
// file's folder is there.
std::string folderProblem(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::absolute(path, ec).parent_path();
    // A path that cannot be made absolute, or whose folder exists, gets no note.
    if (ec || fs::is_directory(folder, ec)) return {};
    while (folder != folder.parent_path() && !fs::exists(folder.parent_path(), ec)) folder = folder.parent_path();
    // The loop climbed to the highest missing folder: for /x/y/shot.png with no /x it stops at /x,
    // giving " (no folder /x)"; if /x is a file it stops at /x/y and the next line gives " (/x is
    // no folder)".
    if (fs::exists(folder, ec)) return " (" + folder.string() + " is no folder)";
    if (!fs::is_directory(folder.parent_path(), ec)) return " (" + folder.parent_path().string() + " is no folder)";
    return " (no folder " + folder.string() + ")";
}

}  // namespace

std::string ScreenshotFile::nextInFolder(const std::string& folder) {
    long long highest = 0;
    std::error_code ec;
    // A folder that cannot be read yields no entries, so N is 1; with files numbered 1, 2 and 7, N
    // is 8, and other names give -1, which never beats the starting 0.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const long long n = numberOf(entry.path().filename().string());
        if (n > highest) highest = n;
    }
    return folder + "/" + std::string(kPrefix) + std::to_string(highest + 1) + std::string(kSuffix);
}

bool ScreenshotFile::write(const QImage& image, const std::string& path, std::string& why) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        why = file.errorString().toStdString();
        why += folderProblem(path);
        return false;
    }
    // A failed encode or flush leaves a partial file, which is removed; the file's own error text
    // is used when it reports one.
    if (!image.save(&file, "PNG") || !file.flush()) {
        why = file.error() != QFileDevice::NoError ? file.errorString().toStdString() : "the PNG could not be made";
        file.close();
        file.remove();
        return false;
    }
    file.close();
    // Closing can still fail to write out what was buffered, so the file's error is checked once
    // more after close.
    if (file.error() != QFileDevice::NoError) {
        why = file.errorString().toStdString();
        file.remove();
        return false;
    }
    return true;
}

}  // namespace lumora
