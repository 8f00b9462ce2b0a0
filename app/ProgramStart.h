#pragma once

#include <optional>

namespace lumora {

class CommandLine;

// How the programs that run a mode read their command line (lumora-main,
// and lumora-live, which the lumora command starts for the live video
// demonstration): the log level LUMORA_LOG names is checked first, then
// the words (CommandLine, the one place their rules are written); --help
// and --version are answered, and -v or -q set the log level.
class ProgramStart {
public:
    // Reads the words after argv[0] into `line`. Answers the exit status
    // when the program ends here: 2 for a log level or words it refuses
    // (said on standard error, control characters written out), 0 after
    // answering --help or --version. Nothing when the mode is to run.
    static std::optional<int> read(int argc, char** argv, CommandLine& line);
};

}  // namespace lumora
