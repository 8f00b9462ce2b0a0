#include "support/TestEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::test {

namespace {

std::string& ownFolder() {
    static std::string* path = new std::string;
    return *path;
}
// The process that made the folder removes it at exit; a forked child that
// exits leaves it.
pid_t gFolderOwner = 0;

void makeOwnFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumora-test-XXXXXX";
    if (!::mkdtemp(dir.data())) {
        std::perror("lumora tests: cannot make a folder of their own");
        std::exit(1);
    }
    ownFolder() = dir;
    gFolderOwner = ::getpid();
    std::atexit([] {
        if (::getpid() != gFolderOwner) return;
        std::error_code ec;
        std::filesystem::remove_all(ownFolder(), ec);
    });
}

std::string subfolder(const char* name) {
    std::string path = ownFolder() + "/" + name;
    ::mkdir(path.c_str(), 0700);
    return path;
}

}  // namespace

const std::string& TestEnvironment::folder() { return ownFolder(); }

void TestEnvironment::pin() {
    makeOwnFolder();

    // The fonts the project installs, nothing else of the machine's.
    setenv("FONTCONFIG_FILE", LUMORA_TEST_FONTCONFIG, 1);
    unsetenv("FONTCONFIG_PATH");
    unsetenv("FONTCONFIG_SYSROOT");

    // One locale: LC_ALL wins over every LC_* and LANG; LANGUAGE would still
    // reorder the languages.
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LANGUAGE");

    setenv("TZ", "UTC", 1);
    ::tzset();

    // The user's folders. A sound server's client keeps its runtime files in
    // XDG_RUNTIME_DIR (without one, PulseAudio's makes a "pulse-*" folder in
    // the system's temporary folder and a link to it under ~/.config/pulse,
    // and leaves both behind); Qt wants one too. With one of its own, the
    // program finds no sound server of the user's.
    setenv("HOME", subfolder("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", subfolder("config").c_str(), 1);
    setenv("XDG_DATA_HOME", subfolder("data").c_str(), 1);
    setenv("XDG_CACHE_HOME", subfolder("cache").c_str(), 1);
    setenv("XDG_STATE_HOME", subfolder("state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", subfolder("runtime").c_str(), 1);
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_RUNTIME_PATH");
    // The program's own settings of a deployment.
    unsetenv("LUMORA_CONFIG");
    unsetenv("LUMORA_DATA_ROOT");
    unsetenv("LUMORA_RESOURCES");

    // No display, no session bus: the toolkit draws offscreen, at the
    // program's own scale, in its own style.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumora-no-session-bus", 1);
    for (const char* variable : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                                 "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_FONT_DPI",
                                 "QT_STYLE_OVERRIDE", "QT_QPA_PLATFORMTHEME", "QT_QPA_FONTDIR"})
        unsetenv(variable);
}

}  // namespace lumora::test
