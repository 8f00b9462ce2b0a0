/*
 * Checks that a path can serve as the data folder before anything is stored there. The path is
 * trimmed of trailing slashes, made with private parents when it does not exist, rejected when
 * something other than a folder stands there, and probed by making and removing a file. Any
 * failure fills `problem` with a readable message and returns false.
 */
#include "platform/storage/DataFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/text/PrintableText.h"
#include "platform/storage/PrivateFolders.h"

namespace lumora {

namespace {

// Always returns false, so each check can return it directly; the path is escaped before it goes
// into the message.
bool fail(std::string& problem, const std::string& path, const std::string& why) {
    problem = "the data folder " + PrintableText::escaped(path) + " cannot be used: " + why;
    return false;
}

}  // namespace

bool DataFolder::prepare(const std::string& path, std::string& problem) {
    if (path.empty()) {
        problem = "no data folder: set LUMORA_DATA_ROOT, XDG_DATA_HOME or HOME";
        return false;
    }
    // Trailing slashes are dropped but a lone "/" is kept: "/data//" becomes "/data".
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT) return fail(problem, path, std::strerror(errno));
        // Only a missing folder is made; any other stat error is reported as it is.
        if (!PrivateFolders::make(folder)) return fail(problem, path, std::string("cannot be made: ") + std::strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        return fail(problem, path, "it is not a folder");
    }
    // Make and remove a file: the one test that holds for read-only mounts,
    // permissions and special file systems alike, whoever runs the program.
    std::string probe = folder + "/.lumora-probe.XXXXXX";
    std::vector<char> name(probe.begin(), probe.end());
    name.push_back('\0');
    // The random suffix keeps the probe from replacing an existing file; it is removed at once.
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(problem, path, std::string("no new file can be made in it: ") + std::strerror(errno));
    ::close(fd);
    ::unlink(name.data());
    return true;
}

}  // namespace lumora
