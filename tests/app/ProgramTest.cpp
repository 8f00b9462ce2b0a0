// The lumora program and the emulator programs as a user starts them: exit
// statuses, messages on standard error, and what ending the program keeps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/storage/PropertyList.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

using namespace lumora::test;
using namespace std::chrono_literals;

namespace {

const std::string kLumora = LUMORA_PROGRAM;
const std::string kRelay = std::string(LUMORA_TOOLS_DIR) + "/relay-emulator/relay-emulator";
const std::string kDevemu = std::string(LUMORA_TOOLS_DIR) + "/device-emulator/lumora-devemu";

int modeOf(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return int(st.st_mode & 07777);
}

struct Outcome {
    int status;
    std::string out, err;
};

// How long a child program may take before it counts as hung: limits only
// (a passing run waits no longer), wide enough for a loaded machine, where a
// sanitized program's start or an install of its stripped copies takes a
// minute and more.
constexpr auto kChildLimit = 300s;

Outcome run(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    ChildProcess p(program, args, env);
    int status = p.wait(kChildLimit);
    return {status, p.out, p.err};
}

}  // namespace

TEST(Program, CommandLinesCheckTheirWordsAndAnswerHelpAndVersion) {
    struct Case {
        const std::string* program;
        std::vector<std::string> args;
        int status;
        const char* err;  // expected on standard error (status 2) or standard output (status 0)
    } cases[] = {
        {&kLumora, {"--help"}, 0, "Usage: lumora"},
        {&kLumora, {"--version"}, 0, "lumora "},
        {&kLumora, {"--live", "--run-on", "--pad"}, 2, "lumora: --pad only goes with --app or the window"},
        {&kLumora, {"--run-on"}, 2, "lumora: --run-on goes with --live"},
        {&kLumora, {"--udt", "--pad"}, 2, "lumora: --udt goes with --live"},
        {&kLumora, {"--live", "--app"}, 2, "--live and --app are two different modes"},
        {&kLumora, {"--app", "--screenshot", "shot.png"}, 2, "are for the window"},
        {&kLumora, {"--live", "--tall"}, 2, "are for the window"},
        {&kLumora, {"--tall", "--pad"}, 2, "--tall is a phone size"},
        {&kLumora, {"--scale", "3"}, 2, "--scale wants 1 or 2"},
        {&kLumora, {"--after", "-1", "--screenshot", "s.png"}, 2, "--after wants seconds"},
        {&kLumora, {"--tap", "5", "--screenshot", "s.png"}, 2, "--tap wants X,Y"},
        {&kLumora, {"--tap", "1,2"}, 2, "--after and --tap go with --screenshot"},
        {&kLumora, {"--screenshot"}, 2, "--screenshot needs a value"},
        {&kLumora, {"--data-root", "/tmp/x"}, 2, "--data-root goes with --demo"},
        {&kLumora, {"--live", "--demo"}, 2, "are for the window"},
        // The list names every option of the window, --data-root too.
        {&kLumora, {"--data-root", "/tmp/x", "--live"}, 2,
         "--tall, --scale, --demo, --data-root, --screenshot, --after and --tap are for the window"},
        {&kLumora, {"--demo", "--data-root"}, 2, "--data-root needs a value"},
        {&kLumora, {"--app", "--udt"}, 2, "lumora: --udt is for the live video demonstration, not with --app"},
        {&kLumora, {"--app", "--run-on"}, 2, "not with --app"},
        {&kLumora, {"--verbose", "--quiet"}, 2, "contradict"},
        {&kLumora, {"--frobnicate"}, 2, "lumora: unknown option --frobnicate"},
        {&kLumora, {"extra"}, 2, "lumora: unexpected argument \"extra\""},
        {&kRelay, {"--help"}, 0, "Usage: relay-emulator"},
        {&kRelay, {"--version"}, 0, "relay-emulator "},
        {&kRelay, {"--port", "70000"}, 2, "--port wants 0 to 65535"},
        {&kRelay, {"--seconds", "ten"}, 2, "--seconds wants 1 to 86400"},
        {&kRelay, {"--port"}, 2, "--port needs a value"},
        {&kRelay, {"--device", "a,b,c,99999"}, 2, "--device wants UID,EXTADDR,INNERADDR,INNERPORT"},
        {&kRelay, {"--known", "a,1,127.0.0.1,80"}, 2, "--known needs --tcp-port"},
        {&kDevemu, {"--help"}, 0, "Usage: lumora-devemu"},
        {&kDevemu, {"--version"}, 0, "lumora-devemu "},
        {&kDevemu, {"--fps", "0"}, 2, "--fps wants a whole number from 1 to 255"},
        {&kDevemu, {"--listen", "127.0.0.1:65536"}, 2, "--listen wants HOST:PORT"},
        {&kDevemu, {"stray"}, 2, "unexpected argument \"stray\""},
    };
    for (const auto& c : cases) {
        Outcome r = run(*c.program, c.args, {"LUMORA_CONFIG="});
        std::string where = *c.program + " " + (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(r.status, c.status) << where << "\n" << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.err), std::string::npos) << where << "\n" << r.out << r.err;
    }
}

