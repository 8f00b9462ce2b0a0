/*
 * Renames a file that cannot be used to the first free ".bad" name.
 */
#include "platform/storage/KeptAside.h"

#include <sys/stat.h>

#include <cstdio>

namespace lumora {

std::string KeptAside::move(const std::string& path) {
    std::string aside = path + ".bad";
    struct stat st{};
    // lstat also counts a dangling link as taken.
    for (int i = 1; ::lstat(aside.c_str(), &st) == 0; ++i) {
        if (i >= kMaxCopies) return {};
        aside = path + ".bad." + std::to_string(i);
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) return {};
    return aside;
}

}  // namespace lumora
