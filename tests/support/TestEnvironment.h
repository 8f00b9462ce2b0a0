#pragma once

#include <string>

namespace lumora::test {

// What a test program reads from the machine it runs on, set to the same on
// every machine before any test (and Qt) starts, so that a test passes or
// fails, and a picture is drawn, the same whoever runs it:
// - the fonts: only the project's own (FONTCONFIG_FILE, tests/support/fonts.conf.in);
// - the locale: C.UTF-8 (the strings table's English, the C library's
//   formats), whatever LANG, LC_* and LANGUAGE said;
// - the time zone: UTC (a test of another zone sets TZ itself);
// - the user's folders: HOME and the XDG folders (configuration, data,
//   cache, state, runtime) are folders of the program's own, removed at its
//   exit; the program's configuration file and data root are not read;
// - the display: none, the toolkit draws offscreen; no session bus.
// The system's temporary folder (TMPDIR) stays the machine's.
class TestEnvironment {
public:
    static void pin();

    // The program's own folder that HOME and the XDG folders are in.
    static const std::string& folder();
};

}  // namespace lumora::test
