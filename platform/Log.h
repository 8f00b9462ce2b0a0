#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace lumora {

// The one diagnostic log of the process. Every line names the component that
// wrote it and carries a level; lines go to standard error. The level is
// "warn" unless LUMORA_LOG names another one (trace, debug, info, warn,
// error, off) or a program's --verbose / --quiet sets it. Messages use printf
// formats so that the compiler checks their arguments.
//
// Repeats: a warning or error written from the same place (component and
// format) within kRepeatWindow of the last one that was written is held back
// and counted, not written. The first one of that kind after the window is
// written with the count ("[N more like this held back]"); a count still
// open when its window ends is written on its own, at the end of the window
// (a thread of the log's own waits for it) or at the latest when the
// process exits, with the last text held back. A count written on its own
// stands for its kind's line: the lines of that kind within a window of it
// are held back and counted in turn. A device that breaks the protocol 25
// times a second thus costs a line a second, not 25. A line written about a
// subject (writeAbout: a device) is of its own kind for each subject, so a
// line about one device is never held back into another device's count.
//
// A line is one line: control characters in it (an escape sequence or a
// bidirectional mark in a device's name, a line feed in a server's answer)
// are written out as PrintableText escapes them.
//
// Programs print their own intended output (status lines, help) on standard
// output themselves; this is only for diagnostics.
class Log {
public:
    enum class Level { Trace, Debug, Info, Warn, Error, Off };

    static void trace(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void debug(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void info(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void warn(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void error(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void write(Level level, const char* component, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // A line about `subject` (a device, as the line names it): for the
    // repeat rule its place is the call site and the subject.
    static void writeAbout(Level level, const char* component, const std::string& subject, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // A line another library formatted (its own messages): `kind` stands for
    // the place it comes from in the repeat rule, as the format literal does
    // for the calls above (lines of one kind are counted together), so it
    // must outlive the process's use of the log, as a literal does.
    static void writeText(Level level, const char* component, const char* kind, const std::string& text);

    static bool enabled(Level level);
    static Level level();
    static void setLevel(Level level);
    // "trace", "debug", "info", "warn" (or "warning"), "error", "off"; any
    // case. Answers false for anything else and leaves out untouched.
    static bool parseLevel(const std::string& text, Level& out);
    static const char* name(Level level);
    // Reads LUMORA_LOG. Answers false (level unchanged) when it is set to
    // something that is not a level; true when unset or valid.
    static bool configureFromEnvironment();

    // Holding: lines are kept in memory instead of written, so a test run
    // stays quiet and shows the lines only for a test that fails. takeHeld
    // also forgets the repeats seen so far (what follows is written in full).
    static void setHolding(bool hold);
    static std::string held();
    static std::string takeHeld();

    static constexpr std::chrono::milliseconds kRepeatWindow{1000};
    using Clock = std::chrono::steady_clock;
    // The clock the repeat window is measured on (tests move one by hand);
    // an empty function restores the steady clock.
    static void setRepeatClock(std::function<Clock::time_point()> now);
    // Writes the counts whose window has ended by the repeat clock. The log's
    // own thread does this at the end of each window on the steady clock;
    // with a clock set by setRepeatClock it leaves that to the caller.
    static void writeDueRepeats();
    // Writes every count still open, whether or not its window ended (done
    // when the process exits).
    static void writeOpenRepeats();
};

}  // namespace lumora
