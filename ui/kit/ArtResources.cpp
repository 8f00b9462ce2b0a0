/*
 * Finds picture files on disk. imagesDirectory prefers the configured resource folder's images
 * folder when it exists, else the installed one. imagePath checks a cleaned name and looks in that
 * folder, trying the @2x file first at scale 2 or more.
 */
#include "ui/kit/ArtResources.h"

#include <sys/stat.h>

#include "platform/Config.h"

namespace lumora {

namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string ArtResources::imagesDirectory() {
    const std::string& resources = Config::shared().resourceDir;
    if (!resources.empty()) {
        const std::string named = resources + "/images";
        if (isDirectory(named)) return named;
    }
    const std::string beside = Config::installedResourceDir();
    return beside.empty() ? std::string() : beside + "/images";
}

std::string ArtResources::imagePath(const std::string& name, int scale) {
    // A trailing ".png" is dropped, so "check.png" and "check" both become the stem "check".
    std::string stem = endsWith(name, ".png") ? name.substr(0, name.size() - 4) : name;
    // Refusing '/', "." and ".." keeps the file inside the images folder.
    if (stem.empty() || stem == "." || stem == ".." || stem.find('/') != std::string::npos ||
        stem.find('\0') != std::string::npos) {
        return {};
    }
    const std::string dir = imagesDirectory();
    if (scale >= 2 && !endsWith(stem, "@2x")) {
        const std::string sharp = dir + "/" + stem + "@2x.png";
        if (isFile(sharp)) return sharp;
    }
    const std::string plain = dir + "/" + stem + ".png";
    return isFile(plain) ? plain : std::string();
}

}  // namespace lumora