// A refusal that quotes what the user gave writes its control characters
// out: no escape sequence of a word, a file name or a value reaches the
// terminal.
TEST(Program, RefusalsWriteControlCharactersOut) {
    TempDir dir;
    const std::string conf = dir.file("lumora.conf");
    std::ofstream(conf) << "relayHost1 = hub\x1b[31m.example\nreachabilityHost = www\xE2\x80\xAE.example\n";
    struct Case {
        const std::string* program;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string err;
    } cases[] = {
        {&kLumora, {"--fro\x1b[2Jb"}, {}, 2, "lumora: unknown option --fro\\x1b[2Jb (see --help)"},
        {&kLumora, {"extra\x1b]0;owned\x07"}, {}, 2, "lumora: unexpected argument \"extra\\x1b]0;owned\\x07\""},
        {&kLumora, {"--app"}, {"LUMORA_CONFIG=" + conf, "LUMORA_DATA_ROOT=" + dir.file("data")}, 2,
         ":1: relayHost1 must be a host name without blanks or control characters, not \"hub\\x1b[31m.example\""},
        {&kLumora, {"--app"}, {"LUMORA_CONFIG=" + conf, "LUMORA_DATA_ROOT=" + dir.file("data")}, 2,
         ":2: reachabilityHost must be a host name without blanks or control characters, not \"www\\u202e.example\""},
        {&kLumora, {"--app"}, {"LUMORA_CONFIG=", "LUMORA_DATA_ROOT=/proc/x\x1b[31m"}, 1,
         "lumora: the data folder /proc/x\\x1b[31m cannot be used"},
        {&kLumora, {"--app"}, {"LUMORA_CONFIG=", "LUMORA_RESOURCES=/proc/x\x1b[31m"}, 2,
         "lumora: LUMORA_RESOURCES names /proc/x\\x1b[31m, which is not a folder"},
        {&kRelay, {"--fro\xC2\x9B" "2J"}, {}, 2, "relay-emulator: unknown option --fro\\u009b2J"},
        {&kDevemu, {"stray\xE2\x80\xA8"}, {}, 2, "lumora-devemu: unexpected argument \"stray\\u2028\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> env = c.env;
        if (env.empty()) env.push_back("LUMORA_CONFIG=");
        Outcome r = run(*c.program, c.args, env);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        for (const std::string* stream : {&r.out, &r.err}) {
            EXPECT_EQ(stream->find('\x1b'), std::string::npos) << *stream;
            EXPECT_EQ(stream->find("\xC2\x9B"), std::string::npos);
            EXPECT_EQ(stream->find("\xE2\x80\xA8"), std::string::npos);
            EXPECT_EQ(stream->find("\xE2\x80\xAE"), std::string::npos);
        }
    }
    EXPECT_EQ(modeOf(dir.file("data")), -1);
}

// A device's name is the user's text (or a device's): the live view's
// listing of the device list writes its control characters out, as the
// refusals above do, and so does every log line.
TEST(Program, DeviceNamesReachTheTerminalWrittenOut) {
    TempDir dir;
    const std::string conf = dir.file("lumora.conf");
    std::ofstream(conf) << "audioBackend = null\ntimeScale = 0.2\n";
    const std::string root = dir.file("data");
    std::filesystem::create_directories(root + "/Configuration");
    std::filesystem::permissions(root, std::filesystem::perms::owner_all);
    std::filesystem::permissions(root + "/Configuration", std::filesystem::perms::owner_all);
    using lumora::PropertyList;
    auto device = [](const std::string& name, const std::string& address, int conType, const std::string& uid) {
        PropertyList d = PropertyList::makeDictionary();
        d.set("name", PropertyList::makeString(name));
        d.set("address", PropertyList::makeString(address));
        d.set("mediaPort", PropertyList::makeInteger(1));
        d.set("deviceUDID", PropertyList::makeString(uid));
        d.set("videoChannelNum", PropertyList::makeInteger(1));
        d.set("deviceConType", PropertyList::makeInteger(conType));
        return d;
    };
    PropertyList list = PropertyList::makeArray({device("Gate\x1b[2J\x1b]0;owned\x07", "127.0.0.1", 1, ""),
                                                 device("Yard\xE2\x80\xAEgnp", "", 0, "UID\xC2\x9B" "2J")});
    ASSERT_TRUE(list.writeXmlFile(root + "/Configuration/devices.plist", 0600));
    Outcome r = run(kLumora, {"--live", "-v"}, {"LUMORA_CONFIG=" + conf, "LUMORA_DATA_ROOT=" + root});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"Gate\\x1b[2J\\x1b]0;owned\\x07\" at 127.0.0.1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Yard\\u202egnp\" uid UID\\u009b2J"), std::string::npos) << r.out;
    for (const std::string* stream : {&r.out, &r.err}) {
        EXPECT_EQ(stream->find('\x1b'), std::string::npos) << *stream;
        EXPECT_EQ(stream->find('\x07'), std::string::npos) << *stream;
        EXPECT_EQ(stream->find("\xC2\x9B"), std::string::npos) << *stream;
        EXPECT_EQ(stream->find("\xE2\x80\xAE"), std::string::npos) << *stream;
    }
}

