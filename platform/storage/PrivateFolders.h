#pragma once

#include <string>

namespace lumora {

// Folders of the data root: they hold the device list with its passwords and
// the user's pictures and videos, so every folder made on the way is private
// to the user (0700).
class PrivateFolders {
public:
    // Makes `path` and its missing parents. True when `path` is a folder at
    // the end (also when another thread or process made it meanwhile); else
    // false with errno saying why (ENOTDIR when something else stands there).
    static bool make(const std::string& path);
};

}  // namespace lumora
