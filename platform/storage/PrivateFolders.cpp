/*
 * Makes a folder and its missing parents with mode 0700. It recurses on the part before the last
 * slash.
 */
#include "platform/storage/PrivateFolders.h"

#include <sys/stat.h>

#include <cerrno>

namespace lumora {

bool PrivateFolders::make(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    const size_t slash = path.find_last_of('/');
    // A leading slash stops the recursion, so "/a" never asks for "".
    if (slash != std::string::npos && slash > 0 && !make(path.substr(0, slash))) return false;
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    // Made by another saver meanwhile: fine when it is a folder.
    if (errno != EEXIST || ::stat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

}  // namespace lumora