TEST(Program, ABadLogLevelIsRefused) {
    Outcome r = run(kLumora, {"--version"}, {"LUMORA_LOG=loud"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("LUMORA_LOG must be"), std::string::npos) << r.err;
}

TEST(Program, AConfigurationErrorNamesFileAndLineAndStops) {
    TempDir dir;
    const std::string conf = dir.file("lumora.conf");
    std::ofstream(conf) << "# test\nrelayHost1 = 127.0.0.1\ntimeScale = -1\nrelayTcpPort = 70000\n";
    Outcome r = run(kLumora, {"--app"}, {"LUMORA_CONFIG=" + conf, "LUMORA_DATA_ROOT=" + dir.file("data")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(conf + ":3: timeScale must be a number"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(conf + ":4: relayTcpPort must be a port number"), std::string::npos) << r.err;
    EXPECT_EQ(modeOf(dir.file("data")), -1);  // stopped before touching anything

    Outcome folder = run(kLumora, {"--app"}, {"LUMORA_CONFIG=" + dir.path(), "LUMORA_DATA_ROOT=" + dir.file("data")});
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find(dir.path() + ": is a folder, not a configuration file"), std::string::npos) << folder.err;
}

TEST(Program, AnUnusableDataFolderIsNamedAndStops) {
    TempDir dir;
    std::ofstream(dir.file("plain-file")) << "x";
    const std::string cases[] = {"/proc/lumora-cannot-be-made", "/proc/self", dir.file("plain-file"),
                                 dir.file("plain-file") + "/below"};
    for (const auto& root : cases) {
        Outcome r = run(kLumora, {"--app"}, {"LUMORA_CONFIG=", "LUMORA_DATA_ROOT=" + root});
        EXPECT_EQ(r.status, 1) << root;
        EXPECT_NE(r.err.find("the data folder " + root + " cannot be used"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("device(s)"), std::string::npos);
    }
}

// Ending the application by a signal takes its terminate path: preferences
// and device list are saved, private to the user.
TEST(Program, EndingTheApplicationSavesPreferencesAndDeviceList) {
    for (int sig : {SIGINT, SIGTERM}) {
        TempDir dir;
        const std::string conf = dir.file("lumora.conf");
        std::ofstream(conf) << "externalAddressUrl = http://127.0.0.1:1/\nreachabilityHost = 127.0.0.1\n"
                               "audioBackend = null\n";
        const std::string root = dir.file("data/lumora");
        ChildProcess p(kLumora, {"--app"}, {"LUMORA_CONFIG=" + conf, "LUMORA_DATA_ROOT=" + root});
        ASSERT_TRUE(p.waitForOutput("data root", kChildLimit)) << p.out << p.err;
        p.signal(sig);
        EXPECT_EQ(p.wait(kChildLimit), 0) << p.err;
        EXPECT_EQ(modeOf(root), 0700);
        EXPECT_EQ(modeOf(root + "/Configuration"), 0700);
        EXPECT_EQ(modeOf(root + "/Configuration/devices.plist"), 0600) << p.err;
        EXPECT_EQ(modeOf(root + "/Configuration/configuration.plist"), 0600) << p.err;
    }
}

namespace {

// The environment of a window run without a display: offscreen, no audio,
// the program's temporary folders under `tmp`.
std::vector<std::string> offscreen(const std::string& conf, const std::string& tmp,
                                   const std::string& resources = "") {
    const std::string runtime = tmp + "-runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    return {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen", "LUMORA_CONFIG=" + conf,
            "LUMORA_RESOURCES=" + resources, "TMPDIR=" + tmp, "XDG_RUNTIME_DIR=" + runtime};
}

std::string quietConfig(TempDir& dir) {
    const std::string conf = dir.file("lumora.conf");
    std::ofstream(conf) << "audioBackend = null\n";
    return conf;
}

// For a window on a data root of its own (not the demo's world): every
// server it may ask is on loopback.
std::string loopbackConfig(TempDir& dir) {
    const std::string conf = dir.file("loopback.conf");
    std::ofstream out(conf);
    out << "audioBackend = null\nexternalAddressUrl = http://127.0.0.1:1/\n";
    for (const char* key : {"relayHost1", "relayHost2", "relayHost3", "relayHost4", "pushHost", "pushAlarmUidHost",
                            "pushAlarmAddressHost", "reachabilityHost"})
        out << key << " = 127.0.0.1\n";
    return conf;
}

// The folders named "lumora-demo-*" in `folder`.
std::vector<std::string> demoRoots(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().rfind("lumora-demo-", 0) == 0) out.push_back(e.path().string());
    return out;
}

// The seconds of "live view ended after N s".
double endedAfter(const std::string& out) {
    const std::string mark = "live view ended after ";
    size_t at = out.find(mark);
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + mark.size());
}

}  // namespace

