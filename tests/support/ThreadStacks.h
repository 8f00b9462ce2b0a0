#pragma once

namespace lumora::test {

// For a child process that a test may have to end when it hangs: on
// `signal` (sent to the process) every thread of the process writes its
// stack to standard error, one after another, each headed by its id and
// name; then the process ends with status 128 + signal. The parent sends
// the signal, waits a little for the process to end, and only then kills it.
class ThreadStacks {
public:
    static void dumpOn(int signal);
};

}  // namespace lumora::test
