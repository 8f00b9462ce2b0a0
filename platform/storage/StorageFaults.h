#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace lumora {

// A fault hook of the file stores, for tests: the files written under one
// folder share a made-up amount of free space, and what does not fit fails
// with ENOSPC as on a full disk (or with another error, as on a broken or
// read-only one). The writers of the user's media ask it before they put
// bytes on the disk: AtomicFile (snapshots, the album's pictures, the
// stores), the MP4 file of a recording (its writes and its reservations) and
// the album's copies. With no fault set it answers at once.
class StorageFaults {
public:
    // From now on the files under `folder` get `freeBytes` more bytes in all;
    // every write or reservation there that does not fit fails with `error`.
    // Replaces an earlier fault.
    static void setFreeSpace(const std::string& folder, uint64_t freeBytes, int error = ENOSPC);
    // No fault any more.
    static void clear();
    // Whether a fault is set.
    static bool active();

    // Writers: takes `n` bytes of the free space for a file at `path`. 0 when
    // they fit or no fault covers the path; else the fault's error, and
    // nothing is taken.
    static int take(const std::string& path, uint64_t n);
};

}  // namespace lumora