// What "cmake --install" puts under a prefix runs from there: the programs
// find their resources beside their folder, in a folder of their own that is
// no data root (under ~/.local, share/lumora is the user's): a user who
// empties the data root there keeps them. Without them every program names
// the file and the folders it searched (LUMORA_RESOURCES first), the live
// summary counts only the time that passed, and the window's demo stops
// before opening and leaves no data root behind; the window stops so too
// without its strings table, a shader or its pictures, while the live view,
// which needs none of them, still plays.
TEST(Program, AnInstalledProgramFindsItsResourcesOrNamesWhereItLooked) {
    TempDir dir;
    const std::string prefix = dir.file("prefix");
    Outcome install = run(LUMORA_CMAKE, {"--install", LUMORA_BINARY_DIR, "--prefix", prefix, "--strip"});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    for (const char* file : {"bin/lumora", "bin/lumora-main", "bin/lumora-live", "bin/lumora-devemu",
                             "bin/relay-emulator", "share/lumora-resources/clip.h264",
                             "share/lumora-resources/en.lproj/Localization.strings",
                             "share/lumora-resources/SimpleVertex.glsl", "share/lumora-resources/images/check.png"})
        EXPECT_TRUE(std::filesystem::exists(prefix + "/" + file)) << file;
    // Nothing where the default data root of a user with this prefix
    // ($XDG_DATA_HOME = PREFIX/share) is.
    EXPECT_FALSE(std::filesystem::exists(prefix + "/share/lumora"));
    // The browser engine module and the UDT module, under the installation's
    // library folder.
    for (const char* name : {"lumora-webengine.so", "lumora-udt.so"}) {
        bool module = false;
        for (const auto& e : std::filesystem::recursive_directory_iterator(prefix))
            module = module || (e.path().filename() == name && e.path().parent_path().filename() == "lumora");
        EXPECT_TRUE(module) << "lib/lumora/" << name;
    }

    const std::string conf = dir.file("lumora.conf");
    std::ofstream(conf) << "audioBackend = null\ntimeScale = 0.2\n";
    // Over TCP, and over UDT through the installed UDT module.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--live"}, {"--live", "--udt"}}) {
        SCOPED_TRACE(args.back());
        Outcome live = run(prefix + "/bin/lumora", args,
                           {"LUMORA_CONFIG=" + conf, "LUMORA_RESOURCES=", "LUMORA_DATA_ROOT=" + dir.file("data")});
        EXPECT_EQ(live.status, 0) << live.out << live.err;
        EXPECT_NE(live.out.find("decoded pictures"), std::string::npos) << live.out;
    }

    const std::string installed = prefix + "/share/lumora-resources";
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    // The user's data root there, emptied: the window still starts with its
    // texts, shaders and pictures (it stops without them, below).
    const std::string userRoot = prefix + "/share/lumora";
    std::filesystem::create_directories(userRoot + "/Configuration");
    std::ofstream(userRoot + "/Configuration/devices.plist") << "x";
    std::filesystem::remove_all(userRoot);
    {
        std::vector<std::string> env = offscreen(loopbackConfig(dir), tmp);
        env.push_back("LUMORA_DATA_ROOT=");
        env.push_back("XDG_DATA_HOME=" + prefix + "/share");
        Outcome window = run(prefix + "/bin/lumora", {"--screenshot", dir.file("own.png"), "--after", "0.5"}, env);
        EXPECT_EQ(window.status, 0) << window.out << window.err;
        EXPECT_NE(window.out.find("data root " + userRoot), std::string::npos) << window.out;
        EXPECT_EQ(window.err.find("cannot find"), std::string::npos) << window.err;
    }
    // Without its strings table, a shader or its pictures the window stops
    // before the demo starts, naming what and where it looked.
    for (const char* name : {"en.lproj/Localization.strings", "SimpleFragment.glsl", "images"}) {
        SCOPED_TRACE(name);
        const std::string path = installed + "/" + name;
        std::filesystem::rename(path, path + ".away");
        Outcome window = run(prefix + "/bin/lumora", {"--demo", "--screenshot", dir.file("s.png")}, offscreen(conf, tmp));
        std::filesystem::rename(path + ".away", path);
        EXPECT_EQ(window.status, 2);
        // The installation's folder among those searched (first when it is
        // the one in use, i.e. holds the strings table).
        EXPECT_NE(window.err.find(std::string("lumora: cannot find ") + name + " in "), std::string::npos)
            << window.err;
        EXPECT_NE(window.err.find(installed), std::string::npos) << window.err;
        EXPECT_TRUE(demoRoots(tmp).empty());
    }

    // The live view needs the clip, not the strings table: an installation
    // without the table still plays, and the emulator starts.
    {
        const std::string table = installed + "/en.lproj/Localization.strings";
        std::filesystem::rename(table, table + ".away");
        Outcome live = run(prefix + "/bin/lumora", {"--live"},
                           {"LUMORA_CONFIG=" + conf, "LUMORA_RESOURCES=", "LUMORA_DATA_ROOT=" + dir.file("data")});
        std::filesystem::rename(table + ".away", table);
        EXPECT_EQ(live.status, 0) << live.out << live.err;
        EXPECT_NE(live.out.find("decoded pictures"), std::string::npos) << live.out;
        EXPECT_EQ(live.err.find("cannot find"), std::string::npos) << live.err;
    }

    // An installation without its clip: the folder in use is named once, as
    // the installation's own, or as LUMORA_RESOURCES's when that named it.
    std::filesystem::remove(installed + "/clip.h264");
    struct Partial {
        std::string resources;  // LUMORA_RESOURCES
        std::string searched;
    } partial[] = {{"", installed + ", " + prefix + "/bin/share/lumora-resources, "},
                   {installed + "/", installed + "/ (LUMORA_RESOURCES), " + prefix + "/bin/share/lumora-resources, "}};
    for (const auto& c : partial) {
        SCOPED_TRACE(c.resources);
        Outcome missing = run(prefix + "/bin/lumora", {"--live"},
                              {"LUMORA_CONFIG=" + conf, "LUMORA_RESOURCES=" + c.resources,
                               "LUMORA_DATA_ROOT=" + dir.file("data")});
        EXPECT_EQ(missing.status, 2);
        EXPECT_NE(missing.err.find("cannot find clip.h264 in " + c.searched), std::string::npos) << missing.err;
        // Named once: not again among the folders beside the program.
        const size_t first = missing.err.find(installed);
        EXPECT_EQ(missing.err.find(installed, first + 1), std::string::npos) << missing.err;
        if (c.resources.empty()) {
            EXPECT_EQ(missing.err.find("(LUMORA_RESOURCES)"), std::string::npos) << missing.err;
        }
    }

    std::filesystem::remove_all(installed);
    const std::string beside = prefix + "/bin/share/lumora-resources, " + installed;
    // A folder named with an escape: written out.
    const std::string empty = dir.file("no-resources\x1b[31m");
    const std::string emptyOut = dir.file("no-resources\\x1b[31m");
    std::filesystem::create_directories(empty);
    struct Case {
        std::string resources;  // LUMORA_RESOURCES
        std::string searched;
    } cases[] = {{"", beside}, {empty, emptyOut + " (LUMORA_RESOURCES), " + beside}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resources);
        const std::string named = "cannot find clip.h264 in " + c.searched;
        // A set-up failure, as the window's demo says it: no live view ran,
        // so there is no summary of one.
        Outcome missing = run(prefix + "/bin/lumora", {"--live"},
                              {"LUMORA_CONFIG=" + conf, "LUMORA_RESOURCES=" + c.resources,
                               "LUMORA_DATA_ROOT=" + dir.file("data")});
        EXPECT_EQ(missing.status, 2);
        EXPECT_NE(missing.err.find(named), std::string::npos) << missing.err;
        EXPECT_NE(missing.err.find("set LUMORA_RESOURCES"), std::string::npos) << missing.err;
        EXPECT_EQ(endedAfter(missing.out), -1) << missing.out;

        Outcome devemu = run(prefix + "/bin/lumora-devemu", {}, {"LUMORA_RESOURCES=" + c.resources});
        EXPECT_EQ(devemu.status, 1);
        EXPECT_NE(devemu.err.find(named), std::string::npos) << devemu.err;

        // The window stops before the emulators: its strings table is the
        // first resource it misses.
        Outcome window = run(prefix + "/bin/lumora", {"--demo", "--screenshot", dir.file("s.png")},
                             offscreen(conf, tmp, c.resources));
        EXPECT_EQ(window.status, 2);
        EXPECT_NE(window.err.find("lumora: cannot find en.lproj/Localization.strings in " + c.searched),
                  std::string::npos)
            << window.err;
        EXPECT_TRUE(demoRoots(tmp).empty());
    }
}

