// The lumora command. It answers --help and --version itself and hands
// every other start to a program beside it by replacing itself with it
// (same process, arguments and environment): lumora-live for the live video
// demonstration (--live), lumora-main for everything else.
//
// lumora-main links the screens' toolkit, the video codecs and the network
// libraries, whose loading takes a good part of a second on a busy machine;
// lumora-live links only what the live demonstration uses; this command
// links none of them, so a question about the version or the options does
// not wait for that. The words of the command line are read by the one set
// of rules (CommandLine) here and again in the program: a command line this
// one cannot read goes to lumora-main, which says what is wrong with it. A
// log level given in LUMORA_LOG is the program's to check first, so with one
// set this command answers nothing itself and only chooses the program.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace {

// The folder of this executable (with a closing slash), empty if unknown.
std::string ownFolder() {
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return {};
    std::string self(path.data(), static_cast<size_t>(n));
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    lumora::CommandLine line;
    std::string error;
    const bool read = line.parse(std::vector<std::string>(argv + 1, argv + argc), error);
    const char* logLevel = std::getenv("LUMORA_LOG");
    if (read && (!logLevel || !*logLevel)) {
        if (line.help) {
            std::fputs(lumora::CommandLine::helpText(), stdout);
            return 0;
        }
        if (line.version) {
            std::printf("lumora %s\n", LUMORA_VERSION);
            return 0;
        }
    }
    const std::string program = ownFolder() + (read && line.live ? "lumora-live" : "lumora-main");
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "lumora: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
