/*
 * Decides whether a program ends before its mode runs: a bad LUMORA_LOG or refused words give 2,
 * --help or --version are printed and give 0, and otherwise only the log level changes.
 */
#include "app/ProgramStart.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "platform/Log.h"
#include "platform/text/PrintableText.h"

namespace lumora {

std::optional<int> ProgramStart::read(int argc, char** argv, CommandLine& line) {
    if (!Log::configureFromEnvironment()) {
        std::fprintf(stderr, "lumora: LUMORA_LOG must be trace, debug, info, warn, error or off\n");
        return 2;
    }
    std::string error;
    if (!line.parse(std::vector<std::string>(argv + 1, argv + argc), error)) {
        std::fprintf(stderr, "lumora: %s (see --help)\n", PrintableText::escaped(error).c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(CommandLine::helpText(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("lumora %s\n", LUMORA_VERSION);
        return 0;
    }
    if (line.verbose) Log::setLevel(Log::Level::Info);
    // Applied after -v, so -q wins when both are given.
    if (line.quiet) Log::setLevel(Log::Level::Error);
    return std::nullopt;
}

}  // namespace lumora