// Without the session's runtime folder the window makes its own under
// TMPDIR and removes it at the end; a TMPDIR where none can be made is named.
TEST(Program, TheWindowsOwnRuntimeFolderIsUnderTmpdirAndGoes) {
    TempDir dir;
    const std::string conf = loopbackConfig(dir);
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    const std::string plain = dir.file("plain");
    std::ofstream(plain) << "x";
    struct Case {
        std::string tmpdir;
        const char* said;
    } cases[] = {{tmp, ""}, {plain, "cannot make a runtime folder in "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        Outcome r = run(kLumora, {"--screenshot", dir.file("s.png"), "--after", "0.2"},
                        {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=offscreen", "LUMORA_CONFIG=" + conf,
                         "LUMORA_RESOURCES=", "LUMORA_DATA_ROOT=" + dir.file("data"), "TMPDIR=" + c.tmpdir,
                         "XDG_RUNTIME_DIR="});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        if (*c.said) {
            EXPECT_NE(r.err.find(c.said + c.tmpdir), std::string::npos) << r.err;
        } else {
            EXPECT_TRUE(std::filesystem::is_empty(tmp));
            EXPECT_EQ(r.err.find("QStandardPaths"), std::string::npos) << r.err;
        }
    }
}

// A resource folder that is not there is named, not passed over.
TEST(Program, AMissingResourceFolderIsRefused) {
    TempDir dir;
    const std::string gone = dir.file("no-such-folder");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--live"}, {"--app"}}) {
        Outcome r = run(kLumora, args, {"LUMORA_CONFIG=", "LUMORA_RESOURCES=" + gone,
                                        "LUMORA_DATA_ROOT=" + dir.file("data")});
        EXPECT_EQ(r.status, 2) << args[0] << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find("LUMORA_RESOURCES names " + gone + ", which is not a folder"), std::string::npos)
            << r.err;
    }
}

