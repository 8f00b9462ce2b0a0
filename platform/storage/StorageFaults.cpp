/*
 * Simulates one process-wide free-space budget for a single folder. setFreeSpace sets the folder,
 * the byte count and the error under gLock, clear drops them, and take charges each write under
 * that folder against the budget. gActive lets take return without locking while no fault is set.
 */
#include "platform/storage/StorageFaults.h"

#include <atomic>
#include <mutex>

namespace lumora {

namespace {

std::atomic<bool> gActive{false};
std::mutex gLock;
std::string gFolder;
uint64_t gFree = 0;
int gError = ENOSPC;

// True only for paths strictly inside the folder: with folder "/a/b", "/a/b/c" is under it, but
// "/a/bc" and "/a/b" are not; a folder of "/" matches any longer absolute path.
bool under(const std::string& path, const std::string& folder) {
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    return folder.back() == '/' || path[folder.size()] == '/';
}

}  // namespace

void StorageFaults::setFreeSpace(const std::string& folder, uint64_t freeBytes, int error) {
    std::lock_guard<std::mutex> g(gLock);
    gFolder = folder;
    while (gFolder.size() > 1 && gFolder.back() == '/') gFolder.pop_back();
    gFree = freeBytes;
    // An error of 0 would read as success to the writers, so it becomes ENOSPC.
    gError = error != 0 ? error : ENOSPC;
    gActive = !gFolder.empty();
}

void StorageFaults::clear() {
    std::lock_guard<std::mutex> g(gLock);
    gActive = false;
    gFolder.clear();
    gFree = 0;
}

bool StorageFaults::active() { return gActive.load(); }

int StorageFaults::take(const std::string& path, uint64_t n) {
    if (!gActive.load()) return 0;
    std::lock_guard<std::mutex> g(gLock);
    if (gFolder.empty() || !under(path, gFolder)) return 0;
    if (n > gFree) return gError;
    gFree -= n;
    return 0;
}

}  // namespace lumora