// -v and LUMORA_LOG=debug tell the live view's steps on standard error.
TEST(Program, TheLiveViewTellsItsStepsWhenAskedTo) {
    TempDir dir;
    const std::string conf = dir.file("lumora.conf");
    std::ofstream(conf) << "audioBackend = null\ntimeScale = 0.2\n";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::vector<const char*> said;
    } cases[] = {
        {{"--live", "-v"}, {}, {"opening a TCP link to 127.0.0.", "link open over TCP", "logged in on link",
                                "live view stopped after"}},
        {{"--live"}, {"LUMORA_LOG=debug"}, {"link open over TCP", "stream format", "key frame of"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> env = {"LUMORA_CONFIG=" + conf, "LUMORA_DATA_ROOT=" + dir.file("data")};
        env.insert(env.end(), c.env.begin(), c.env.end());
        Outcome r = run(kLumora, c.args, env);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        for (const char* line : c.said) EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    }
}

// The lumora command answers --help and --version without loading the
// program (it links none of its libraries), and hands everything else to
// lumora-main beside it, which links no browser engine (a module that comes
// with the first web page) and no UDT library, or for the live video
// demonstration to lumora-live, which links no screens either.
TEST(Program, TheCommandStartsTheProgramWhichLinksNoBrowserEngine) {
    auto libraries = [](const std::string& program) {
        std::string out;
        FILE* p = ::popen(("ldd '" + program + "' 2>&1").c_str(), "r");
        if (!p) return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
        return out;
    };
    const std::string main = std::filesystem::path(kLumora).parent_path() / "lumora-main";
    const std::string liveMain = std::filesystem::path(kLumora).parent_path() / "lumora-live";
    const std::string command = libraries(kLumora), program = libraries(main), live = libraries(liveMain);
    ASSERT_NE(program.find("libc.so"), std::string::npos) << program;
    ASSERT_NE(live.find("libavcodec"), std::string::npos) << live;
    for (const char* absent : {"Qt6", "WebEngine", "libudt", "libEGL", "libpulse"})
        EXPECT_EQ(live.find(absent), std::string::npos) << absent << "\n" << live;
    for (const char* absent : {"WebEngine", "Qt6", "libavcodec"})
        EXPECT_EQ(command.find(absent), std::string::npos) << absent << "\n" << command;
    // Neither the browser engine nor the UDT library (whose start-up sleeps
    // a tenth of a second) comes with the program: each is loaded when first
    // needed (the live view over UDT below, the web pages in test_ui_web).
    for (const char* absent : {"WebEngine", "libudt"})
        EXPECT_EQ(program.find(absent), std::string::npos) << absent << "\n" << program;
    EXPECT_NE(program.find("libQt6Widgets"), std::string::npos) << program;

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        const char* said;  // on standard output, or standard error for status 2
    } cases[] = {
        {{"--version"}, {}, 0, "lumora 0."},
        {{"-V"}, {}, 0, "lumora 0."},
        {{"--help"}, {}, 0, "Usage: lumora"},
        // The program's own checks: the log level first, then the words.
        {{"--version"}, {"LUMORA_LOG=loud"}, 2, "LUMORA_LOG must be"},
        {{"--version", "--frobnicate"}, {}, 2, "lumora: unknown option --frobnicate"},
        // The same in the live program.
        {{"--live"}, {"LUMORA_LOG=loud"}, 2, "LUMORA_LOG must be"},
        {{"--live", "--version"}, {"LUMORA_LOG=debug"}, 0, "lumora 0."},
        {{"--live", "--frobnicate"}, {"LUMORA_LOG=debug"}, 2, "lumora: unknown option --frobnicate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Outcome r = run(kLumora, c.args, c.env);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((c.status == 2 ? r.err : r.out).find(c.said), std::string::npos) << r.out << r.err;
    }
    // Started by hand for another mode, the live program says where to go.
    Outcome other = run(liveMain, {"--app"}, {"LUMORA_CONFIG="});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("live video demonstration only"), std::string::npos) << other.err;
}

// A UDT live view that ends as planned ends without a complaint.
TEST(Program, AnOrderlyUdtCloseIsSilent) {
    TempDir dir;
    const std::string conf = dir.file("lumora.conf");
    std::ofstream(conf) << "audioBackend = null\ntimeScale = 0.2\n";
    Outcome live = run(kLumora, {"--live", "--udt"},
                       {"LUMORA_CONFIG=" + conf, "LUMORA_DATA_ROOT=" + dir.file("data"), "LUMORA_LOG=warn"});
    EXPECT_EQ(live.status, 0) << live.out << live.err;
    EXPECT_NE(live.out.find("connected over UDT"), std::string::npos) << live.out;
    EXPECT_EQ(live.err.find("warning"), std::string::npos) << live.err;
    EXPECT_EQ(live.err.find("PUConnection"), std::string::npos) << live.err;
}

// The headless taps find their views by name at every size and scale: a tap
// that finds nothing fails the run instead of writing a picture of
// something else. The picture is written under its full name, and the demo's
// temporary data root is gone at the end.
// A data root named for the demo is made private to the user like the
// program's own folders, its parents too, whatever the umask lets through;
// the album folder under it as well (see PhotoAlbumTest).
TEST(Program, ADemoDataRootNamedByTheUserIsPrivate) {
    TempDir dir;
    const std::string conf = quietConfig(dir);
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    const std::string root = dir.file("new/root");
    const mode_t before = ::umask(0);
    Outcome r = run(kLumora, {"--demo", "--data-root", root, "--screenshot", dir.file("shot.png"), "--after", "0.2"},
                    offscreen(conf, tmp));
    ::umask(before);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(modeOf(dir.file("new")), 0700);
    EXPECT_EQ(modeOf(root), 0700);
}

// The demo writes its own device list into the data root it is given: a
// folder that holds anything (a user's own data root, a file) is refused,
// what it holds named, and left byte for byte as it was; nothing starts.
TEST(Program, ADemoRefusesADataRootThatHoldsAnything) {
    TempDir dir;
    const std::string conf = quietConfig(dir);
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n<dict><key>name</key>"
        "<string>FrontDoor</string><key>address</key><string>192.0.2.7</string></dict>\n</array>\n</plist>\n";
    const std::string user = dir.file("user");
    std::filesystem::create_directories(user + "/Configuration");
    std::ofstream(user + "/Configuration/devices.plist") << list;
    const std::string stray = dir.file("stray\x1b[31m");
    std::filesystem::create_directories(stray);
    std::ofstream(stray + "/notes\x1b[31m.txt") << "x";
    const std::string file = dir.file("file");
    std::ofstream(file) << "x";
    struct Case {
        std::string root;
        std::string said;
    } cases[] = {
        {user, "lumora: --data-root " + user + " is not empty (it holds Configuration); name an empty or new folder"},
        {stray, "is not empty (it holds notes\\x1b[31m.txt)"},
        {file, "lumora: --data-root " + file + " is not a folder"},
    };
    auto tree = [](const std::string& root) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec)) {
            std::string bytes = "(folder)";
            if (e.is_regular_file()) {
                std::ifstream in(e.path(), std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            out.push_back(e.path().string() + "=" + bytes);
        }
        if (std::filesystem::is_regular_file(root)) {
            std::ifstream in(root, std::ios::binary);
            out.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        const auto before = tree(c.root);
        Outcome r = run(kLumora, {"--demo", "--data-root", c.root, "--screenshot", dir.file("shot.png"), "--after", "0.2"},
                        offscreen(conf, tmp));
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(tree(c.root), before);
        EXPECT_FALSE(std::filesystem::exists(dir.file("shot.png")));
    }
    std::ifstream in(user + "/Configuration/devices.plist", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), list);
}

TEST(Program, WindowTapsFollowTheLayoutAndTheDemoCleansUp) {
    TempDir dir;
    const std::string conf = quietConfig(dir);
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    const std::vector<std::string> phone = {"--tap", "deviceButton1", "--tap", "channelButton1",
                                            "--tap", "channelButton4"};
    struct Case {
        std::vector<std::string> size;
        std::vector<std::string> taps;
        int status;
        const char* said;  // on standard error, with status 1
        const char* picture;
    } cases[] = {
        {{}, phone, 0, "", "(320x480)"},
        {{"--tall"}, phone, 0, "", "(320x568)"},
        {{"--tall", "--scale", "2"}, phone, 0, "", "(640x1136)"},
        {{"--pad"}, {"--tap", "liveViewBtn", "--tap", "sectionHeader0", "--tap", "panelChannel0_0"}, 0, "", "(1024x768)"},
        {{"--tall"}, {"--tap", "deviceButton1", "--tap", "noSuchView"}, 1, "--tap noSuchView: no view named", "(320x568)"},
        // The channel strip of a device shows only once the device is chosen.
        {{}, {"--tap", "channelButton1"}, 1, "--tap channelButton1: no view named", "(320x480)"},
        // A point outside the window touches nothing.
        {{}, {"--tap", "5000,5000"}, 1, "--tap 5000,5000 is outside the 320x480 window", "(320x480)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string shot = dir.file("shot" + std::to_string(++n) + ".png");
        std::vector<std::string> args = {"--demo", "--screenshot", shot, "--after", "0.5"};
        args.insert(args.end(), c.size.begin(), c.size.end());
        args.insert(args.end(), c.taps.begin(), c.taps.end());
        SCOPED_TRACE(testing::PrintToString(args));
        Outcome r = run(kLumora, args, offscreen(conf, tmp));
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("--tap"), std::string::npos) << r.err;
        }
        EXPECT_NE(r.out.find("lumora: wrote " + shot + " " + c.picture), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("data root " + tmp + "/lumora-demo-"), std::string::npos) << r.out;
        EXPECT_TRUE(demoRoots(tmp).empty()) << demoRoots(tmp)[0];
    }
}

// A picture that cannot be written is an error, said on standard error
// with the reason and the folder that is not there.
TEST(Program, AScreenshotThatCannotBeWrittenIsAnError) {
    TempDir dir;
    const std::string conf = quietConfig(dir);
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    const std::string shot = "/proc/lumora-no-such-folder/s.png";
    Outcome r = run(kLumora, {"--demo", "--screenshot", shot, "--after", "0.3"}, offscreen(conf, tmp));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("lumora: could not write " + shot + " ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("): No such file or directory (no folder /proc/lumora-no-such-folder)\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("could not write"), std::string::npos) << r.out;
}

// A demo start as a user sees it with -v: the device reached through the
// relay connects without a warning on the way (no "no network" before the
// network watcher's first report, no look-up of an unconfigured host), and
// the log tells the view's steps: pre-connection, the link and its path,
// the login, the device online, the view started and stopped.
TEST(Program, ADemoStartLogsItsStepsAndNoWarnings) {
    TempDir dir;
    const std::string conf = quietConfig(dir);
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    std::vector<std::string> env = offscreen(conf, tmp);
    env.push_back("LUMORA_LOG=info");
    ChildProcess p(kLumora,
                   {"--demo", "--screenshot", dir.file("s.png"), "--after", "3600", "--tap", "deviceButton2", "--tap",
                    "channelButton1"},
                   env);
    ASSERT_TRUE(p.waitForError("logged in to \"Yard\", channel 1", kChildLimit)) << p.out << p.err;
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(kChildLimit), 0) << p.err;
    for (const char* absent : {"warning", "NETErr", "pre-connection failed", "lumora.invalid"})
        EXPECT_EQ(p.err.find(absent), std::string::npos) << absent << "\n" << p.err;
    for (const char* present : {"\"Yard\" pre-connected over", "\"Yard\" is online", "view of \"Yard\" channel 1 started",
                                "link to \"Yard\" open: ", "logged in to \"Yard\", channel 1",
                                "view of \"Yard\" channel 1 stopped"})
        EXPECT_NE(p.err.find(present), std::string::npos) << present << "\n" << p.err;
    EXPECT_TRUE(demoRoots(tmp).empty());
}

// What the user made in the demo stays: a snapshot taken in the demo keeps
// its temporary data root past the end, and a line on standard error says
// where it is and what it holds. (A demo where nothing was made leaves
// nothing behind: WindowTapsFollowTheLayoutAndTheDemoCleansUp.)
TEST(Program, TheDemoKeepsItsDataRootWhenItHoldsASnapshot) {
    TempDir dir;
    const std::string conf = quietConfig(dir);
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    ChildProcess p(kLumora,
                   {"--demo", "--screenshot", dir.file("s.png"), "--after", "3600", "--tap", "deviceButton1", "--tap",
                    "channelButton1", "--tap", "snapshotButton"},
                   offscreen(conf, tmp));
    ASSERT_TRUE(p.waitForOutput("data root " + tmp + "/lumora-demo-", kChildLimit)) << p.out << p.err;
    const std::vector<std::string> roots = demoRoots(tmp);
    ASSERT_EQ(roots.size(), 1u);
    const std::string root = roots[0];
    // The snapshot is the next picture the pane draws.
    auto pictures = [&] {
        int n = 0;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(root + "/Data/Photos", ec), end; !ec && it != end;
             it.increment(ec))
            n += it->path().extension() == ".png";
        return n;
    };
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (pictures() == 0 && std::chrono::steady_clock::now() < until) p.waitForError("\x01", 200ms);
    ASSERT_EQ(pictures(), 1) << p.out << p.err;
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait(kChildLimit), 0) << p.err;
    EXPECT_EQ(pictures(), 1);
    // One line of its own (a leak checker may still report after it).
    const std::string said = "\nlumora: kept the demo's data root " + root + ": it holds 1 snapshot\n";
    const std::string err = "\n" + p.err;
    const size_t at = err.find(said);
    EXPECT_NE(at, std::string::npos) << p.err;
    EXPECT_EQ(err.find("kept the demo's data root", at + said.size()), std::string::npos) << p.err;
    EXPECT_EQ(p.out.find("kept"), std::string::npos) << p.out;
}
